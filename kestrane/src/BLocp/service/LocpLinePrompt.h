#pragma once

#include "kestrane/src/BLocp/LocpPrompt.h"

#include <cstdio>
#include <mutex>

// The certificate questions for a program without windows: each question is written to a stream,
// and the answer is the next line read from a descriptor ("yes" or "y" accepts; anything else,
// the end of the input or no line within the time allowed refuses). A script answers by writing
// lines; a program started with nothing to read refuses everything.
class LocpLinePrompt : public LocpPrompt {
public:
    // answers: descriptor to read (not owned; -1 refuses at once); questions: where they go.
    LocpLinePrompt(int answers, std::FILE* questions, int timeoutMs = 60000)
        : answers_(answers), questions_(questions), timeoutMs_(timeoutMs)
    {
    }

    bool AskYesNo(Question question, const std::wstring& text) override;

private:
    bool ReadLine(std::string& line);

    std::mutex mutex_;
    int answers_;
    std::FILE* questions_;
    int timeoutMs_;
    bool ended_ = false;
};
