#pragma once

#include "kestrane/src/BLocp/LocpClock.h"
#include "kestrane/src/BLocp/LocpLinkObserver.h"
#include "kestrane/src/BLocp/LocpPrompt.h"
#include "kestrane/src/BLocp/LocpTrace.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace locptest {

// Collects the trace lines.
class RecordingTrace : public LocpTrace {
public:
    void Write(const std::string& line) override;
    void HexDump(const std::string& title, const uint8_t* data, std::size_t length) override;

    std::vector<std::string> Lines() const;
    bool Contains(const std::string& text) const;
    int Count(const std::string& text) const;
    // Waits (real time) until a line holds the text.
    bool WaitFor(const std::string& text, int timeoutMs = 20000) const;
    // Everything, one string (for failure messages).
    std::string Dump() const;
    // The bytes of every hex dump whose title starts with the text, oldest first.
    std::vector<std::vector<uint8_t>> Dumps(const std::string& title) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> dumps_;
};

// A clock that moves only when told; its steady time starts at 1,000,000 ms.
class FakeClock : public LocpClock {
public:
    explicit FakeClock(int64_t wallMs = 1700000000000LL) : wall_(wallMs) {}
    int64_t WallMs() override { return wall_; }
    uint64_t SteadyMs() override { return steady_; }
    void Advance(int64_t ms)
    {
        wall_ += ms;
        steady_ += static_cast<uint64_t>(ms);
    }
    void SetWallMs(int64_t ms) { wall_ = ms; }
    void SetSteadyMs(uint64_t ms) { steady_ = ms; }

private:
    std::atomic<int64_t> wall_;
    std::atomic<uint64_t> steady_{1000000};
};

// Answers the certificate questions as told and counts them.
class ScriptedPrompt : public LocpPrompt {
public:
    bool AskYesNo(Question question, const std::wstring& text) override;

    std::atomic<bool> answer{false};
    std::atomic<int> selfSignedAsked{0};
    std::atomic<int> mismatchAsked{0};
};

// Counts what the link tells the manager.
class CountingObserver : public LocpLinkObserver {
public:
    void MarkLinkUp() override { ++linkUp; }
    void MarkServerDown() override { ++serverDown; }
    std::atomic<int> linkUp{0};
    std::atomic<int> serverDown{0};
};

// A folder removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A loopback port on which nothing listens.
int ClosedPort();

// Waits (real time) for a condition. Only a failure reaches the default deadline, so it is long:
// on a starved machine a TLS peer took over 20 s to start.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 60000);

// One message as read back: type, sequence and its elements (type, payload).
struct ReadMessage {
    uint16_t type = 0;
    uint8_t sequence = 0;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> elements;
    // The payloads of the elements of a type, in order.
    std::vector<std::vector<uint8_t>> Of(uint16_t elementType) const;
};
// The state bytes of its device-state elements, in order.
std::vector<uint8_t> StateBytes(const ReadMessage& message);
// Its entry count, or -1 without an entry-count element.
int EntryCount(const ReadMessage& message);

// Reads whole messages (transport header, message header, elements); false when the bytes are
// not exactly that.
bool ReadMessages(const std::vector<uint8_t>& bytes, std::vector<ReadMessage>& messages);
// The messages of a type found in a stream that may hold other text (a tool's output).
std::vector<ReadMessage> FindMessages(const std::string& stream, uint16_t type);

// An echo request (13 bytes) with the sequence.
std::vector<uint8_t> EchoRequest(uint8_t sequence);
// The expected echo response.
std::vector<uint8_t> EchoResponse(uint8_t sequence);

} // namespace locptest
