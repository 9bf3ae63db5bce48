#pragma once

#include <cstdint>
#include <memory>

class NotificationCallback;
class Orvex;

// The analysis library's three exported functions, behind one seam so that the session can be
// run against a scripted library.
class BOrvexLibrary {
public:
    virtual ~BOrvexLibrary() = default;
    // initOrvex: live (null file) or a playback of the file; null when none could be made.
    virtual Orvex* Init(std::shared_ptr<NotificationCallback> callback, const wchar_t* captureFile) = 0;
    // enterReplay: an instance over the instant-replay buffer; null when there is none.
    virtual Orvex* EnterReplay(std::shared_ptr<NotificationCallback> callback, const wchar_t* settingsFile,
                               std::uint64_t consoleVersion, wchar_t** viewFiles) = 0;
    // shutdownOrvex.
    virtual void Shutdown(Orvex* instance) = 0;

    // The functions the analysis library exports.
    static std::shared_ptr<BOrvexLibrary> Exported();
};
