/*
 * Gives the tests recorders for traces, a temporary folder, a polling wait and a reader for raw
 * messages. The trace recorder guards its lines and dumps with one mutex, so threads under test
 * can write while the test polls for a text. The message reader has one strict parser of a single
 * message beneath two scanners: one demands that the bytes are whole messages end to end, the
 * other searches a stream holding other text as well. Both yield the same structure, from which
 * the state and entry-count helpers pick element payloads.
 */
#include "kestrane/src/BLocp/tests/LocpTestSupport.h"

#include "kestrane/src/BLocp/LocpSocket.h"

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace locptest {

void RecordingTrace::Write(const std::string& line)
{
    // The mutex is not recursive, so no caller may hold it when calling this.
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
}

void RecordingTrace::HexDump(const std::string& title, const uint8_t* data, std::size_t length)
{
    std::string line = title;
    // Two hex digits, a space and the terminating zero: bytes 0A FF become "0A FF ".
    char hex[4];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof hex, "%02X ", data[i]);
        line += hex;
    }
    line += "\n";
    // Write takes the mutex itself, so it has to run before the lock below; the other way round
    // the thread would deadlock on itself.
    Write(line);
    std::lock_guard<std::mutex> lock(mutex_);
    dumps_.emplace_back(title, std::vector<uint8_t>(data, data + length));
}

std::vector<std::vector<uint8_t>> RecordingTrace::Dumps(const std::string& title) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::vector<uint8_t>> out;
    // Only the start of the title is compared, so an empty title selects every dump.
    for (const auto& [t, bytes] : dumps_)
        if (t.compare(0, title.size(), title) == 0)
            out.push_back(bytes);
    return out;
}

std::vector<std::string> RecordingTrace::Lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

bool RecordingTrace::Contains(const std::string& text) const
{
    return Count(text) > 0;
}

int RecordingTrace::Count(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const std::string& line : lines_)
        if (line.find(text) != std::string::npos)
            ++n;
    return n;
}

bool RecordingTrace::WaitFor(const std::string& text, int timeoutMs) const
{
    // Each poll takes and releases the mutex inside Count, which leaves writers free to add lines
    // between polls.
    return WaitUntil([&] { return Contains(text); }, timeoutMs);
}

std::string RecordingTrace::Dump() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const std::string& line : lines_)
        all += line;
    return all;
}

bool ScriptedPrompt::AskYesNo(Question question, const std::wstring&)
{
    // Every question other than the self-signed one is counted as a mismatch. The same answer goes
    // to both kinds.
    if (question == Question::SelfSignedServer)
        ++selfSignedAsked;
    else
        ++mismatchAsked;
    return answer;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "locp-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the string afterwards holds the real folder
    // name. Without a folder no test can go on, hence the abort.
    if (!::mkdtemp(pattern.data()))
        std::abort();
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the deadline, so it is evaluated at least once even with a
    // timeout of 0, and a last time after the final sleep.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<std::vector<uint8_t>> ReadMessage::Of(uint16_t elementType) const
{
    std::vector<std::vector<uint8_t>> out;
    for (const auto& [type, payload] : elements)
        if (type == elementType)
            out.push_back(payload);
    return out;
}

std::vector<uint8_t> StateBytes(const ReadMessage& message)
{
    std::vector<uint8_t> states;
    // An empty payload still yields a byte, 0xFF, so that the result keeps one entry per element
    // and the positions match.
    for (const auto& payload : message.Of(34))
        states.push_back(payload.empty() ? 0xFF : payload[0]);
    return states;
}

int EntryCount(const ReadMessage& message)
{
    const auto counts = message.Of(6);
    // Only the first such element counts, read high byte first: 01 02 gives 258. A payload under
    // two bytes gives -1, like a missing element.
    return counts.empty() || counts[0].size() < 2 ? -1 : (counts[0][0] << 8) | counts[0][1];
}

int ClosedPort()
{
    int bound = 0;
    std::string error;
    // Port 0 lets the system choose a free port; closing the listener at once leaves that number
    // with nobody listening.
    const int fd = locp::ListenTcp(0, bound, error);
    ::close(fd);
    return bound;
}

namespace {

// One message at the start of the bytes; its size, or 0.
std::size_t ReadOne(const uint8_t* p, std::size_t n, ReadMessage& message)
{
    // The shortest message has 13 bytes: 9 up to the end of the length field and 4 of message
    // header. The first six must be zero, which also rejects ordinary text quickly.
    if (n < 13 || p[0] || p[1] || p[2] || p[3] || p[4] || p[5])
        return 0;
    // The 24-bit length counts what follows byte 8, so 00 00 04 means 13 bytes in all, a message
    // without elements.
    const std::size_t payload = (std::size_t(p[6]) << 16) | (std::size_t(p[7]) << 8) | p[8];
    if (payload < 4 || n < 9 + payload)
        return 0;
    message = {};
    message.type = static_cast<uint16_t>((p[9] << 8) | p[10]);
    message.sequence = p[11];
    std::size_t at = 13;
    // Elements must fill the payload exactly. With a payload of 11 the end is 20, and one element
    // with 3 bytes of data fits: 13 + 4 + 3 = 20. One more byte in its length field makes the
    // whole message invalid.
    while (at < 9 + payload) {
        if (at + 4 > 9 + payload)
            return 0;
        const uint16_t type = static_cast<uint16_t>((p[at] << 8) | p[at + 1]);
        const std::size_t length = (std::size_t(p[at + 2]) << 8) | p[at + 3];
        if (at + 4 + length > 9 + payload)
            return 0;
        message.elements.emplace_back(type, std::vector<uint8_t>(p + at + 4, p + at + 4 + length));
        at += 4 + length;
    }
    return 9 + payload;
}

} // namespace

bool ReadMessages(const std::vector<uint8_t>& bytes, std::vector<ReadMessage>& messages)
{
    messages.clear();
    std::size_t at = 0;
    while (at < bytes.size()) {
        ReadMessage message;
        const std::size_t size = ReadOne(bytes.data() + at, bytes.size() - at, message);
        // On failure the messages read before the bad place stay in the list. Empty input is valid
        // and gives none.
        if (size == 0)
            return false;
        messages.push_back(std::move(message));
        at += size;
    }
    return true;
}

std::vector<ReadMessage> FindMessages(const std::string& stream, uint16_t type)
{
    std::vector<ReadMessage> found;
    const auto* p = reinterpret_cast<const uint8_t*>(stream.data());
    std::size_t at = 0;
    while (at + 13 <= stream.size()) {
        ReadMessage message;
        const std::size_t size = ReadOne(p + at, stream.size() - at, message);
        if (size && message.type == type) {
            found.push_back(std::move(message));
            at += size;
        } else {
            // After text, or a message of another type, the search moves on by one byte only, so a
            // match may start anywhere.
            ++at;
        }
    }
    return found;
}

std::vector<uint8_t> EchoRequest(uint8_t sequence)
{
    // The length 4 covers only type, sequence and the final byte; type 1 is the request, and the
    // response differs just in having type 2.
    return {0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 1, sequence, 0};
}

std::vector<uint8_t> EchoResponse(uint8_t sequence)
{
    return {0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, sequence, 0};
}

} // namespace locptest
