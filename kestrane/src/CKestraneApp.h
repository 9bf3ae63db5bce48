#pragma once

#include "kestrane/src/core/CFendleCommandLineInfo.h"
#include "kestrane/src/registry/ConsoleSwitches.h"
#include "kestrane/src/registry/InstallationIdentity.h"
#include "kestrane/src/settings/BLocalSettings.h"

#include <cstdint>
#include <iosfwd>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class ResourceModule;
}

// The console application: start-up in order (installation identity, trace log, command line,
// language module, title, logging, settings, command-line overrides, default folders) and
// shut-down in the reverse order. Start-up never connects to a sensor.
class CKestraneApp {
public:
    struct Options {
        std::vector<std::wstring> arguments;      // the command line after the program name
        std::wstring languagePattern;             // where the language module is looked for; empty: beside the program
        std::istream* keyInput = nullptr;         // where "-k -" reads the key; null: standard input
        BLocalSettings::Locations settings;       // where the settings files live; empty: the application folders
        std::wstring definitionsPath;             // the band and channel definitions; empty: the application's
        // Registers the sections of modules above the core (the management services') before the
        // settings are read.
        std::function<void(BLocalSettings&)> createSections;
    };

    static constexpr int kViewCommandFirst = 32807;

    explicit CKestraneApp(Options options);
    ~CKestraneApp();
    CKestraneApp(const CKestraneApp&) = delete;
    CKestraneApp& operator=(const CKestraneApp&) = delete;

    // False stops the program; ExitInstance runs either way.
    bool InitInstance();
    // Releases what start-up made, in order; the process's exit code.
    int ExitInstance();

    int GetExitCode() const { return exitCode_; }
    const CFendleCommandLineInfo& GetCommandLine() const { return commandLine_; }
    IdentityCheck GetIdentityCheck() const { return identityCheck_; }
    const std::wstring& GetAppTitle() const { return appTitle_; }
    const std::wstring& GetCrashCaption() const { return crashCaption_; }
    const std::wstring& GetProfileKey() const { return profileKey_; }
    // The program's version for recordings: most significant word in the high half.
    std::uint64_t GetConsoleVersion() const {
        return static_cast<std::uint64_t>(versionMostSignificant_) << 32 | versionLeastSignificant_;
    }

    // The machine's debug switch and the user's sixth view, read anew each time.
    static bool IsNsiDebug() { return ConsoleSwitches::IsNsiDebug(); }
    static bool IsTemporaryViewEnabled() { return ConsoleSwitches::IsTemporaryViewEnabled(); }
    static int GetViewCount() { return ConsoleSwitches::GetViewCount(); }
    static int GetViewCommandEnd() { return ConsoleSwitches::GetViewCommandEnd(); }
    // The document-template index of a view command.
    static int GetTemplateIndexForCommand(int command) { return command % kViewCommandFirst; }
    bool IsAddressGiven() const { return commandLine_.addressGiven; }
    bool IsOpenFileGiven() const { return commandLine_.openFile; }
    void ClearOpenFile() { commandLine_.openFile = false; }

    // The usage box: string 782 in debug mode, else 559, titled with the application title.
    static void ShowUsage();

private:
    void ReadKeyFromInput();
    void ApplyCommandLine();
    void SetDefaultFolders();

    Options options_;
    std::unique_ptr<platform::ResourceModule> languageModule_;
    CFendleCommandLineInfo commandLine_;
    IdentityCheck identityCheck_ = IdentityCheck::Unchanged;
    int exitCode_ = 0;
    std::uint32_t versionMostSignificant_ = 0;
    std::uint32_t versionLeastSignificant_ = 0;
    std::wstring appTitle_;
    std::wstring crashCaption_;
    std::wstring profileKey_;
    bool logConfigured_ = false;
    bool exited_ = false;
};
