#pragma once

#include <string>

// The folder the capture file dialogs open in: the user's "CaptureStreamFolder" when it exists or
// can be made, else the captures folder of the application folders; a confirmed file in another
// folder becomes the remembered folder.
class CaptureFolder {
public:
    static constexpr std::size_t kMaxChars = 260;

    // Reads the remembered folder (making it when missing).
    CaptureFolder();

    const std::wstring& Initial() const { return initial_; }
    // The folder part of the chosen path is written when it differs (exactly) from the initial one;
    // true when it was written.
    bool Remember(const std::wstring& chosenPath) const;

private:
    std::wstring initial_;
};
