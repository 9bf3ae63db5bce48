/*
 * Takes the SNMP settings through the XML file and back, and checks their effect on a running
 * agent. LoadText and SaveText carry a BSettingsContainerSNMP to and from a file in the test's
 * temporary folder. The community is stored under a key file given to the constructor, so reading
 * it back depends on using the same key. Other tests follow what a load or save sets off: the
 * listener is told after a load, and a save starts, restarts or stops the agent while the console
 * is live. The names and order of the keys are checked as well, since other consoles read the same
 * section.
 */
#include "kestrane/src/snmp/BSettingsContainerSNMP.h"
#include "kestrane/src/snmp/SnmpAgentControl.h"
#include "kestrane/src/snmp/SnmpSettingsListener.h"
#include "kestrane/src/snmp/tests/FakeSnmpConsole.h"
#include "kestrane/src/snmp/tests/SnmpTool.h"
#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/testing/TempFolder.h"
#include "kestrane/src/xml/BXmlDocument.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using snmptest::FakeSnmpConsole;

namespace {

std::wstring Wide(const std::filesystem::path& path)
{
    return path.wstring();
}

// Loads the settings from an XML text with the root "LocalSettings".
void LoadText(BSettingsContainerSNMP& settings, const std::string& body, const TempFolder& folder)
{
    // Each call overwrites the same file, so a test can load several texts one after another from
    // one folder.
    const auto path = folder / "LocalSettings.xml";
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // whole text is on disk before Load opens it.
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LocalSettings>" << body
                        << "</LocalSettings>\n";
    BXmlDocument document(nullptr);
    const BXmlElement root = document.Load(Wide(path));
    // A failed assertion leaves this helper but not the test that called it, which then goes on
    // with the settings not loaded.
    ASSERT_TRUE(root.IsValid());
    settings.Load(root);
}

// Returns the saved file as text. With an agent control attached, the call to Save also brings the
// agent in line with the settings, and some tests call this helper for that effect alone.
std::string SaveText(BSettingsContainerSNMP& settings, const TempFolder& folder)
{
    const auto path = folder / "Saved.xml";
    {
        // The inner block ends the document's life before the file is read back.
        BXmlDocument document("LocalSettings");
        settings.Save(document);
        EXPECT_TRUE(document.Save(Wide(path)));
    }
    std::ostringstream text;
    // Copies the whole file at once; a file that could not be opened gives an empty string.
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// Records what the settings held when it was told of a change.
struct Listener : SnmpSettingsListener {
    // Not owned. It must be set before the listener is registered, because the callback reads
    // through it.
    BSettingsContainerSNMP* settings = nullptr;
    // One list per notification, so the size also tells how often the listener was called.
    std::vector<std::vector<int>> listsSeen;
    void OnSettingsChanged() override { listsSeen.push_back(settings->GetAllowedDevices()); }
};

} // namespace

TEST(BSettingsContainerSNMP, AFileWithoutSnmpKeysKeepsTheDefaults)
{
    TempFolder folder("snmp-settings");
    BSettingsContainerSNMP settings(folder / "settings.key");
    // The single key here belongs to another part of the local settings, so each value below has
    // to come from the container itself.
    LoadText(settings, "<DefaultView>0</DefaultView>", folder);
    EXPECT_FALSE(settings.GetAgentEnabled());
    EXPECT_EQ(settings.GetAgentPort(), 161);
    EXPECT_FALSE(settings.GetSendTraps());
    EXPECT_EQ(settings.GetTrapTarget(), L"");
    EXPECT_FALSE(settings.GetApFilterOn());
    EXPECT_TRUE(settings.GetChannelUtilFilterOn());
    EXPECT_EQ(settings.GetChannelUtilPct(), 10);
    EXPECT_TRUE(settings.GetPowerFilterOn());
    EXPECT_EQ(settings.GetPowerAbsolute(), -70);
    EXPECT_EQ(settings.GetPowerDeltaDb(), 16);
    EXPECT_FALSE(settings.GetDeviceFilterOn());
    EXPECT_TRUE(settings.GetAllowedDevices().empty());
    EXPECT_EQ(settings.GetCommunity(), "dadure");
    EXPECT_EQ(settings.GetAgentAddress(), L"");
    EXPECT_EQ(settings.GetEnterpriseNumber(), 32473);
    EXPECT_EQ(settings.GetTrapPort(), 162);
}

TEST(BSettingsContainerSNMP, ValuesReadAsTheFileConventionSays)
{
    TempFolder folder("snmp-settings");
    BSettingsContainerSNMP settings(folder / "settings.key");
    // Added before the load, to see whether a list held from earlier survives a file without one.
    settings.AddAllowedDevice(4);
    LoadText(settings,
             "<SNMPAgentEnabled>TRUE</SNMPAgentEnabled><SNMPAgentPort>1161x</SNMPAgentPort>"
             "<SendSNMPTraps>true</SendSNMPTraps><SNMPTrapTargetIPAddr>nms.example</SNMPTrapTargetIPAddr>"
             "<SNMP_Power_Absolute>-65</SNMP_Power_Absolute><SNMPCommunity>northmoor</SNMPCommunity>",
             folder);
    EXPECT_FALSE(settings.GetAgentEnabled()); // only "true" is true
    // The number is read up to the first character that is not a digit, so "1161x" gives 1161
    // rather than the default.
    EXPECT_EQ(settings.GetAgentPort(), 1161);
    EXPECT_TRUE(settings.GetSendTraps());
    EXPECT_EQ(settings.GetTrapTarget(), L"nms.example");
    EXPECT_EQ(settings.GetPowerAbsolute(), -65);
    // A community written in the clear is accepted as it stands, although a save does not write it
    // that way.
    EXPECT_EQ(settings.GetCommunity(), "northmoor");
    EXPECT_TRUE(settings.GetAllowedDevices().empty()); // an absent list empties the one held
}

TEST(BSettingsContainerSNMP, TheManagerHearsOfALoadOnlyWithTheWholeListInPlace)
{
    TempFolder folder("snmp-settings");
    BSettingsContainerSNMP settings(folder / "settings.key");
    Listener listener;
    listener.settings = &settings;
    settings.SetListener(&listener);
    LoadText(settings,
             "<SNMP_Device_Filter_Allowed_List><SNMP_Device_Filter_Allowed_Device>3</SNMP_Device_Filter_Allowed_Device>"
             "<SNMP_Device_Filter_Allowed_Device>9</SNMP_Device_Filter_Allowed_Device>"
             "<SNMP_Device_Filter_Allowed_Device>3</SNMP_Device_Filter_Allowed_Device>"
             "</SNMP_Device_Filter_Allowed_List>",
             folder);
    // Three devices are loaded but the listener hears of it once, when the list is complete. Being
    // told per device would show it lists of one and two.
    ASSERT_EQ(listener.listsSeen.size(), 1u);
    // The list keeps the order of the file and repeated ids, so 3 appears twice.
    EXPECT_EQ(listener.listsSeen[0], (std::vector<int>{3, 9, 3}));
    EXPECT_TRUE(settings.IsDeviceAllowed(9));
    EXPECT_FALSE(settings.IsDeviceAllowed(4));
}

TEST(BSettingsContainerSNMP, SaveWritesEveryKeyInOrderAndReadsBack)
{
    TempFolder folder("snmp-settings");
    BSettingsContainerSNMP settings(folder / "settings.key");
    // Each value set from here on differs from its default, so a key that was not written or not
    // read back would show up in the comparisons further down.
    settings.SetAgentEnabled(true);
    settings.SetAgentPort(10161);
    settings.SetSendTraps(true);
    settings.SetTrapTarget(L"192.0.2.10");
    settings.SetApFilterOn(true);
    settings.SetChannelUtilFilterOn(false);
    settings.SetChannelUtilPct(25);
    settings.SetPowerFilterOn(false);
    settings.SetPowerAbsolute(-75);
    settings.SetPowerDeltaDb(12);
    settings.SetDeviceFilterOn(true);
    settings.AddAllowedDevice(7);
    // Device ids may be negative; the sign has to survive the trip through the text.
    settings.AddAllowedDevice(-5);
    // The space and the ampersand, a special character in XML, have to come back unchanged.
    settings.SetCommunity("northmoor & co");
    settings.SetAgentAddress(L"0.0.0.0");
    settings.SetEnterpriseNumber(99999);
    settings.SetTrapPort(10162);
    const std::string text = SaveText(settings, folder);

    // The opening tags in file order.
    std::vector<std::string> order;
    // Visits each '<' and takes the name up to the next '>', '/' or space. From "<SNMPTrapPort>"
    // it takes SNMPTrapPort; closing tags and the XML declaration are passed over, and so is a tag
    // that does not end right after its name.
    for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        const std::size_t end = text.find_first_of(">/ ", at + 1);
        if (text[at + 1] != '/' && text[at + 1] != '?' && end != std::string::npos && text[end] == '>')
            order.push_back(text.substr(at + 1, end - at - 1));
    }
    // The list element is followed by one device element per allowed device, two here. The
    // community, agent address, enterprise number and trap port come after the other keys.
    EXPECT_EQ(order, (std::vector<std::string>{
                         "LocalSettings", "SNMPAgentEnabled", "SNMPAgentPort", "SendSNMPTraps",
                         "SNMPTrapTargetIPAddr", "SNMP_Filter_AP_Switch", "SNMP_Channel_Util_Filter_Switch",
                         "SNMP_ChannelUtilPct", "SNMP_Power_Filter_Switch", "SNMP_Power_Absolute",
                         "SNMP_Power_DeltaDB", "SNMP_Device_Filter_Switch", "SNMP_Device_Filter_Allowed_List",
                         "SNMP_Device_Filter_Allowed_Device", "SNMP_Device_Filter_Allowed_Device", "SNMPCommunity",
                         "SNMPAgentAddress", "SNMPEnterpriseNumber", "SNMPTrapPort"}));
    EXPECT_NE(text.find("<SNMP_Power_Absolute>-75</SNMP_Power_Absolute>"), std::string::npos);
    EXPECT_NE(text.find("<SNMP_Channel_Util_Filter_Switch>false</SNMP_Channel_Util_Filter_Switch>"),
              std::string::npos);

    // An outside opinion on whether the file is well formed, asked for where the tool is
    // installed; elsewhere the test goes on without it.
    if (snmptest::HaveTool("xmllint")) {
        const auto lint = snmptest::RunTool("xmllint", {"--noout", (folder / "Saved.xml").string()});
        EXPECT_EQ(lint.exitCode, 0) << lint.output;
    }

    // The community never stands in the file in the clear.
    EXPECT_EQ(text.find("northmoor"), std::string::npos);
    // The prefix sets a saved community apart from one written in the clear.
    EXPECT_NE(text.find("<SNMPCommunity>kpk1:"), std::string::npos);

    // A second container with the same key file stands for the next start of the program: it
    // shares nothing with the first but the files.
    BSettingsContainerSNMP back(folder / "settings.key");
    BXmlDocument document(nullptr);
    const BXmlElement root = document.Load(Wide(folder / "Saved.xml"));
    ASSERT_TRUE(root.IsValid());
    back.Load(root);
    EXPECT_TRUE(back.GetAgentEnabled());
    EXPECT_EQ(back.GetAgentPort(), 10161);
    EXPECT_TRUE(back.GetSendTraps());
    EXPECT_EQ(back.GetTrapTarget(), L"192.0.2.10");
    EXPECT_TRUE(back.GetApFilterOn());
    EXPECT_FALSE(back.GetChannelUtilFilterOn());
    EXPECT_EQ(back.GetChannelUtilPct(), 25);
    EXPECT_FALSE(back.GetPowerFilterOn());
    EXPECT_EQ(back.GetPowerAbsolute(), -75);
    EXPECT_EQ(back.GetPowerDeltaDb(), 12);
    EXPECT_TRUE(back.GetDeviceFilterOn());
    EXPECT_EQ(back.GetAllowedDevices(), (std::vector<int>{7, -5}));
    EXPECT_EQ(back.GetCommunity(), "northmoor & co");
    EXPECT_EQ(back.GetAgentAddress(), L"0.0.0.0");
    EXPECT_EQ(back.GetEnterpriseNumber(), 99999);
    EXPECT_EQ(back.GetTrapPort(), 10162);

    // Under another user's key it cannot be read back: no community, which admits nobody, and
    // the settings say so until one is set.
    EXPECT_FALSE(back.IsCommunityUnreadable());
    // The same XML is loaded with a different key file, so the community is the value that cannot
    // be recovered.
    BSettingsContainerSNMP stranger(folder / "other.key");
    stranger.Load(root);
    EXPECT_EQ(stranger.GetCommunity(), "");
    EXPECT_TRUE(stranger.IsCommunityUnreadable());
    stranger.SetCommunity("fresh");
    EXPECT_FALSE(stranger.IsCommunityUnreadable());
}

TEST(BSettingsContainerSNMP, MadeOnceInTheLocalSettings)
{
    TempFolder folder("snmp-settings");
    BLocalSettings owner(BLocalSettings::Locations{folder.path(), folder.path(), folder / "settings.key"});
    // Until Create has run there are no SNMP settings, and the lookup answers null.
    EXPECT_EQ(GetSnmpSettings(owner), nullptr);
    BSettingsContainerSNMP::Create(owner);
    BSettingsContainerSNMP* made = GetSnmpSettings(owner);
    ASSERT_NE(made, nullptr);
    // Marks the object by its content. Should the second Create replace it, the value would be
    // lost even if the new object had the same address.
    made->SetTrapTarget(L"192.0.2.1");
    BSettingsContainerSNMP::Create(owner);
    EXPECT_EQ(GetSnmpSettings(owner), made);
    EXPECT_EQ(GetSnmpSettings(owner)->GetTrapTarget(), L"192.0.2.1");
}

TEST(BSettingsContainerSNMP, SavingWhileLiveBringsTheAgentInLine)
{
    TempFolder folder("snmp-settings");
    FakeSnmpConsole console;
    BSettingsContainerSNMP settings(folder / "settings.key");
    SnmpAgentControl control(console, settings);
    settings.SetAgentControl(&control, &console);

    settings.SetAgentPort(snmptest::FreeUdpPort());
    // The agent is still disabled, so this save must not start one.
    SaveText(settings, folder);
    EXPECT_FALSE(control.IsSnmpAgentRunning());
    settings.SetAgentEnabled(true);
    // A port that was free when picked can be taken by another process before the agent binds it,
    // so up to five ports are tried.
    for (int attempt = 0; attempt < 5 && !control.IsSnmpAgentRunning(); ++attempt) {
        settings.SetAgentPort(snmptest::FreeUdpPort());
        SaveText(settings, folder);
    }
    ASSERT_TRUE(control.IsSnmpAgentRunning());
    const int port = control.GetRunningPort();

    // Only the port changes: a restart on the new one.
    for (int attempt = 0; attempt < 5 && control.GetRunningPort() == port; ++attempt) {
        // Saving is what applies the new port. The loop ends as soon as the running port differs
        // from the first one, and tries again if the new port could not be bound.
        settings.SetAgentPort(snmptest::FreeUdpPort());
        SaveText(settings, folder);
    }
    EXPECT_EQ(control.GetRunningPort(), settings.GetAgentPort());
    // Each agent that was replaced has been released, leaving one alive: a start and one restart
    // give two creations and one release.
    EXPECT_EQ(console.TraceCount("BSnmpAgent Creation.\n"), console.TraceCount("BSnmpAgent Released.\n") + 1);

    // Not live: a save leaves the agent as it is.
    console.state = SnmpConsole::Playback;
    // The setting is changed and saved in playback, but the agent keeps running. The next save
    // after the return to live applies it, with no further change to the settings.
    settings.SetAgentEnabled(false);
    SaveText(settings, folder);
    EXPECT_TRUE(control.IsSnmpAgentRunning());
    console.state = SnmpConsole::Live;
    SaveText(settings, folder);
    EXPECT_FALSE(control.IsSnmpAgentRunning());
    // The control is declared after the settings and so is destroyed first; detaching it here
    // keeps the settings from holding a pointer to it.
    settings.SetAgentControl(nullptr, nullptr);
}

// A file this console wrote, read the way a console that knows only the usual keys reads them:
// every value comes back, and the community, agent address, enterprise number and trap port are
// passed over.
TEST(BSettingsContainerSNMP, AConsoleThatKnowsOnlyTheUsualKeysReadsTheSavedSection)
{
    TempFolder folder("snmp-usual-keys");
    BSettingsContainerSNMP saved(folder / "settings.key");
    saved.SetAgentEnabled(true);
    saved.SetAgentPort(10161);
    saved.SetSendTraps(true);
    saved.SetTrapTarget(L"192.0.2.10");
    saved.SetApFilterOn(true);
    saved.SetChannelUtilFilterOn(false);
    saved.SetChannelUtilPct(25);
    saved.SetPowerFilterOn(false);
    saved.SetPowerAbsolute(-75);
    saved.SetPowerDeltaDb(12);
    saved.SetDeviceFilterOn(true);
    saved.AddAllowedDevice(7);
    saved.AddAllowedDevice(-5);
    saved.SetCommunity("private");
    saved.SetAgentAddress(L"127.0.0.1");
    saved.SetEnterpriseNumber(99999);
    saved.SetTrapPort(10162);
    SaveText(saved, folder);

    BXmlDocument document(nullptr);
    const BXmlElement root = document.Load(Wide(folder / "Saved.xml"));
    ASSERT_TRUE(root.IsValid());
    // Each variable starts with a value other than the saved one, so a read that reports success
    // without writing anything would still fail.
    bool enabled = false, traps = false, ap = false, util = true, power = true, device = false;
    int32_t port = 0, pct = 0, absolute = 0, delta = 0;
    std::wstring target;
    // The result of the read says that the key was found, and the second half checks the value. A
    // key that is missing and a wrong value both fail here.
    EXPECT_TRUE(root.ReadBool(enabled, "SNMPAgentEnabled") && enabled);
    EXPECT_TRUE(root.ReadInt(port, "SNMPAgentPort") && port == 10161);
    EXPECT_TRUE(root.ReadBool(traps, "SendSNMPTraps") && traps);
    EXPECT_TRUE(root.ReadText(target, "SNMPTrapTargetIPAddr") && target == L"192.0.2.10");
    EXPECT_TRUE(root.ReadBool(ap, "SNMP_Filter_AP_Switch") && ap);
    EXPECT_TRUE(root.ReadBool(power, "SNMP_Power_Filter_Switch") && !power);
    EXPECT_TRUE(root.ReadInt(absolute, "SNMP_Power_Absolute") && absolute == -75);
    EXPECT_TRUE(root.ReadInt(delta, "SNMP_Power_DeltaDB") && delta == 12);
    EXPECT_TRUE(root.ReadBool(util, "SNMP_Channel_Util_Filter_Switch") && !util);
    EXPECT_TRUE(root.ReadInt(pct, "SNMP_ChannelUtilPct") && pct == 25);
    EXPECT_TRUE(root.ReadBool(device, "SNMP_Device_Filter_Switch") && device);
    const BXmlElementList allowed = root.GetChildList("SNMP_Device_Filter_Allowed_List");
    // Asserted, because the lines below index into the list.
    ASSERT_EQ(allowed.GetCount(), 2);
    EXPECT_EQ(allowed.GetAt(0).GetText(), L"7");
    EXPECT_EQ(allowed.GetAt(1).GetText(), L"-5");
}
