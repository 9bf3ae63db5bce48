/*
 * Starts and ends the console application. Start-up parses the command line, loads the language
 * module and texts, sets up logging, then builds the settings, the catalogue and the session in
 * that order, each resting on the one before. Values from the command line are applied after the
 * settings are initialized, and default folders are filled in last. A false result means the
 * application should not run, possibly with part of this already built; the exit step releases it
 * in reverse and runs once, from the caller or the destructor.
 */
#include "kestrane/src/CKestraneApp.h"

#include "common/AppFolders.h"
#include "common/LogFacility.h"
#include "common/LogHandle.h"
#include "common/LogMessages.h"
#include "common/TextCodec.h"
#include "kestrane/src/alerts/CAlertSettings.h"
#include "kestrane/src/bbc/BBCManager.h"
#include "kestrane/src/bbc/BBCSettings.h"
#include "kestrane/src/core/AppVersion.h"
#include "kestrane/src/core/BLanguageModule.h"
#include "kestrane/src/core/BUserMessages.h"
#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/registry/BConsoleRegEntry.h"
#include "kestrane/src/session/BSensorStateMachine.h"
#include "kestrane/src/settings/CChannelsViewSettings.h"
#include "kestrane/src/settings/CDevicesViewSettings.h"
#include "kestrane/src/settings/CNetworkFilterSettings.h"
#include "kestrane/src/trace/BTraceLog.h"
#include "kestrane/src/trace/BTraceLogSingleton.h"
#include "platform/resources/ResourceModule.h"

#include <filesystem>
#include <iostream>

namespace {
// A registry folder value holds at most this many bytes.
constexpr std::size_t kFolderValueBytes = 520;
} // namespace

CKestraneApp::CKestraneApp(Options options) : options_(std::move(options)) {}

CKestraneApp::~CKestraneApp() {
    if (!exited_) {
        ExitInstance();
    }
}

void CKestraneApp::ShowUsage() {
    ShowMessageBox(LoadResString(IsNsiDebug() ? res::kIdsUsageDebug : res::kIdsUsage),
                   LoadResString(res::kIdsAppTitle), BUserMessages::kTaskModal);
}

bool CKestraneApp::InitInstance() {
    // The result is only kept here; no step of start-up depends on it.
    identityCheck_ = CheckInstallationIdentity();
    BTraceLogSingleton& traceLog = BTraceLogSingleton::Instance();

    commandLine_.ParseAll(options_.arguments);
    // Needs the parsed options, and changes the key in them before anything uses it.
    ReadKeyFromInput();

    versionMostSignificant_ = version::kMostSignificant;
    versionLeastSignificant_ = version::kLeastSignificant;
    {
        BTraceLog trace(1, trace::kStartup);
        trace.Printf(L"%ls\n", LoadResString(res::kIdsConsoleVersionLine).c_str());
        trace.Printf(L"%ls\n", LoadResString(res::kIdsLibraryVersionLine).c_str());
    }

    languageModule_ = options_.languagePattern.empty() ? BLanguageModule::Load()
                                                       : BLanguageModule::Load(options_.languagePattern);
    // Ends start-up with exitCode_ untouched, as do the other failures below that do not set it to
    // 1.
    if (!languageModule_) {
        return false;
    }
    SetResourceModule(languageModule_.get());

    crashCaption_ = LoadResString(res::kIdsCrashCaption);
    // Keeps the text up to the first line break: "Title\nMore" becomes "Title". Without a break
    // find gives npos and substr keeps everything.
    crashCaption_ = crashCaption_.substr(0, crashCaption_.find(L'\n'));

    // The title doubles as a test that the texts can be loaded at all, so an empty one ends
    // start-up.
    appTitle_ = LoadResString(res::kIdsAppTitle);
    if (appTitle_.empty()) {
        BTraceLog(1, trace::kStartup).Printf(L"Loading application title failed for main application.\n");
        ShowMessageBox(LoadResString(res::kIdsNoLanguageModule), LoadResString(res::kIdsNoLanguageModuleCaption),
                       BUserMessages::kIconError);
        return false;
    }
    profileKey_ = LoadResString(res::kIdsProfileKey);

    std::uint32_t watch = 0;
    // A value that cannot be read counts as 0, so the log configuration is not watched by default.
    const bool watchLog = BConsoleRegEntry_CU().ReadDword("WatchLogConfig", watch) && watch != 0;
    logConfigured_ = LogFacility::configureShared(L"log_cfg.xml", watchLog);
    const std::wstring versionText = GetAppVersionString();
    logInfo(LogHandle("bv.cons"), L"%ls", versionText.c_str());
    BTraceLog(1, trace::kStartup).Printf(L"%ls\n", versionText.c_str());

    // A line the console cannot follow gets the usage text. With an address it stops start-up (the
    // sensor asked for is not known); without one the console starts on what was taken before.
    if (!commandLine_.valid) {
        ShowUsage();
        if (commandLine_.addressGiven) {
            exitCode_ = 1;
            return false;
        }
    } else if (commandLine_.usage) {
        // Usage asked for on a valid line is no error, so the exit code is left alone.
        ShowUsage();
        return false;
    }
    if (commandLine_.openFile) {
        // With the error_code overload a path that cannot be examined does not throw; it is
        // treated like a missing file.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(common::TextCodec::toUtf8(commandLine_.fileName), ec)) {
            exitCode_ = 1;
            ShowMessageBox(FormatResourceString(res::kIdsCaptureFileMissing, commandLine_.fileName.c_str()),
                           LoadResString(res::kIdsAppTitle), BUserMessages::kIconError);
            return false;
        }
    }

    // The settings object comes first and all sections are created on it before Initialize runs; a
    // new section belongs between the two, or in the createSections option.
    BLocalSettings& settings = BLocalSettings::CreateInstance(options_.settings);
    CAlertSettings::Create(settings);
    BBCSettings::Create(settings);
    CNetworkFilterSettings::Create(settings);
    CDevicesViewSettings::Create(settings);
    CChannelsViewSettings::Create(settings);
    if (options_.createSections) options_.createSections(settings);
    if (!settings.Initialize()) {
        BTraceLog(1, trace::kStartup).Printf(L"Failed to initialize settings.\n");
        return false;
    }

    // The session (observers such as the LOCP manager register with it), over the catalogue.
    BBCManager& catalogue = BBCManager::CreateInstance(settings, options_.definitionsPath);
    BSensorStateMachine::Options session;
    // The session receives plain pointers to the settings and the catalogue, so both must outlive
    // it; ExitInstance releases it before them.
    session.settings = &settings;
    session.catalogue = &catalogue;
    session.consoleVersion = GetConsoleVersion();
    BSensorStateMachine::CreateInstance(std::move(session));

    // Read only after Initialize has succeeded. Trace lines written earlier in start-up therefore
    // went out under the trace log's previous state.
    traceLog.SetEnabled(settings.GetSELOn() ? 1 : 0);
    traceLog.SetMinimumLevel(static_cast<std::uint32_t>(settings.GetSELLvl()));
    traceLog.SetCategoryMask(static_cast<std::uint32_t>(settings.GetSELSec()));

    catalogue.Init();

    // Runs after Initialize, so that an address, key or file from the line replaces what the
    // settings hold by then.
    ApplyCommandLine();
    SetDefaultFolders();
    return true;
}

void CKestraneApp::ReadKeyFromInput() {
    if (!commandLine_.keyFromStdin) {
        return;
    }
    // The option lets a caller supply its own stream in place of standard input.
    std::istream& in = options_.keyInput ? *options_.keyInput : std::cin;
    std::string line;
    if (!std::getline(in, line)) {
        line.clear();
    }
    // getline removes only the line feed, so input ending in CR LF would leave a carriage return
    // in the key: "abc\r" becomes "abc".
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    commandLine_.key = common::TextCodec::fromUtf8(line);
    // Nothing read: the stored key stays, as without -k.
    commandLine_.keyGiven = !commandLine_.key.empty();
}

void CKestraneApp::ApplyCommandLine() {
    BLocalSettings& settings = BLocalSettings::Instance();
    // An address wins over a capture file: when both are given, the file name is not applied.
    if (commandLine_.addressGiven) {
        settings.SetSensorMode(2);
        settings.SetRemoteIP(commandLine_.address);
        settings.SetRadioNumber(commandLine_.radio);
        // Without a key on the line the stored one stays in use with the new address.
        if (commandLine_.keyGiven) {
            settings.SetRemoteKey(commandLine_.key);
        }
    } else if (commandLine_.openFile) {
        settings.SetCaptureFilePath(commandLine_.fileName);
    }
}

void CKestraneApp::SetDefaultFolders() {
    const BConsoleRegEntry_CU user;
    std::wstring folder;
    // A default is written only when no value can be read, which preserves a folder chosen by the
    // user. The stream folder has no check of its own and is set together with the display folder.
    if (!user.ReadString("CaptureDisplayFolder", folder, kFolderValueBytes)) {
        folder = getAppFolder(8);
        // If no folder is found nothing is written, and the next start tries again.
        if (!folder.empty()) {
            user.WriteString("CaptureDisplayFolder", folder);
            user.WriteString("CaptureStreamFolder", folder);
        }
    }
    if (!user.ReadString("ViduvudaViewWifiFolder", folder, kFolderValueBytes)) {
        folder = getAppFolder(9);
        if (!folder.empty()) {
            user.WriteString("ViduvudaViewWifiFolder", folder);
        }
    }
}

int CKestraneApp::ExitInstance() {
    // A second call, such as the destructor's after an explicit exit, releases nothing again and
    // returns the same code.
    if (exited_) {
        return exitCode_;
    }
    exited_ = true;
    // The session first: it disconnects, saving the settings while everything they name exists.
    BSensorStateMachine::Release();
    // The catalogue goes before the settings it was created with, and the trace log last, so that
    // it outlasts the others.
    BBCManager::Release();
    BLocalSettings::Release();
    BTraceLogSingleton::Release();
    // Shut down only when configuring succeeded during start-up.
    if (logConfigured_) {
        LogFacility::shutdown();
        logConfigured_ = false;
    }
    // The module was registered as a raw pointer, so that is cleared before the module itself is
    // released.
    SetResourceModule(nullptr);
    languageModule_.reset();
    return exitCode_;
}
