/*
 * Owns the trace file: opens it, filters by level and category, encodes text as UTF-16LE and rolls
 * the file when it grows too big. A writer calls AcquireBuffer, which leaves lock_ held, then
 * WriteLines as needed, then Write, which unlocks. One thread must make all these calls and must
 * not acquire twice, as the mutex is not recursive. When no file could be opened, texts are
 * dropped but the locking still runs.
 */
#include "kestrane/src/trace/BTraceLogSingleton.h"

#include "common/AppFolders.h"
#include "common/CustomRollingLog.h"
#include "common/LogFacility.h"
#include "common/TextCodec.h"

#include <atomic>
#include <ctime>
#include <cwchar>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::mutex gInstanceMutex;
std::atomic<BTraceLogSingleton*> gInstance{nullptr};

// The current local time in the given format; empty when formatting fails.
std::wstring localTimeText(const wchar_t* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) {
        return {};
    }
    wchar_t text[256];
    const std::size_t n = std::wcsftime(text, sizeof text / sizeof text[0], format, &local);
    return std::wstring(text, n);
}

} // namespace

BTraceLogSingleton& BTraceLogSingleton::Instance() {
    std::lock_guard guard(gInstanceMutex);
    BTraceLogSingleton* instance = gInstance.load();
    if (!instance) {
        instance = new BTraceLogSingleton();
        gInstance.store(instance);
    }
    return *instance;
}

BTraceLogSingleton* BTraceLogSingleton::Existing() {
    return gInstance.load();
}

void BTraceLogSingleton::Release() {
    std::lock_guard guard(gInstanceMutex);
    // The pointer is emptied first, so Existing returns null while the destructor writes its
    // banner. Writers keep a raw pointer to the trace, so none may be used after this.
    delete gInstance.exchange(nullptr);
}

BTraceLogSingleton::BTraceLogSingleton() : buffer_(new wchar_t[kBufferChars]) {
    path_ = std::filesystem::path(common::TextCodec::toUtf8(getAppFolder(1))) / (std::string(kBaseName) + kExtension);
    // Rolling must come before Open, which truncates whatever still has the name.
    RollFiles();
    Open();
    if (file_) {
        WriteLines(L"\xFEFF");
        const std::wstring banner = L"Log started at time:  " +
                                    localTimeText(L"%X %x \n ============================================ \n");
        WriteLines(banner.c_str());
    }
}

BTraceLogSingleton::~BTraceLogSingleton() {
    std::lock_guard guard(lock_);
    if (file_) {
        const std::wstring banner =
            L"============================================ \n Log ended at time:  " + localTimeText(L"%X %x \n");
        WriteLines(banner.c_str());
        std::fclose(file_);
        file_ = nullptr;
    }
}

void BTraceLogSingleton::RollFiles() {
    CustomRollingLog::instance()->rollOver(kBaseName, kExtension, LogFacility::kPattern);
}

void BTraceLogSingleton::Open() {
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    file_ = fd < 0 ? nullptr : ::fdopen(fd, "w+b");
    if (fd >= 0 && !file_) {
        ::close(fd);
    }
    writeCount_ = 0;
}

bool BTraceLogSingleton::IsCategoryEnabled(std::uint32_t level, std::uint32_t category) const {
    return enabled_ != 0 && level >= minimumLevel_ && (category & categoryMask_) != 0;
}

wchar_t* BTraceLogSingleton::AcquireBuffer() {
    if (!lock_.try_lock_for(kLockWait)) {
        return nullptr;
    }
    return buffer_.get();
}

void BTraceLogSingleton::ReleaseBuffer() {
    lock_.unlock();
}

void BTraceLogSingleton::Write(const wchar_t* text) {
    if (file_) {
        // The size is tested before the text goes in, so a rolled file ends somewhat above the
        // limit. The entry's prefix is already in the old file by now; only its text opens the new
        // one.
        const long size = std::ftell(file_);
        if (size > static_cast<long>(kRollOverBytes)) {
            std::fclose(file_);
            file_ = nullptr;
            RollFiles();
            Open();
        }
    }
    WriteLines(text);
    ReleaseBuffer();
}

void BTraceLogSingleton::WriteLines(const wchar_t* text) {
    if (!text || !*text || !file_) {
        return;
    }
    std::wstring lines;
    for (const wchar_t* p = text; *p; ++p) {
        // A CR already in the text is kept as it is, so callers pass bare line feeds.
        if (*p == L'\n') {
            lines += L"\r\n";
        } else {
            lines.push_back(*p);
        }
    }
    const std::string bytes = common::TextCodec::toUtf16le(lines);
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    // The count passes 50 on the 51st call, which flushes; an entry made by Printf takes two
    // calls, prefix and text.
    if (++writeCount_ > kFlushEvery - 1) {
        std::fflush(file_);
        writeCount_ = 0;
    }
}
