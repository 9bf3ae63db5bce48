/*
 * Puts a yes/no question on a stream and reads the reply from a descriptor, holding one mutex
 * throughout so that concurrent questions cannot take each other's answers. AskYesNo prints the
 * question, ReadLine collects the reply, and AskYesNo then normalises and judges it. Once the
 * input has ended, ended_ stays set and later questions are refused without another read.
 */
#include "kestrane/src/BLocp/service/LocpLinePrompt.h"

#include "common/TextCodec.h"

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>

bool LocpLinePrompt::ReadLine(std::string& line)
{
    line.clear();
    // One deadline covers the whole line, so bytes arriving slowly do not extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
    while (!ended_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{answers_, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        // A signal is no failure; the loop works out the remaining time again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        char c;
        // Reading single bytes leaves the following lines in the descriptor for later questions.
        const ssize_t got = ::read(answers_, &c, 1);
        if (got <= 0) {
            ended_ = true;
            // A last line without a line break still counts, so "yes" followed by the end of input
            // accepts.
            return !line.empty();
        }
        if (c == '\n')
            return true;
        // Characters past 256 are dropped but still consumed, up to the line break.
        if (line.size() < 256)
            line.push_back(c);
    }
    return false;
}

bool LocpLinePrompt::AskYesNo(Question question, const std::wstring& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::string flat = common::TextCodec::toUtf8(text);
    for (char& c : flat)
        if (c == '\n')
            c = ' ';
    std::fprintf(questions_, "LOCP question (%s): %s [yes/no]\n",
                 question == Question::SelfSignedServer ? "self-signed" : "name-mismatch", flat.c_str());
    std::fflush(questions_);
    if (answers_ < 0)
        return false;
    std::string line;
    if (!ReadLine(line))
        return false;
    for (char& c : line)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Only trailing blanks go: "Y\r" accepts, " Y" does not.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line == "yes" || line == "y";
}
