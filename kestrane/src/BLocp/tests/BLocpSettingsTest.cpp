/*
 * Checks how the settings section is read from and written to the local settings XML, and how it
 * is attached to its owner. The file tests go through a real file in a temporary directory: text
 * or a saved object goes in, and a fresh object or direct element reads take the values out.
 * Loading works key by key over the values an object already holds, so the tests set unusual
 * values first to tell a kept value from a default. A listener counts the change notices that Load
 * and Save give.
 */
#include "kestrane/src/BLocp/BLocpSettings.h"
#include "kestrane/src/BLocp/LocpSettingsListener.h"
#include "kestrane/src/BLocp/tests/LocpTestSupport.h"

#include "common/TextCodec.h"
#include "kestrane/src/xml/BXmlDocument.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using namespace locptest;

// Must outlive the settings object's use of it, as SetLocpManager is given its bare address.
class CountingListener : public LocpSettingsListener {
public:
    void OnSettingsChanged() override { ++calls; }
    int calls = 0;
};

// The helpers share one file in the fixture's directory; gtest builds a new fixture for each test,
// so no test sees another's file.
class LocpSettingsFile : public ::testing::Test {
protected:
    std::wstring Path() const { return common::TextCodec::fromUtf8((dir.Path() / "LocalSettings.xml").string()); }

    // Replaces any earlier content. The stream closes on return, so a Load that follows sees the
    // whole text.
    void Write(const std::string& text)
    {
        std::ofstream out(dir.Path() / "LocalSettings.xml");
        out << text;
    }

    // Gives the raw text, for checks on key order that parsed values can't show; a file that can't
    // be opened reads as an empty string.
    std::string Read() const
    {
        std::ifstream in(dir.Path() / "LocalSettings.xml");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Takes the document root, not the section: the settings look for their own section below it.
    // The document lives only for this call, so values are checked on the settings object
    // afterwards. A failed ASSERT here leaves this helper but not the calling test.
    void Load(BLocpSettings& settings)
    {
        BXmlDocument document(nullptr);
        const BXmlElement root = document.Load(Path());
        ASSERT_TRUE(root.IsValid());
        EXPECT_TRUE(settings.Load(root));
    }

    TempDir dir;
};

// A missing section is no error: Load still returns true and still notifies the listener once.
TEST_F(LocpSettingsFile, AFileWithoutTheSectionKeepsTheDefaults)
{
    Write("<LocalSettings><SNMPAgentPort>161</SNMPAgentPort></LocalSettings>");
    BLocpSettings settings;
    CountingListener listener;
    settings.SetLocpManager(&listener);
    Load(settings);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_FALSE(settings.GetEnabled());
    EXPECT_EQ(settings.GetServerPort(), 16113);
    EXPECT_EQ(settings.GetReceivePort(), 16113);
    EXPECT_EQ(settings.GetRetryInterval(), 10);
    EXPECT_EQ(settings.GetNotifyInterval(), 10);
    EXPECT_EQ(settings.GetNotifyThrottle(), 15);
    EXPECT_EQ(settings.GetDownFailCount(), 10);
    EXPECT_TRUE(settings.GetUseSelfSignedCertLocal());
    // A self-signed server is not trusted until the operator says so.
    EXPECT_FALSE(settings.GetUseSelfSignedCertRemote());
    EXPECT_EQ(settings.GetActionOnCnMismatch(), 0);
    EXPECT_EQ(settings.GetSignedCert(), L"");
    EXPECT_EQ(settings.GetName(), L"LOCPSettings");
}

// A key that is present wins even when its text is unusable: "abc" gives port 0, not the default
// 16113, and "True" turns a setting off that was on. A missing key leaves the object alone, so the
// throttle stays at 7 and doesn't go back to its default of 15.
TEST_F(LocpSettingsFile, KeysReadAsTheyStandAndMissingOnesKeepTheirValues)
{
    Write("<LocalSettings><LOCPSettings>"
          "<LOCPEnabled>True</LOCPEnabled><LOCPServerPort>abc</LOCPServerPort>"
          "<LOCPReceivePort>17000</LOCPReceivePort><KPZUseSelfSignedCertRemote>true</KPZUseSelfSignedCertRemote>"
          "<LOCPSignedCert>/etc/kpz/ours.pem</LOCPSignedCert>"
          "</LOCPSettings></LocalSettings>");
    BLocpSettings settings;
    // Set to true first, so that the false below can only come from reading the file.
    settings.SetEnabled(true);
    settings.SetNotifyThrottle(7);
    Load(settings);
    EXPECT_FALSE(settings.GetEnabled()); // only "true" is true
    EXPECT_EQ(settings.GetServerPort(), 0);
    EXPECT_EQ(settings.GetReceivePort(), 17000);
    EXPECT_TRUE(settings.GetUseSelfSignedCertRemote());
    EXPECT_EQ(settings.GetSignedCert(), L"/etc/kpz/ours.pem");
    EXPECT_EQ(settings.GetNotifyThrottle(), 7);
}

// The values differ from the defaults shown above, and the two ports from each other, so a key
// that was skipped or swapped with its neighbour would show up after reading back.
TEST_F(LocpSettingsFile, SaveWritesTheElevenKeysInOrderAndReadsBack)
{
    BLocpSettings saved;
    saved.SetEnabled(true);
    saved.SetServerPort(20001);
    saved.SetReceivePort(20002);
    saved.SetRetryInterval(3);
    saved.SetUseSelfSignedCertLocal(false);
    saved.SetUseSelfSignedCertRemote(true);
    saved.SetSignedCert(L"/home/op/ca signed.pem");
    saved.SetNotifyThrottle(4);
    saved.SetActionOnCnMismatch(1);
    saved.SetNotifyInterval(30);
    saved.SetDownFailCount(5);
    const std::string fingerprint(64, 'a');
    saved.SetAcceptedServerCert(fingerprint);
    CountingListener listener;
    // Attached after the setters, so the count covers Save alone.
    saved.SetLocpManager(&listener);
    {
        BXmlDocument document("LocalSettings");
        EXPECT_TRUE(saved.Save(document));
        ASSERT_TRUE(document.Save(Path()));
    }
    EXPECT_EQ(listener.calls, 1);

    const std::string text = Read();
    // The eleven usual keys come first and the pinned certificate's key follows them, which makes
    // twelve entries here.
    const char* order[] = {"LOCPEnabled",       "LOCPServerPort",          "LOCPReceivePort",
                           "LOCPRetryInterval", "KPZUseSelfSignedCertLocal", "KPZUseSelfSignedCertRemote",
                           "LOCPSignedCert",    "LOCPNotifyThrottle",      "KPZActionOnCnMismatch",
                           "LOCPNotifyInterval", "LOCPKPZDownFailCount", "KPZAcceptedCertSHA256"};
    std::size_t at = text.find("<LOCPSettings>");
    ASSERT_NE(at, std::string::npos) << text;
    // Each search starts where the last key was found, so a key written before its predecessor
    // isn't found and fails the test. The closing bracket in the pattern rules out longer names
    // with the same beginning.
    for (const char* key : order) {
        const std::size_t next = text.find(std::string("<") + key + ">", at);
        ASSERT_NE(next, std::string::npos) << key << "\n" << text;
        at = next;
    }

    BLocpSettings loaded;
    Load(loaded);
    EXPECT_TRUE(loaded.GetEnabled());
    EXPECT_EQ(loaded.GetServerPort(), 20001);
    EXPECT_EQ(loaded.GetReceivePort(), 20002);
    EXPECT_EQ(loaded.GetRetryInterval(), 3);
    EXPECT_FALSE(loaded.GetUseSelfSignedCertLocal());
    EXPECT_TRUE(loaded.GetUseSelfSignedCertRemote());
    EXPECT_EQ(loaded.GetSignedCert(), L"/home/op/ca signed.pem");
    EXPECT_EQ(loaded.GetNotifyThrottle(), 4);
    EXPECT_EQ(loaded.GetActionOnCnMismatch(), 1);
    EXPECT_EQ(loaded.GetNotifyInterval(), 30);
    EXPECT_EQ(loaded.GetDownFailCount(), 5);
    EXPECT_EQ(loaded.GetAcceptedServerCert(), fingerprint);
}

// A file this console wrote, read the way a console that knows only the eleven usual keys reads
// the section: every value comes back, and the pinned certificate's key is passed over.
TEST_F(LocpSettingsFile, AConsoleThatKnowsOnlyTheUsualKeysReadsTheSavedSection)
{
    // Reads with plain element calls instead of BLocpSettings::Load, so key names and value
    // formats are pinned independently of the class that wrote them.
    BLocpSettings saved;
    saved.SetEnabled(true);
    saved.SetServerPort(20001);
    saved.SetReceivePort(20002);
    saved.SetRetryInterval(3);
    saved.SetUseSelfSignedCertLocal(false);
    saved.SetUseSelfSignedCertRemote(false);
    saved.SetSignedCert(L"/home/op/signed.pem");
    saved.SetNotifyThrottle(4);
    saved.SetActionOnCnMismatch(2);
    saved.SetNotifyInterval(30);
    saved.SetDownFailCount(5);
    saved.SetAcceptedServerCert(std::string(64, 'b'));
    {
        BXmlDocument document("LocalSettings");
        saved.Save(document);
        ASSERT_TRUE(document.Save(Path()));
    }
    BXmlDocument document(nullptr);
    const BXmlElement root = document.Load(Path());
    ASSERT_TRUE(root.IsValid());
    const BXmlElement section = root.GetChild("LOCPSettings");
    ASSERT_TRUE(section.IsValid());
    // The variables start out opposite to the saved values, or at 0, so a read that returned true
    // without storing anything would still fail.
    bool enabled = false, local = true, remote = true;
    int32_t server = 0, receive = 0, retry = 0, throttle = 0, mismatch = 0, interval = 0, fails = 0;
    std::wstring cert;
    EXPECT_TRUE(section.ReadBool(enabled, "LOCPEnabled") && enabled);
    EXPECT_TRUE(section.ReadInt(server, "LOCPServerPort") && server == 20001);
    EXPECT_TRUE(section.ReadInt(receive, "LOCPReceivePort") && receive == 20002);
    EXPECT_TRUE(section.ReadInt(retry, "LOCPRetryInterval") && retry == 3);
    EXPECT_TRUE(section.ReadInt(throttle, "LOCPNotifyThrottle") && throttle == 4);
    EXPECT_TRUE(section.ReadInt(mismatch, "KPZActionOnCnMismatch") && mismatch == 2);
    EXPECT_TRUE(section.ReadBool(local, "KPZUseSelfSignedCertLocal") && !local);
    EXPECT_TRUE(section.ReadBool(remote, "KPZUseSelfSignedCertRemote") && !remote);
    EXPECT_TRUE(section.ReadText(cert, "LOCPSignedCert") && cert == L"/home/op/signed.pem");
    EXPECT_TRUE(section.ReadInt(interval, "LOCPNotifyInterval") && interval == 30);
    EXPECT_TRUE(section.ReadInt(fails, "LOCPKPZDownFailCount") && fails == 5);
}

} // namespace

namespace {

// Create may be called again on the same owner without harm to what is there: the slot is null
// before the first call, and the second neither replaces the object nor resets it.
TEST(LocpSettingsSection, IsMadeOnceInItsSlot)
{
    locptest::TempDir dir;
    BLocalSettings owner(BLocalSettings::Locations{dir.Path(), dir.Path(), dir.Path() / "key"});
    EXPECT_EQ(GetLocpSettings(owner), nullptr);
    BLocpSettings::Create(owner);
    BLocpSettings* first = GetLocpSettings(owner);
    ASSERT_NE(first, nullptr);
    // A value other than the default of 15, so a reset would be noticed even if the address stayed
    // the same.
    first->SetNotifyThrottle(3);
    BLocpSettings::Create(owner);
    EXPECT_EQ(GetLocpSettings(owner), first);
    EXPECT_EQ(GetLocpSettings(owner)->GetNotifyThrottle(), 3);
}

} // namespace
