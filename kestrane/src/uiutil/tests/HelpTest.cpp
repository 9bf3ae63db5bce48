// The help pages installed with the console, one per topic id the console asks for, and the help
// window that shows them.

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "kestrane/src/uiutil/CHelpWindow.h"
#include "platform/ui/testing/QtTestApplication.h"
#include "kestrane/src/uiutil/HelpTopics.h"
#include "kestrane/src/uiutil/UiResourceIds.h"

#include "common/TextCodec.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTextBrowser>

#include <fstream>
#include <sstream>

namespace {

// Returns the file's bytes unchanged; a file that cannot be opened gives an empty string, which
// the title check then reports.
std::string Read(const std::wstring& path) {
    std::ifstream in(common::TextCodec::toUtf8(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every topic the console opens: views, graphs and charts, dialogs, settings pages, the main
// window and its menus.
struct Topic {
    int id;
    const char* title;
};
// A topic newly opened by the console needs a row here, or the loop below does not check its page.
const Topic kTopics[] = {
    {7, "Duty Cycle by Channel"}, {8, "Duty Cycle vs. Time"}, {12, "Real-Time FFT"}, {13, "Swept Spectrogram"},
    {14, "FFT Duty Cycle"},       {15, "Power vs Time"},      {16, "Power vs Frequency"}, {17, "Device finder"},
    {19, "main window"},          {22, "Active Devices"},     {23, "RFID bands"},         {24, "Console settings"},
    {25, "Sensor settings"},      {26, "Channels view"},      {30, "Menu commands"},      {32, "Sensor set-up"},
    {34, "Devices by Channel"},   {37, "Devices view"},       {41, "Interference Power"}, {43, "Spectrum view"},
    {57, "Alert settings"},       {60, "Signal to Noise"},    {61, "SNMP settings"},      {62, "Wi-Fi bands"},
    {64, "Management settings"},
};

// Reads the installed pages themselves, so it fails when a page is missing, has lost its title or
// control list, or links to a page that is not installed.
TEST(HelpTopics, EveryTopicHasAPageWithItsTitleControlsAndLinksThatLead) {
    const HelpTopics topics = HelpTopics::Installed();
    for (const Topic& t : kTopics) {
        // Adds the topic id to each failure message inside the loop.
        SCOPED_TRACE(t.id);
        // Stops the test at the first missing page, because the checks that follow need its text.
        ASSERT_TRUE(topics.HasPage(t.id)) << common::TextCodec::toUtf8(topics.PagePath(t.id));
        const std::string page = Read(topics.PagePath(t.id));
        const std::size_t title = page.find("<title>");
        ASSERT_NE(title, std::string::npos);
        // Cuts the piece from the opening to the closing title tag, so the same words in the
        // page's body do not count.
        EXPECT_NE(page.substr(title, page.find("</title>") - title).find(t.title), std::string::npos);
        EXPECT_NE(page.find("<dt>"), std::string::npos) << "says what its controls do";
        // Each link names a page that is there.
        const QRegularExpression link(QStringLiteral("href=\"([0-9]+)\\.html\""));
        for (auto it = link.globalMatch(QString::fromStdString(page)); it.hasNext();) {
            const int target = it.next().captured(1).toInt();
            EXPECT_TRUE(topics.HasPage(target)) << "link to " << target;
        }
    }
}

TEST(HelpTopics, ATopicWithoutAPageIsNamedWithWhereItWasLookedFor) {
    ConsoleEnvironment console;
    const HelpTopics topics(L"/nonexistent/help");
    // Topic 19 has an installed page, so its failure here shows that the lookup uses the folder
    // passed to the constructor.
    for (int topic : {0, -1, 19, 999}) EXPECT_FALSE(topics.HasPage(topic)) << topic;
    const std::wstring text = topics.MissingPageText(999);
    EXPECT_NE(text.find(L"999"), std::wstring::npos);
    // The path is built as folder, '/', topic id and ".html".
    EXPECT_NE(text.find(L"/nonexistent/help/999.html"), std::wstring::npos);
}

TEST(HelpWindow, ShowsTheTopicsPageAndFollowsItsLinksOrSaysWhichTopicHasNone) {
    ConsoleEnvironment console;
    // The reference stays usable through the whole test because later calls return this same
    // window.
    CHelpWindow& window = CHelpWindow::ShowTopic(43);
    EXPECT_EQ(CHelpWindow::Current(), &window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.PageFound());
    EXPECT_EQ(window.Browser()->documentTitle(), "Spectrum view");
    // The same window for the next topic; a page's link leads to another page.
    EXPECT_EQ(&CHelpWindow::ShowTopic(19), &window);
    EXPECT_EQ(window.Browser()->documentTitle(), "The console's main window");
    // Setting the source stands for a click on a link; the relative name is resolved against the
    // page being shown.
    window.Browser()->setSource(QUrl(QStringLiteral("37.html")));
    EXPECT_EQ(window.Browser()->documentTitle(), "Devices view");
    platform::testing::SaveScreen(window.grab().toImage(), "help_window_devices_view");

    // A missing page is no error for the caller: the window stays and shows a text naming the
    // topic instead.
    CHelpWindow::ShowTopic(999);
    EXPECT_FALSE(window.PageFound());
    EXPECT_TRUE(window.Browser()->toPlainText().contains(QStringLiteral("999")));
    // Closed, it comes back for the next topic.
    window.close();
    EXPECT_EQ(&CHelpWindow::ShowTopic(17), &window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.PageFound());
    window.close();
}

} // namespace
