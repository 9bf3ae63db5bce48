#pragma once

#include "kestrane/src/core/BUserMessages.h"

#include <string>
#include <vector>

// Installs itself as the message presenter for a test's lifetime and keeps every box shown.
class RecordingMessages : public BUserMessages {
public:
    struct Box {
        std::wstring text;
        std::wstring caption;
        unsigned style;
    };

    RecordingMessages() : previous_(BUserMessages::Install(this)) {}
    ~RecordingMessages() override { BUserMessages::Install(previous_); }

    int Show(const std::wstring& text, const std::wstring& caption, unsigned style) override {
        boxes.push_back({text, caption, style});
        return kIdOk;
    }

    std::vector<Box> boxes;

private:
    BUserMessages* previous_;
};
