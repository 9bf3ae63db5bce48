#pragma once

#include "common/AppFolders.h"
#include "common/TextCodec.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/testing/RecordingMessages.h"
#include "kestrane/src/testing/TempFolder.h"
#include "kestrane/src/trace/BTraceLogSingleton.h"
#include "platform/resources/ResourceModule.h"

#include <cstdlib>
#include <memory>

// Everything a console test touches, in a folder of its own: data, documents, per-user and
// per-machine settings; the English language module from beside the test program; message boxes
// recorded instead of shown. Singletons made during the test are released at its end.
class ConsoleEnvironment {
public:
    ConsoleEnvironment() : root_("kestrane-console") {
        setenv("KESTRANE_COMMON_DIR", (root_ / "common").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (root_ / "documents").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        setenv("KESTRANE_MACHINE_DIR", (root_ / "machine").c_str(), 1);
        module_ = platform::ResourceModule::load(common::TextCodec::toUtf8(getExeFolder()) + "KestraneENU.so");
        SetResourceModule(module_.get());
    }
    ~ConsoleEnvironment() {
        BLocalSettings::Release();
        BTraceLogSingleton::Release();
        SetResourceModule(nullptr);
    }
    ConsoleEnvironment(const ConsoleEnvironment&) = delete;
    ConsoleEnvironment& operator=(const ConsoleEnvironment&) = delete;

    const std::filesystem::path& root() const { return root_.path(); }
    std::filesystem::path logsFolder() const { return root_ / "common" / "Varno" / "Varno Brisvane" / "logs"; }
    std::filesystem::path localSettingsFolder() const {
        return root_ / "common" / "Varno" / "Varno Brisvane" / "LocalSettings";
    }
    bool moduleLoaded() const { return module_ != nullptr; }
    // Makes this environment's language module current again (a console's exit clears its own).
    void useModule() { SetResourceModule(module_.get()); }

    RecordingMessages messages;

private:
    TempFolder root_;
    std::unique_ptr<platform::ResourceModule> module_;
};
