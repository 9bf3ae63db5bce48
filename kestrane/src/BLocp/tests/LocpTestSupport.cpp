#include "kestrane/src/BLocp/tests/LocpTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace locptest {

void RecordingTrace::Write(const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
}

void RecordingTrace::HexDump(const std::string& title, const uint8_t* data, std::size_t length)
{
    std::string line = title;
    char hex[4];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof hex, "%02X ", data[i]);
        line += hex;
    }
    line += "\n";
    Write(line);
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
    if (question == Question::SelfSignedServer)
        ++selfSignedAsked;
    else
        ++mismatchAsked;
    return answer;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "locp-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        std::abort();
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<uint8_t> EchoRequest(uint8_t sequence)
{
    return {0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 1, sequence, 0};
}

std::vector<uint8_t> EchoResponse(uint8_t sequence)
{
    return {0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, sequence, 0};
}

} // namespace locptest
