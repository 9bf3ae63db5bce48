/*
 * Drives the console's start and exit inside the test process with varied command lines, settings,
 * registry values and folders, then checks the exit code, message boxes, stored settings and trace
 * files. The fixture supplies a private environment, and most tests build an application object on
 * it, call InitInstance and read the shared settings singleton. ExitInstance clears the current
 * language module, so a test that needs resource texts or another console afterwards must make the
 * environment's module current again. The last test runs the built program through the shell and
 * judges it by exit code and output.
 */
#include "kestrane/src/CKestraneApp.h"

#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/registry/BConsoleRegEntry.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "kestrane/src/testing/SettingsText.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

using testing_text::readFile;

// GoogleTest builds a new fixture for each test, so folders and recorded boxes start empty.
// Application objects are locals of the test bodies and are gone before env_ releases the
// singletons.
class CKestraneAppTest : public ::testing::Test {
protected:
    CKestraneApp::Options options(std::vector<std::wstring> arguments) {
        CKestraneApp::Options o;
        o.arguments = std::move(arguments);
        // Only the address is handed over, so input_ must outlive the application; as a fixture
        // member it does. A test can fill it after this call, as long as it does so before
        // InitInstance.
        o.keyInput = &input_;
        return o;
    }
    fs::path localFile() const { return env_.localSettingsFolder() / "LocalSettings.xml"; }
    // Reads from the current language module, so call it before a console's exit has cleared that
    // module or after useModule.
    std::wstring usageText() const { return LoadResString(res::kIdsUsage); }

    // Starts and stops once, so that the local settings file exists.
    void firstStart() {
        CKestraneApp app(options({}));
        ASSERT_TRUE(app.InitInstance());
        EXPECT_EQ(app.ExitInstance(), 0);
        // Without this, a LoadResString in the calling test would find no current module.
        env_.useModule();
    }

    ConsoleEnvironment env_;
    std::istringstream input_;
};

TEST_F(CKestraneAppTest, ANetworkedSensorOnTheCommandLineOverridesTheSettings) {
    CKestraneApp app(options({L"-d", L"10.0.0.5", L"-r", L"1", L"-k", L"K"}));
    ASSERT_TRUE(app.InitInstance());
    const BLocalSettings& settings = BLocalSettings::Instance();
    EXPECT_EQ(settings.GetSensorMode(), 2);
    EXPECT_EQ(settings.GetRemoteIP(), L"10.0.0.5");
    EXPECT_EQ(settings.GetRadioNumber(), 1);
    EXPECT_EQ(settings.GetRemoteKey(), L"K");
    EXPECT_TRUE(app.IsAddressGiven());
    EXPECT_EQ(app.GetConsoleVersion(), 0x00040001000B0000ULL);
    EXPECT_EQ(app.GetAppTitle(), L"Kestrane");
    EXPECT_EQ(app.GetCrashCaption(), L"Kestrane");
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_TRUE(env_.messages.boxes.empty());
}

TEST_F(CKestraneAppTest, AKeyComesFromStandardInputOrStaysAsStored) {
    firstStart();
    // setElementText edits a file that already exists, which is why firstStart has to run before
    // it.
    testing_text::setElementText(localFile(), "RemoteKey", "stored");
    {
        // The inner scope destroys this console before the next one is built. With no -k on the
        // line, the key from the file must survive the override of the address.
        CKestraneApp app(options({L"-d", L"10.0.0.5"}));
        ASSERT_TRUE(app.InitInstance());
        EXPECT_EQ(BLocalSettings::Instance().GetRemoteKey(), L"stored");
    }
    // The argument "-" after -k takes the key from the stream. Only the first line counts, and its
    // carriage return must not become part of the key.
    input_.str("from stdin\r\nsecond line\n");
    CKestraneApp app(options({L"-d", L"10.0.0.5", L"-k", L"-"}));
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(BLocalSettings::Instance().GetRemoteKey(), L"from stdin");
}

TEST_F(CKestraneAppTest, CommandLinesThatStopStartUp) {
    struct Case {
        std::vector<std::wstring> arguments;
        bool starts;
        int exitCode;
        bool usageShown;
    };
    // A line the console cannot follow shows the usage; it stops start-up only with an address.
    // Help stops it too; what follows a refused part is not read (the -h after the file).
    const Case cases[] = {
        {{L"-d10.0.0.5"}, false, 1, true},
        {{L"-d", L"10.0.0"}, false, 1, true},
        {{L"-d", L"10.0.0.5", L"-k"}, false, 1, true},
        {{L"-d", L"10.0.0.5", L"-r", L"2"}, false, 1, true},
        {{L"-r", L"2", L"-d", L"10.0.0.5"}, true, 0, true},
        {{L"-h"}, false, 0, true},
        {{L"-help"}, false, 0, true},
        {{L"--help"}, false, 0, true},
        {{L"-r", L"2"}, true, 0, true},
        {{L"-r", L"7"}, true, 0, true},
        {{L"-r"}, true, 0, true},
        {{L"-x"}, true, 0, true},
        {{L"--bogus"}, true, 0, true},
        {{L"capture.jrf", L"-h"}, true, 0, true},
        {{L"-m", L"-s"}, true, 0, false},
    };
    // Read once before the loop, while the environment's module is still current.
    const std::wstring usage = usageText();
    for (const Case& c : cases) {
        std::wstring line;
        for (const auto& t : c.arguments) line += t + L" ";
        // Narrowing character by character is enough here because the arguments in the table are
        // plain ASCII.
        SCOPED_TRACE(std::string(line.begin(), line.end()));
        env_.messages.boxes.clear();
        CKestraneApp app(options(c.arguments));
        EXPECT_EQ(app.InitInstance(), c.starts);
        // ExitInstance is called after a refused start as well, since it supplies the exit code: 1
        // for a refused line, 0 for help.
        EXPECT_EQ(app.ExitInstance(), c.exitCode);
        if (c.usageShown) {
            // The size is asserted first because the next line indexes the box; a failure here
            // ends the whole test, not just this case.
            ASSERT_EQ(env_.messages.boxes.size(), 1u);
            EXPECT_EQ(env_.messages.boxes[0].text, usage);
        } else {
            EXPECT_TRUE(env_.messages.boxes.empty());
        }
        // The exit above cleared the module, and the next case needs it for its usage box.
        env_.useModule();
    }
}

// This covers a file as the only argument. With something after it, as in the "capture.jrf -h" row
// above, the line counts as one the console cannot follow and shows the usage instead.
TEST_F(CKestraneAppTest, ALoneCaptureFileIsKeptForTheFirstSensorSetUp) {
    const fs::path capture = env_.root() / "a.jrf";
    std::ofstream(capture) << "capture";
    const std::wstring path = common::TextCodec::fromUtf8(capture.string());
    {
        CKestraneApp app(options({path}));
        ASSERT_TRUE(app.InitInstance());
        EXPECT_TRUE(app.IsOpenFileGiven());
        EXPECT_EQ(BLocalSettings::Instance().GetCaptureFilePath(), path);
        // Giving a file stores its path but leaves the sensor mode at 0.
        EXPECT_EQ(BLocalSettings::Instance().GetSensorMode(), 0);
        app.ClearOpenFile();
        EXPECT_FALSE(app.IsOpenFileGiven());
    }
    // A file that is not there (or a folder) is refused with the reason, and nothing is stored.
    env_.useModule();
    // The second entry is the test folder itself: it exists, so a check for mere existence would
    // let it through.
    for (const fs::path& missing : {env_.root() / "absent.jrf", env_.root()}) {
        env_.messages.boxes.clear();
        CKestraneApp app(options({common::TextCodec::fromUtf8(missing.string())}));
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(app.ExitInstance(), 1);
        ASSERT_EQ(env_.messages.boxes.size(), 1u);
        EXPECT_NE(env_.messages.boxes[0].text.find(L"cannot be opened"), std::wstring::npos);
        env_.useModule();
    }
}

TEST_F(CKestraneAppTest, WithoutALanguageModuleTheProgramsOwnMessageIsShown) {
    CKestraneApp::Options o = options({});
    // The pattern leads to a name that has no file in the test folder. No resource text can be
    // loaded then, so the expected caption and message are literals.
    o.languagePattern = (env_.root() / "Nowhere%s.so").wstring();
    CKestraneApp app(std::move(o));
    EXPECT_FALSE(app.InitInstance());
    ASSERT_EQ(env_.messages.boxes.size(), 1u);
    EXPECT_EQ(env_.messages.boxes[0].caption, L"Error");
    EXPECT_NE(env_.messages.boxes[0].text.find(L"could not locate a language file"), std::wstring::npos);
}

TEST_F(CKestraneAppTest, MissingDefaultSettingsStopStartUp) {
    // Loaded before the start, because the failing console may leave another module, or none,
    // current.
    const std::wstring expectedText = LoadResString(res::kIdsDefaultSettingsMissing);
    CKestraneApp::Options o = options({});
    o.settings.defaultsFolder = env_.root() / "no-defaults";
    CKestraneApp app(std::move(o));
    EXPECT_FALSE(app.InitInstance());
    ASSERT_EQ(env_.messages.boxes.size(), 1u);
    EXPECT_EQ(env_.messages.boxes[0].text, expectedText);
    // Unlike a refused command line, missing defaults leave the exit code at 0 although
    // InitInstance failed.
    EXPECT_EQ(app.ExitInstance(), 0);
    // The trace says why.
    const std::string trace = readFile(env_.logsFolder() / "BVConsole.txt");
    // The trace is UTF-16, so the sentence is encoded the same way and searched for in the raw
    // bytes.
    const std::string expected = common::TextCodec::toUtf16le(L"Failed to initialize settings.\r\n");
    EXPECT_NE(trace.find(expected), std::string::npos);
}

TEST_F(CKestraneAppTest, TwoStartsLeaveTwoTraceFilesInUtf16WithCrLf) {
    firstStart();
    firstStart();
    const fs::path current = env_.logsFolder() / "BVConsole.txt";
    const fs::path previous = env_.logsFolder() / "BVConsole1.txt";
    ASSERT_TRUE(fs::exists(current));
    ASSERT_TRUE(fs::exists(previous));
    // Two starts make one current file and one numbered older file; a second numbered file would
    // mean that a single start rotated twice.
    EXPECT_FALSE(fs::exists(env_.logsFolder() / "BVConsole2.txt"));
    for (const fs::path& file : {current, previous}) {
        const std::string bytes = readFile(file);
        ASSERT_GE(bytes.size(), 2u);
        // FF FE is the byte order mark of little-endian UTF-16. It is skipped before decoding, so
        // the text begins at the first real character.
        EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
        EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xFE);
        const std::wstring text = common::TextCodec::fromUtf16le(bytes.data() + 2, bytes.size() - 2);
        // rfind with position 0 can match only at the start, which makes this a prefix check.
        EXPECT_EQ(text.rfind(L"Log started at time:  ", 0), 0u);
        EXPECT_NE(text.find(L"BV Version : 4.1.11\r\n"), std::wstring::npos);
        EXPECT_NE(text.find(L"Loaded locale resource: "), std::wstring::npos);
        EXPECT_NE(text.find(L"Kestrane version 4.1.11\r\n"), std::wstring::npos);
        EXPECT_NE(text.find(L" Log ended at time:  "), std::wstring::npos);
        // Every line feed comes with its carriage return.
        for (std::size_t i = text.find(L'\n'); i != std::wstring::npos; i = text.find(L'\n', i + 1)) {
            // Guards the access to i - 1 below when a line feed is the very first character.
            ASSERT_GT(i, 0u);
            EXPECT_EQ(text[i - 1], L'\r');
        }
    }
}

TEST_F(CKestraneAppTest, ANewInstallationClearsTheUsersValuesOnce) {
    firstStart();
    platform::Registry user(platform::RegistryScope::User);
    platform::Registry machine(platform::RegistryScope::Machine);
    // Dereferencing needs the value to exist; firstStart has stored it and copied it to the user's
    // side, as the next line checks.
    const std::wstring firstIdentity = *machine.getString(identity::kMachineKey, identity::kValueName);
    EXPECT_EQ(user.getString(identity::kUserKey, identity::kValueName), firstIdentity);
    ASSERT_TRUE(user.getString("Software\\Tellum\\Brisvane\\Kestrane", "CaptureDisplayFolder"));

    // Reinstalled: a new machine identity.
    machine.setString(identity::kMachineKey, identity::kValueName, L"11111111-2222-4333-8444-555555555555");
    // This value lies outside the console's own key, so its removal shows that the clearing
    // reaches wider than the Kestrane branch.
    user.setDword("Software\\Tellum\\Other", "Kept", 1);
    // The user's copy still holds the old identity, and that difference triggers the clearing.
    // Afterwards the copy equals the new one, so a later start finds nothing to renew.
    EXPECT_EQ(CheckInstallationIdentity(), IdentityCheck::Renewed);
    EXPECT_FALSE(user.getDword("Software\\Tellum\\Other", "Kept"));
    EXPECT_EQ(user.getString(identity::kUserKey, identity::kValueName),
              std::wstring(L"11111111-2222-4333-8444-555555555555"));
    // The next start clears nothing.
    user.setDword("Software\\Tellum\\Other", "Kept", 1);
    CKestraneApp app(options({}));
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.GetIdentityCheck(), IdentityCheck::Unchanged);
    EXPECT_EQ(user.getDword("Software\\Tellum\\Other", "Kept"), 1u);
}

TEST_F(CKestraneAppTest, DefaultFoldersAreFilledOnceAndQueriesReadTheRegistry) {
    firstStart();
    const BConsoleRegEntry_CU user;
    std::wstring display, stream, views;
    ASSERT_TRUE(env_.moduleLoaded());
    EXPECT_TRUE(user.ReadString("CaptureDisplayFolder", display, 520));
    EXPECT_TRUE(user.ReadString("CaptureStreamFolder", stream, 520));
    EXPECT_TRUE(user.ReadString("ViduvudaViewWifiFolder", views, 520));
    EXPECT_EQ(display, stream);
    EXPECT_NE(display.find(L"ViduvudaCaptures"), std::wstring::npos);
    EXPECT_NE(views.find(L"ViduvudaViewsWiFi"), std::wstring::npos);

    EXPECT_FALSE(CKestraneApp::IsNsiDebug());
    EXPECT_EQ(CKestraneApp::GetViewCount(), 5);
    EXPECT_EQ(CKestraneApp::GetViewCommandEnd(), 32811);
    // These queries see registry changes without a restart. With both values set, a sixth view
    // appears and the command end moves up by one.
    user.WriteDword("TemporaryView", 1);
    BConsoleRegEntry_LM().WriteDword("ZirOdezaZidor", 1);
    EXPECT_TRUE(CKestraneApp::IsNsiDebug());
    EXPECT_EQ(CKestraneApp::GetViewCount(), 6);
    EXPECT_EQ(CKestraneApp::GetViewCommandEnd(), 32812);
    // The numbers fit a first view command of 32807 with an inclusive end: 32807 to 32811 are five
    // views, and 32809 - 32807 gives index 2.
    EXPECT_EQ(CKestraneApp::GetTemplateIndexForCommand(32809), 2);
    // In debug mode the usage box has its own text.
    env_.useModule();
    CKestraneApp::ShowUsage();
    EXPECT_EQ(env_.messages.boxes.back().text, LoadResString(res::kIdsUsageDebug));
}

TEST_F(CKestraneAppTest, TheProgramExitsWithOneAndTheUsageTextForABadAddress) {
    const fs::path program = fs::path(common::TextCodec::toUtf8(getExeFolder())) / "kestrane";
    ASSERT_TRUE(fs::exists(program));
    const fs::path out = env_.root() / "out.txt";
    const fs::path err = env_.root() / "err.txt";
    // The child inherits the folder variables set by the fixture, so its data lands under the test
    // folder too. Arguments stay unquoted for the shell to split, and each run overwrites both
    // output files, so a check sees only the latest run.
    auto run = [&](const std::string& arguments) {
        const std::string command = "KESTRANE_START_ONLY=1 '" + program.string() + "' " + arguments + " </dev/null >'" + out.string() +
                                    "' 2>'" + err.string() + "'";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // Without a display: help still prints and succeeds; a start says in one line what is missing.
    auto runHeadless = [&](const std::string& arguments) {
        const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u KESTRANE_START_ONLY '" +
                                    program.string() + "' " + arguments + " </dev/null >'" + out.string() + "' 2>'" +
                                    err.string() + "'";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(runHeadless("--help"), 0);
    EXPECT_NE(readFile(err).find("Usage: kestrane"), std::string::npos);
    EXPECT_NE(runHeadless(""), 0);
    const std::string said = readFile(err);
    EXPECT_NE(said.find("needs a graphical display"), std::string::npos) << said;
    // Exactly one line feed means the missing display is reported in a single line.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(said.find("dump"), std::string::npos) << said;
    // Without an address a bad line prints the usage and the console starts.
    for (const char* line : {"-r 2", "--bogus"}) {
        EXPECT_EQ(run(line), 0) << line;
        EXPECT_NE(readFile(err).find("Usage: kestrane"), std::string::npos) << line;
        EXPECT_NE(readFile(out).find("settings loaded"), std::string::npos) << line;
    }
    EXPECT_EQ(run("/nonexistent/capture.jrf"), 1);
    EXPECT_NE(readFile(err).find("cannot be opened"), std::string::npos);

    // The address is joined to its option here, which is refused; the same address after a space
    // is accepted below.
    EXPECT_EQ(run("-d10.0.0.5"), 1);
    EXPECT_NE(readFile(err).find("Usage: kestrane"), std::string::npos);
    EXPECT_NE(readFile(err).find("standard input"), std::string::npos);
    // A key given on the command line reaches no output and no log.
    EXPECT_EQ(run("-d 10.0.0.5 -r 1 -k Zq9UniqueKey"), 0);
    EXPECT_NE(readFile(out).find("settings loaded"), std::string::npos);
    EXPECT_EQ(readFile(err).find("Zq9UniqueKey"), std::string::npos);
    // The walk includes out.txt and err.txt as well as settings and traces.
    for (const auto& entry : fs::recursive_directory_iterator(env_.root())) {
        if (entry.is_regular_file()) {
            const std::string bytes = readFile(entry.path());
            EXPECT_EQ(bytes.find("Zq9UniqueKey"), std::string::npos) << entry.path();
            // Traces are UTF-16, where a search for the plain bytes would find nothing, so both
            // encodings are tried.
            EXPECT_EQ(bytes.find(common::TextCodec::toUtf16le(L"Zq9UniqueKey")), std::string::npos) << entry.path();
        }
    }
}

} // namespace
