#pragma once

#include "kestrane/src/core/BUserMessages.h"

#include <deque>
#include <string>
#include <vector>

// Installs itself as the message presenter for a test's lifetime, keeps every box shown and
// answers with the scripted answers in turn (OK when none is left).
class ScriptedMessages : public BUserMessages {
public:
    struct Box {
        std::wstring text;
        std::wstring caption;
        unsigned style;
    };

    ScriptedMessages() : previous_(BUserMessages::Install(this)) {}
    ~ScriptedMessages() override { BUserMessages::Install(previous_); }
    ScriptedMessages(const ScriptedMessages&) = delete;
    ScriptedMessages& operator=(const ScriptedMessages&) = delete;

    int Show(const std::wstring& text, const std::wstring& caption, unsigned style) override {
        boxes.push_back({text, caption, style});
        if (answers.empty()) return kIdOk;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::vector<Box> boxes;
    std::deque<int> answers;

private:
    BUserMessages* previous_;
};
