/*
 * Plays the receiving end of DMA transfers: beginTransfer() picks a job and stream from the
 * address, and the read and write calls then move words through the pointers it set. Input and
 * output streams count their jobs separately, so a batch can send all its inputs before it reads
 * an output. Opening an output stream runs the jobs up to that one in order, and reading the end
 * register runs the rest and archives the batch. The stream pointers reach into jobs_, so anything
 * that moves the jobs must also reset them.
 */
#include "platform/card/EngineModel.h"

#include <algorithm>

namespace platform {

namespace {
constexpr uint32_t kBlockCode = 0x80, kBlockCodeStart = 0x81, kBlockPortIn = 0x84, kBlockPortOut = 0x85,
                   kBlockConfig = 0x90, kBlockEnd = 0x8C;
constexpr uint32_t kPatternParams = 0x880001E0, kVerifyParams = 0x890001E0;
constexpr uint32_t kMark = 0x01000000;
constexpr uint32_t kCodeEntry = 0x800;  // code starts this far into code memory
constexpr uint32_t kMaxConfigWords = 256;
constexpr size_t kMaxJobs = 64;  // more calls than a batch holds: streams keep their places

// Drops the top bit and the start mark, so 0x84000010 and 0x85000010 both name port 0x04000010.
uint32_t portOf(uint32_t address) { return address & ~(0x80000000u | kMark); }
bool isCode(uint32_t address) { return (address >> 24) == kBlockCode || (address >> 24) == kBlockCodeStart; }
}  // namespace

std::vector<uint32_t>* EngineJob::input(uint32_t port) {
    for (Port& p : in)
        if (p.first == port)
            return &p.second;
    return nullptr;
}

// The reference holds only until another port is added, since out may then move its elements.
std::vector<uint32_t>& EngineJob::output(uint32_t port) {
    for (Port& p : out)
        if (p.first == port)
            return p.second;
    out.emplace_back(port, std::vector<uint32_t>{});
    return out.back().second;
}

void EngineModel::reset() {
    // The runner is set aside because the assignment below returns every member to its default.
    Runner keep = std::move(runner_);
    *this = EngineModel{};
    runner_ = std::move(keep);
    jobs_.reserve(kMaxJobs);
}

void EngineModel::beginTransfer(uint32_t address, bool write) {
    if (isCode(address)) {
        // Only a write transfer to 0x80000800 or 0x81000800 arms the capture of a program's first
        // word; any other code transfer disarms it.
        codeStart_ = write && (address & ~kMark) == (0x80000000u | kCodeEntry);
        return;
    }
    const uint32_t block = address >> 24;
    if (block == kBlockConfig) {
        // Each call's configuration is one transfer: it starts the call.
        if (write) {
            if (jobs_.size() >= kMaxJobs)
                return;
            EngineJob j;
            j.index = int(jobs_.size());
            // The job keeps its own copy, so code loaded later does not change it, and several
            // jobs can share one load.
            j.program = program_;
            jobs_.push_back(std::move(j));
            inStream_ = nullptr;  // the vector of jobs may have moved
        }
        return;
    }
    if (block == kBlockEnd || address == kPatternParams || address == kVerifyParams)
        return;
    if (write) {
        // The count starts at -1, so the first marked transfer selects job 0; unmarked ones
        // address further ports of the same job. Without a job to match, the stream stays null and
        // the words are accepted but dropped.
        if (address & kMark)
            ++inJob_;
        inStream_ = nullptr;
        if (inJob_ >= 0 && inJob_ < int(jobs_.size())) {
            EngineJob& j = jobs_[inJob_];
            // A port that has already received words is reused, so a second transfer appends to
            // it.
            inStream_ = j.input(portOf(address));
            if (!inStream_) {
                j.in.emplace_back(portOf(address), std::vector<uint32_t>{});
                inStream_ = &j.in.back().second;
            }
        }
    } else {
        if (address & kMark)
            ++outJob_;
        outStream_ = nullptr;
        outAt_ = 0;
        if (outJob_ >= 0 && outJob_ < int(jobs_.size())) {
            // Has to come before the pointer is taken: the runner may add output ports and so move
            // the vector the pointer would reach into.
            runUpTo(outJob_);
            outStream_ = &jobs_[outJob_].output(portOf(address));
        }
    }
}

void EngineModel::runUpTo(int index) {
    for (int k = 0; k <= index && k < int(jobs_.size()); ++k) {
        EngineJob& j = jobs_[k];
        if (j.ran)
            continue;
        // Marked before the call, so each job runs once at most. Without a runner its outputs stay
        // empty and read as zeros.
        j.ran = true;
        if (runner_)
            runner_(j);
    }
}

bool EngineModel::read(uint32_t address, uint32_t* word) {
    const uint32_t block = address >> 24;
    if (block < 0x80 || block > kBlockConfig)
        return false;
    if (block == kBlockEnd) {
        // The batch is over: every call has run.
        runUpTo(int(jobs_.size()) - 1);
        *word = uint32_t(jobs_.size());
        // The word count was taken before this move. The stream pointers are cleared below because
        // their jobs now belong to last_, and the reserve is renewed for the next batch.
        last_ = std::move(jobs_);
        jobs_.clear();
        jobs_.reserve(kMaxJobs);
        inJob_ = outJob_ = -1;
        inStream_ = nullptr;
        outStream_ = nullptr;
        ++batches_;
        return true;
    }
    if (block == kBlockPortOut && pass_ == Pass::Pattern) {
        *word = testPattern(index_++);
        return true;
    }
    *word = outStream_ && outAt_ < outStream_->size() ? (*outStream_)[outAt_] : 0;
    // Advances past the end too; reads beyond the stream's data return 0.
    if (outStream_)
        ++outAt_;
    return true;
}

bool EngineModel::write(uint32_t address, uint32_t word) {
    const uint32_t block = address >> 24;
    if (block < 0x80 || block > kBlockConfig)
        return false;
    // Failures are cleared here and not at the verifying pass, so verifying again adds to the
    // count. The second parameter word is accepted without effect.
    if (address == kPatternParams || address == kPatternParams + 4) {
        // A new test: the pattern starts again and so does the count.
        if (address == kPatternParams) {
            pass_ = Pass::Pattern;
            index_ = 0;
            failures_ = 0;
        }
        return true;
    }
    if (address == kVerifyParams || address == kVerifyParams + 4) {
        if (address == kVerifyParams) {
            pass_ = Pass::Verify;
            index_ = 0;
        }
        return true;
    }
    if (isCode(address)) {
        ++codeWords_;
        if (codeStart_) {
            program_ = word;
            codeStart_ = false;
        }
        return true;
    }
    if (block == kBlockConfig) {
        ++configWords_;
        // Configuration ends a memory test, and the ports carry job streams again.
        pass_ = Pass::None;
        // The offset picks the word, so 0x90000010 sets word 4 and gaps are filled with zeros.
        // Offsets from word 256 on are accepted but not stored, which bounds the resize.
        const uint32_t at = (address & 0x00FFFFFF) / 4;
        if (at >= kMaxConfigWords)
            return true;
        if (!jobs_.empty()) {
            std::vector<uint32_t>& cfg = jobs_.back().config;
            if (cfg.size() <= at)
                cfg.resize(at + 1);
            cfg[at] = word;
        }
        return true;
    }
    if (block == kBlockPortIn && pass_ == Pass::Verify) {
        // The comparison follows the order of arrival, not the address.
        if (word != testPattern(index_++))
            ++failures_;
        return true;
    }
    if (inStream_)
        inStream_->push_back(word);
    return true;
}

bool EngineModel::streamRun(uint32_t address, uint32_t n, bool write) const {
    // Computed in 64 bits so a run near the top of the address space cannot wrap. Two words from
    // 0x84FFFFFC end at 0x85000000, another block, and are refused. For n = 0 the value is
    // meaningless, so n is tested first.
    const uint64_t last = uint64_t(address) + 4 * (uint64_t(n) - 1);
    const uint32_t block = address >> 24;
    if (n == 0 || (last >> 24) != block || block < 0x80 || block > kBlockConfig)
        return false;
    auto touches = [&](uint32_t a) { return a >= address && a <= last; };
    if (touches(kPatternParams) || touches(kPatternParams + 4) || touches(kVerifyParams) || touches(kVerifyParams + 4))
        return false;
    // These are the words write() gives an effect of their own, so they must go through it one at
    // a time.
    if (write)
        return !isCode(address) && block != kBlockConfig && !(block == kBlockPortIn && pass_ == Pass::Verify);
    return block != kBlockEnd && !(block == kBlockPortOut && pass_ == Pass::Pattern);
}

uint32_t EngineModel::readRun(uint32_t address, uint32_t n, uint32_t* words) {
    if (!streamRun(address, n, false)) {
        // A word in no engine block ends the run, and the return value tells how many were taken
        // before it.
        for (uint32_t k = 0; k < n; ++k)
            if (!read(address + 4 * k, words + k))
                return k;
        return n;
    }
    uint32_t k = 0;
    if (outStream_) {
        const size_t have = outAt_ < outStream_->size() ? outStream_->size() - outAt_ : 0;
        k = static_cast<uint32_t>(std::min<size_t>(have, n));
        std::copy_n(outStream_->data() + outAt_, k, words);
        // Moves by n and not by the k words copied, to leave the position where n single reads
        // would.
        outAt_ += n;
    }
    std::fill(words + k, words + n, 0u);
    return n;
}

uint32_t EngineModel::writeRun(uint32_t address, uint32_t n, const uint32_t* words) {
    if (!streamRun(address, n, true)) {
        for (uint32_t k = 0; k < n; ++k)
            if (!write(address + 4 * k, words[k]))
                return k;
        return n;
    }
    // As in write(), words without a stream still count as taken.
    if (inStream_)
        inStream_->insert(inStream_->end(), words, words + n);
    return n;
}

}  // namespace platform
