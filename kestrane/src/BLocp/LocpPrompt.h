#pragma once

#include <string>

// Asks the operator a yes/no question about the management server's certificate. Called on the
// listener or transmit thread during a handshake, which waits for the answer. The console shows a
// message box; a program without windows answers from a script or refuses.
class LocpPrompt {
public:
    enum class Question { SelfSignedServer, NameMismatch };

    virtual ~LocpPrompt() = default;
    virtual bool AskYesNo(Question question, const std::wstring& text) = 0;
};

// Answers no to everything: nothing is trusted that the settings do not trust.
class LocpRefusingPrompt : public LocpPrompt {
public:
    bool AskYesNo(Question, const std::wstring&) override { return false; }
};
