/*
 * Creates, re-binds and destroys fake instances in two owned slots, primary and replay. Init and
 * EnterReplay fill the slots through Make, and Shutdown empties them; pointers handed to callers
 * are borrowed and die with their slot.
 */
#include "kestrane/src/session/tests/FakeOrvexLibrary.h"

FakeOrvexLibrary::~FakeOrvexLibrary() {
    delete primary_;
    delete replay_;
}

FakeOrvex* FakeOrvexLibrary::Make(std::shared_ptr<NotificationCallback> callback, const std::wstring& file) {
    auto* made = new FakeOrvex(std::move(callback), file);
    // Runs before the caller receives the instance, so the script is ready for the first console
    // call.
    if (prepare) prepare(*made, file);
    return made;
}

Orvex* FakeOrvexLibrary::Init(std::shared_ptr<NotificationCallback> callback, const wchar_t* captureFile) {
    ++inits;
    // A null captureFile keeps the existing instance with its state and script; prepare does not
    // run again.
    if (primary_ && !captureFile) {
        ++rebinds;
        primary_->SetCallback(std::move(callback));
        return primary_;
    }
    if (primary_) {
        delete primary_;
        primary_ = nullptr;
        ++shutdowns;
    }
    // Checked after the old primary is gone, so a failed Init leaves that slot empty.
    if (initFails) return nullptr;
    primary_ = Make(std::move(callback), captureFile ? captureFile : L"");
    return primary_;
}

Orvex* FakeOrvexLibrary::EnterReplay(std::shared_ptr<NotificationCallback> callback, const wchar_t* settingsFile,
                                     std::uint64_t consoleVersion, wchar_t** viewFiles) {
    if (replay_) {
        delete replay_;
        replay_ = nullptr;
        ++shutdowns;
    }
    // Recorded before the availability check, so refused replays are listed too.
    replaySettingsFiles.emplace_back(settingsFile ? settingsFile : L"");
    std::vector<std::wstring> views;
    for (wchar_t** p = viewFiles; p && *p; ++p) views.emplace_back(*p);
    replayViewFiles.push_back(views);
    if (!primary_ || !replayAvailable) return nullptr;
    // The live instance reports to the library's background sink meanwhile.
    primary_->SetCallback(nullptr);
    replay_ = Make(std::move(callback), L"<replay>");
    return replay_;
}

void FakeOrvexLibrary::Shutdown(Orvex* instance) {
    // Null or a pointer matching neither slot changes nothing and is not counted.
    if (!instance) return;
    if (instance == primary_) {
        delete primary_;
        primary_ = nullptr;
        ++shutdowns;
    } else if (instance == replay_) {
        delete replay_;
        replay_ = nullptr;
        ++shutdowns;
    }
}
