/*
 * Takes BLocalSettings through its life on disk: start-up from the defaults, reading with
 * clamping, saving, importing and recovery from a damaged local file. The fixture copies the
 * installed defaults into a temporary tree, and the tests edit that copy or the local file. make()
 * attaches the sections before a test calls Initialize or LoadFile. A restart is played by
 * building another object over the same paths, so its values must come from what was stored.
 * Message boxes are collected in env_.messages, where the tests count them and compare their text.
 */
#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/settings/CChannelsViewSettings.h"
#include "kestrane/src/settings/CDevicesViewSettings.h"

#include "kestrane/src/alerts/CAlertSettings.h"
#include "kestrane/src/bbc/BBCSettings.h"
#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/settings/BKeyProtector.h"
#include "kestrane/src/settings/CNetworkFilterSettings.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "kestrane/src/testing/SettingsText.h"
#include "kestrane/src/xml/BXmlDocument.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using testing_text::readFile;
using testing_text::writeFile;

// The settings and XML classes take paths as wide strings, while the tests work with fs::path.
std::wstring wide(const fs::path& p) {
    return common::TextCodec::fromUtf8(p.string());
}

// The names of the root's child elements, in file order.
std::vector<std::string> rootKeys(const fs::path& file) {
    std::vector<std::string> names;
    BXmlDocument doc(nullptr);
    // The document stays alive in this scope while its elements are walked.
    const BXmlElementList list = doc.Load(wide(file)).GetChildList(nullptr);
    for (int i = 0; i < list.GetCount(); ++i) {
        names.push_back(common::TextCodec::toUtf8(list.GetAt(i).GetName()));
    }
    return names;
}

// Gives each test its own folders and its own copy of the installed defaults, so a test may edit
// or delete DefaultSettings.xml freely. The constructor creates only the defaults folder; the
// local settings file is left for the code under test to make.
class BLocalSettingsTest : public ::testing::Test {
protected:
    BLocalSettingsTest() {
        fs::create_directories(defaults_);
        fs::copy_file(fs::path(common::TextCodec::toUtf8(getExeFolder())) / "Predefined" / "DefaultSettings.xml",
                      defaultsFile());
    }

    fs::path defaultsFile() const { return defaults_ / "DefaultSettings.xml"; }
    fs::path localFile() const { return local_ / "LocalSettings.xml"; }
    BLocalSettings::Locations locations() const { return {defaults_, local_, keyFile_}; }

    // Settings with the sections the console makes so far.
    std::unique_ptr<BLocalSettings> make() const {
        // Each call gives an independent object over the same three locations. The order of the
        // Create calls is not the order in the file: alerts are created first here, yet the round
        // trip expects AlertSettings after DevicesViewSettings.
        auto settings = std::make_unique<BLocalSettings>(locations());
        CAlertSettings::Create(*settings);
        BBCSettings::Create(*settings);
        CNetworkFilterSettings::Create(*settings);
        CDevicesViewSettings::Create(*settings);
        CChannelsViewSettings::Create(*settings);
        return settings;
    }

    static void setKey(const fs::path& file, const std::string& key, const std::string& value) {
        testing_text::setElementText(file, key, value);
    }

    // Must stay the first member: the three paths below are initialised from env_.root(), and
    // members are initialised in the order they are declared.
    ConsoleEnvironment env_;
    fs::path defaults_ = env_.root() / "Predefined";
    fs::path local_ = env_.root() / "user" / "LocalSettings";
    fs::path keyFile_ = env_.root() / "config" / "settings.key";
};

TEST_F(BLocalSettingsTest, MissingDefaultsStopStartUpWithAMessage) {
    ASSERT_TRUE(env_.moduleLoaded());
    // Removed before Initialize, which must then fail with exactly one warning box and must not
    // leave a local file behind.
    fs::remove(defaultsFile());
    auto settings = make();
    EXPECT_FALSE(settings->Initialize());
    ASSERT_EQ(env_.messages.boxes.size(), 1u);
    EXPECT_EQ(env_.messages.boxes[0].text, LoadResString(res::kIdsDefaultSettingsMissing));
    EXPECT_NE(env_.messages.boxes[0].style & BUserMessages::kIconWarning, 0u);
    EXPECT_FALSE(fs::exists(localFile()));
}

TEST_F(BLocalSettingsTest, FirstStartCopiesTheDefaultsAndLaterStartsReadBoth) {
    setKey(defaultsFile(), "StopParam", "7");
    setKey(defaultsFile(), "UseHdRtfft", "true");
    // The defaults become read-only, as an installed file may be. The local copy must still be
    // writable by its owner, which is checked below, or later saves could not replace its
    // contents.
    fs::permissions(defaultsFile(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    {
        // The inner scope ends the first object before the local file is edited, so the second one
        // below starts afresh.
        auto settings = make();
        ASSERT_TRUE(settings->Initialize());
        EXPECT_EQ(settings->GetStopParam(), 7);
        EXPECT_TRUE(settings->GetUseHdRtfft());
        EXPECT_EQ(settings->GetSettingsPath(), wide(localFile()));
    }
    ASSERT_TRUE(fs::exists(localFile()));
    EXPECT_NE(fs::status(localFile()).permissions() & fs::perms::owner_write, fs::perms::none);

    // A local file without UseHdRtfft turns it off although the defaults have it on; a key the
    // local file has wins over the defaults.
    testing_text::removeElement(localFile(), "UseHdRtfft");
    // The defaults still say 7, so reading 9 shows that the local value was applied over them.
    setKey(localFile(), "StopParam", "9");
    auto settings = make();
    ASSERT_TRUE(settings->Initialize());
    EXPECT_FALSE(settings->GetUseHdRtfft());
    EXPECT_EQ(settings->GetStopParam(), 9);
    EXPECT_TRUE(env_.messages.boxes.empty());
}

// Each row writes one text into a settings file and names the getter that must return the
// corrected value. StopCriteria accepts 0 to 2 and falls back to 0 outside that range, so 3 gives
// 0 and not the nearest bound 2. StopParam is at least 1, also for text that is no number.
// FifoInterval is held between 1 and 60, so 75 gives 60.
TEST_F(BLocalSettingsTest, ValuesAreClampedOnRead) {
    struct Case {
        const char* key;
        const char* text;
        // A pointer to a member function lets one loop check different getters; the object is
        // supplied at the call.
        std::int32_t (BLocalSettings::*get)() const;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"StopCriteria", "3", &BLocalSettings::GetStopCriteria, 0},
        {"StopCriteria", "-1", &BLocalSettings::GetStopCriteria, 0},
        {"StopCriteria", "2", &BLocalSettings::GetStopCriteria, 2},
        {"StopParam", "0", &BLocalSettings::GetStopParam, 1},
        {"StopParam", "x", &BLocalSettings::GetStopParam, 1},
        {"FifoInterval", "0", &BLocalSettings::GetFifoInterval, 1},
        {"FifoInterval", "75", &BLocalSettings::GetFifoInterval, 60},
        {"FifoInterval", "60", &BLocalSettings::GetFifoInterval, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        const fs::path file = env_.root() / "clamp.xml";
        // A fresh copy for each row, so that the value set by an earlier row does not carry over.
        fs::copy_file(defaultsFile(), file, fs::copy_options::overwrite_existing);
        setKey(file, c.key, c.text);
        auto settings = make();
        ASSERT_TRUE(settings->LoadFile(wide(file), true));
        EXPECT_EQ(((*settings).*c.get)(), c.expected);
    }
}

// Sets values through one object, checks the saved file as text, then reads it with a second
// object. The setters do not clamp: StopParam 0 comes back as 1 and FifoInterval 75 as 60 because
// the limits are applied on reading.
TEST_F(BLocalSettingsTest, ARoundTripKeepsTheKeyOrderTheValuesAndAValidFile) {
    {
        auto settings = make();
        ASSERT_TRUE(settings->Initialize());
        settings->SetSensorMode(2);
        settings->SetRemoteIP(L"10.0.0.5");
        settings->SetRemoteKey(L"s3cret key");
        settings->SetRadioNumber(1);
        settings->SetStopCriteria(1);
        settings->SetStopParam(0); // stored as set, clamped when read back
        settings->SetFifoInterval(75);
        settings->SetSnapshotBufferDir(L"/data/snap");
        settings->SetDefaultViduvudaView(L"/views/w.svc", 1, "WIFI");
        settings->GetAlertSettings()->totalDutyCycleHigh = 40;
        settings->GetNetworkFilterSettings()->SetDeviceCategory(0x001122334455ULL, CNetworkFilterSettings::kInNetwork,
                                                                nullptr);
        ASSERT_TRUE(settings->Save());
    }
    // Needs xmllint on the path; a missing tool gives a non-zero status and stops the test here.
    // With --noout it only parses the file and prints no copy.
    ASSERT_EQ(std::system(("xmllint --noout '" + localFile().string() + "'").c_str()), 0);
    // The full list of root children in file order. A key added to, dropped from or moved within
    // what Save writes has to be changed here as well.
    const std::vector<std::string> expected = {
        "GlobalSensorSettings", "DateFormats", "SensorSettings", "DefaultView", "KeepCurrentView",
        "DefaultToUnknownAP", "ShowWhitePlot", "UseHdRtfft", "ControlPanelStatus", "StopCriteria", "StopParam",
        "FifoEnabled", "FifoInterval", "CountWifiCCI", "SnapshotBufferDir", "ChannelSettings", "DevicesViewSettings",
        "ChannelsViewSettings", "AlertSettings",
        "NetworkFilterSettings", "SELSec", "SELLvl", "SELOn"};
    EXPECT_EQ(rootKeys(localFile()), expected);
    const std::string text = readFile(localFile());
    // The remote key must not be readable in the file; what is stored is the sealed text with its
    // kpk1: prefix.
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_NE(text.find("<RemoteKey>kpk1:"), std::string::npos);
    EXPECT_LT(text.find("<RFID>"), text.find("<WIFI>"));
    EXPECT_NE(text.find("<IsDefaultViewSet>1</IsDefaultViewSet>"), std::string::npos);
    // Network ids are written in decimal: 0x001122334455 is 73588229205.
    EXPECT_NE(text.find("<Device>73588229205</Device>"), std::string::npos);

    auto settings = make();
    ASSERT_TRUE(settings->Initialize());
    EXPECT_EQ(settings->GetSensorMode(), 2);
    EXPECT_EQ(settings->GetRemoteIP(), L"10.0.0.5");
    EXPECT_EQ(settings->GetRemoteKey(), L"s3cret key");
    EXPECT_EQ(settings->GetRadioNumber(), 1);
    EXPECT_EQ(settings->GetStopCriteria(), 1);
    EXPECT_EQ(settings->GetStopParam(), 1);
    EXPECT_EQ(settings->GetFifoInterval(), 60);
    EXPECT_EQ(settings->GetSnapshotBufferDir(), L"/data/snap");
    EXPECT_EQ(settings->GetDefaultViduvudaView(1, "WIFI"), L"/views/w.svc");
    EXPECT_TRUE(settings->IsDefaultViewSet("WIFI"));
    // Only the WIFI view was set above, so the RFID entry must keep its own flag.
    EXPECT_FALSE(settings->IsDefaultViewSet("RFID"));
    EXPECT_EQ(settings->GetAlertSettings()->totalDutyCycleHigh, 40);
    EXPECT_EQ(settings->GetNetworkFilterSettings()->Categories().at(0x001122334455ULL),
              CNetworkFilterSettings::kInNetwork);
    struct stat info {};
    // Saving the remote key has also created the key file, readable and writable by its owner
    // alone.
    ASSERT_EQ(::stat(keyFile_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A RemoteKey without the protected form is taken as typed, so a file edited by hand works. One
// sealed under a different key file cannot be opened and reads as empty, but the load as a whole
// still succeeds.
TEST_F(BLocalSettingsTest, AKeyProtectedUnderAnotherKeyFileReadsAsNoKeyAndAPlainKeyAsItself) {
    const fs::path file = env_.root() / "keys.xml";
    fs::copy_file(defaultsFile(), file);
    setKey(file, "RemoteKey", "typed-by-hand");
    auto settings = make();
    ASSERT_TRUE(settings->LoadFile(wide(file), true));
    EXPECT_EQ(settings->GetRemoteKey(), L"typed-by-hand");

    BKeyProtector other(env_.root() / "other.key");
    const auto foreign = other.Protect(L"theirs");
    ASSERT_TRUE(foreign);
    setKey(file, "RemoteKey", common::TextCodec::toUtf8(*foreign));
    // The same object is loaded again, so the empty result also shows that the earlier typed key
    // was not kept.
    ASSERT_TRUE(settings->LoadFile(wide(file), true));
    EXPECT_EQ(settings->GetRemoteKey(), L"");
}

TEST_F(BLocalSettingsTest, BandTypeEntriesAreChosenByName) {
    const fs::path file = env_.root() / "bands.xml";
    fs::copy_file(defaultsFile(), file);
    std::string text = readFile(file);
    const std::size_t wifi = text.find("<WIFI>");
    ASSERT_NE(wifi, std::string::npos);
    // The search starts at the WIFI element, so the flag of the RFID entry before it is not
    // touched. 19 is the length of the text being replaced, the tag of 18 characters and its
    // digit.
    text.replace(text.find("<IsDefaultViewSet>0", wifi), 19, "<IsDefaultViewSet>1");
    // Matching on the name with its closing bracket renames both the start and the end tag, so the
    // file stays well formed. The entry must still be found as WIFI, whatever the case of its
    // letters.
    testing_text::replaceAll(text, "WIFI>", "wifi>");
    writeFile(file, text);
    auto settings = make();
    ASSERT_TRUE(settings->LoadFile(wide(file), true));
    EXPECT_TRUE(settings->IsDefaultViewSet("WIFI"));
    settings->SetDefaultViduvudaView(L"r.svc", 0, "rfid"); // any name but WIFI is the RFID entry
    EXPECT_EQ(settings->GetDefaultViduvudaView(0, "RFID"), L"r.svc");
    EXPECT_EQ(settings->GetDefaultViduvudaView(0, "other"), L"r.svc");
    // Storing under the RFID entry must not have changed the WIFI one.
    EXPECT_EQ(settings->GetDefaultViduvudaView(0, "WIFI"), L"");
}

TEST_F(BLocalSettingsTest, PlotColoursAndRemoteAddresses) {
    BLocalSettings settings(locations());
    // With the white plot off the colour passes through unchanged, top byte included.
    EXPECT_EQ(settings.AdjustPlotColor(0x12FF8000u), 0x12FF8000u);
    settings.SetShowWhitePlot(1);
    // red 0, green 128, blue 255 becomes red 255, green 127, blue 0; the top byte is cleared
    EXPECT_EQ(settings.AdjustPlotColor(0x12FF8000u), 0x00007FFFu);

    EXPECT_FALSE(settings.IsRemoteSensorAddress());
    settings.SetSensorMode(2);
    settings.SetRemoteIP(L"127.0.0.255");
    EXPECT_FALSE(settings.IsRemoteSensorAddress());
    settings.SetRemoteIP(L"10.0.0.5");
    EXPECT_TRUE(settings.IsRemoteSensorAddress());
    settings.SetSensorMode(3);
    EXPECT_FALSE(settings.IsRemoteSensorAddress());
}

TEST_F(BLocalSettingsTest, AnUnreadableLocalFileIsKeptAsideAndTheDefaultsUsed) {
    // A whole file of the user's, cut short as a full disk or a crash leaves it: the part before the
    // cut reads as elements, but the file is not whole.
    std::string whole;
    {
        auto settings = make();
        ASSERT_TRUE(settings->Initialize());
        settings->SetRemoteIP(L"10.9.8.7");
        ASSERT_TRUE(settings->Save());
        whole = readFile(localFile());
        // Makes sure that half of the file is still a sizeable piece of settings and not just its
        // first tag.
        ASSERT_GT(whole.size(), 400u);
    }
    // Hostile ones too: nested far past the bound (start-up took minutes), a document type.
    std::string deep = "<LocalSettings>";
    // Opens 200000 elements and closes none, so a reader that recursed without a bound could
    // exhaust its stack.
    for (int i = 0; i < 200000; ++i) deep += "<a>";
    const std::string cases[] = {"this is not a settings file", whole.substr(0, whole.size() / 2), deep,
                                 "<!DOCTYPE LocalSettings [<!ENTITY a \"aaaa\">]><LocalSettings>&a;</LocalSettings>"};
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.substr(0, 40));
        // Boxes and the .bad file of the previous case are cleared, so what is found after this
        // start was made by this start.
        env_.messages.boxes.clear();
        fs::remove(local_ / "LocalSettings.xml.bad");
        writeFile(localFile(), bytes);
        auto settings = make();
        ASSERT_TRUE(settings->Initialize());
        // The damaged file is kept byte for byte, so the user can still recover something from it.
        EXPECT_EQ(readFile(local_ / "LocalSettings.xml.bad"), bytes);
        // The local file has been written anew and starts with the usual first key.
        EXPECT_EQ(rootKeys(localFile()).front(), "GlobalSensorSettings");
        // The address was saved in the whole file. Seeing it here would mean that the readable
        // part of the cut file had been used.
        EXPECT_NE(settings->GetRemoteIP(), L"10.9.8.7") << "the defaults are in use";
        ASSERT_EQ(env_.messages.boxes.size(), 1u);
        EXPECT_NE(env_.messages.boxes[0].text.find(L"LocalSettings.xml.bad"), std::wstring::npos);
    }
}

TEST_F(BLocalSettingsTest, ImportChecksTheRootAndKeepsABackup) {
    auto settings = make();
    ASSERT_TRUE(settings->Initialize());
    // Taken before any import: a refused import must leave the file equal to this text, and a
    // successful one must leave this text in the backup.
    const std::string before = readFile(localFile());

    const fs::path stranger = env_.root() / "stranger.xml";
    writeFile(stranger, "<BrisvaneConfig><IpAddress>10.1.1.1</IpAddress></BrisvaneConfig>");
    EXPECT_EQ(settings->ImportSettings(wide(stranger)), BLocalSettings::ImportResult::NotASettingsFile);
    EXPECT_EQ(readFile(localFile()), before);
    // A file that does not exist gives the same result as one with a foreign root element.
    EXPECT_EQ(settings->ImportSettings(wide(env_.root() / "absent.xml")),
              BLocalSettings::ImportResult::NotASettingsFile);

    const fs::path chosen = env_.root() / "chosen.xml";
    fs::copy_file(defaultsFile(), chosen);
    setKey(chosen, "DefaultView", "3");
    EXPECT_EQ(settings->ImportSettings(wide(chosen)), BLocalSettings::ImportResult::Imported);
    // The imported value is in force at once, without another Initialize.
    EXPECT_EQ(settings->GetDefaultView(), 3);
    EXPECT_EQ(readFile(local_ / "LocalSettings.xml.bak"), before);
    // The local file is a plain copy of the chosen one, not a new save of the values read from it.
    EXPECT_EQ(readFile(localFile()), readFile(chosen));
}

// Restores a single section straight from the defaults file. The section is a free-standing
// object, not attached to settings, and no Initialize is needed. Values changed by hand, 99 and 1,
// both go back to 50.
TEST_F(BLocalSettingsTest, OneSectionRestoresItsDefaults) {
    CAlertSettings alerts;
    alerts.totalDutyCycleHigh = 99;
    alerts.airQualityHigh = 1;
    BLocalSettings settings(locations());
    ASSERT_TRUE(settings.LoadDefaultSettings(alerts));
    EXPECT_EQ(alerts.totalDutyCycleHigh, 50);
    EXPECT_EQ(alerts.airQualityHigh, 50);
    fs::remove(defaultsFile());
    // Without the defaults file the call reports failure.
    EXPECT_FALSE(settings.LoadDefaultSettings(alerts));
}

// Element paths of a settings file in document order, without the list of selected categories
// (which the defaults leave out, so that the console chooses them itself).
void elementPaths(const BXmlElement& element, const std::string& prefix, std::vector<std::string>& out) {
    const BXmlElementList children = element.GetChildList(nullptr);
    for (int i = 0; i < children.GetCount(); ++i) {
        const std::string name = common::TextCodec::toUtf8(children.GetAt(i).GetName());
        // The skip comes before the recursion, so everything below this element is left out too.
        if (name == "SelectedCategories") continue;
        out.push_back(prefix + name);
        // The name is added before its children, which gives document order, and the prefix tells
        // apart equal names under different parents.
        elementPaths(children.GetAt(i), prefix + name + "/", out);
    }
}

// Compares the saved file with the installed defaults by element path. Nesting and order count as
// well as names, so a key newly written by a section has to be added to DefaultSettings.xml at the
// same place.
TEST_F(BLocalSettingsTest, TheInstalledDefaultsHoldEveryKeyTheConsoleWrites) {
    auto settings = make();
    ASSERT_TRUE(settings->Initialize());
    ASSERT_TRUE(settings->Save());
    std::vector<std::string> written, installed;
    BXmlDocument a(nullptr), b(nullptr);
    elementPaths(a.Load(wide(localFile())), "", written);
    elementPaths(b.Load(wide(defaultsFile())), "", installed);
    EXPECT_EQ(written, installed);
    // Two files that failed to load would both give empty lists and compare equal; the lower bound
    // rules that out.
    EXPECT_GT(written.size(), 60u);
}

// Neither Initialize nor LoadFile has run, so Save has to refuse and must not create a local file.
TEST_F(BLocalSettingsTest, SaveWithoutALoadedFileWritesNothing) {
    BLocalSettings settings(locations());
    EXPECT_FALSE(settings.Save());
    EXPECT_FALSE(fs::exists(localFile()));
}

TEST_F(BLocalSettingsTest, TheCaptureFilePathIsAUserRegistryValue) {
    BLocalSettings settings(locations());
    EXPECT_EQ(settings.GetCaptureFilePath(), L"");
    settings.SetCaptureFilePath(L"/captures/\u00e9t\u00e9.jrf");
    // A second object sees the path although nothing was saved, so the value is stored outside the
    // settings file as soon as it is set. The accented letters check that it survives the
    // conversion of text.
    EXPECT_EQ(BLocalSettings(locations()).GetCaptureFilePath(), L"/captures/\u00e9t\u00e9.jrf");
}

} // namespace
