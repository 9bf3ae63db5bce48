/*
 * Builds a view holding seven charts, changes some settings, saves it, loads the file into a
 * second view and saves that again. The two files must match byte for byte, and the text, chart
 * classes and reloaded selection are checked as well. The fixture supplies a fake chart
 * environment and stub callbacks, which SetUp must place in the context before a view is made.
 */
#include "kestrane/src/charts/CChartWndDCvCh.h"
#include "kestrane/src/charts/CChartWndDCvT.h"
#include "kestrane/src/charts/CChartWndDvT.h"
#include "kestrane/src/charts/tests/ChartTestSupport.h"
#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "kestrane/src/views/CViduvudaView.h"
#include "kestrane/src/views/GraphKindRegistry.h"

#include "common/TextCodec.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace views {
namespace {

// The program's application comes from ViewsTest.cpp's environment.

std::string Read(const std::filesystem::path& path) {
    // Binary mode keeps line endings untouched, so the comparison is exact. A file that can't be
    // opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class ChartViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body.
        ASSERT_TRUE(console.moduleLoaded());
        context.env = &env;
        context.sessionState = [] { return 1; };
        context.bandMode = [] { return 1; };
        context.ask = [](std::uint32_t, int) { return 7; };
        context.tell = [](const std::wstring&) {};
        context.tempFolder = common::TextCodec::fromUtf8(console.root().string());
        context.makeGraph = [this](int kind) { return MakeStandardGraph(env, kind); };
        context.hasGraph = HasStandardGraph;
    }
    std::unique_ptr<CViduvudaView> MakeView() {
        auto v = std::make_unique<CViduvudaView>(context);
        v->resize(1400, 1000);
        v->show();
        return v;
    }
    std::wstring Path(const char* name) const { return common::TextCodec::fromUtf8((console.root() / name).string()); }

    // The context's callbacks use env through this, so env is declared first and destroyed after
    // it. The views are locals of the test body and are gone before either.
    ConsoleEnvironment console;
    charts::testing::FakeChartEnvironment env;
    ViewContext context;
};

TEST_F(ChartViewsTest, AViewOfAllSevenChartsSavesReloadsByteForByteAndPassesXmllint) {
    auto view = MakeView();
    // The order matters: graphs are looked up by position below, and the reloaded ones are matched
    // to this array by index.
    const int commands[] = {32795, 32796, 32797, 32798, 32799, 32800, 32801};
    for (int c : commands)
        ASSERT_TRUE(view->OnCommand(c)) << c;
    ASSERT_EQ(view->Model().Count(), 7);
    // Settings away from their defaults, so that the file proves they come back.
    auto& graphs = view->Model().Graphs();
    auto* dvt = dynamic_cast<charts::CChartWndDvT*>(graphs[2]);
    auto* dcvch = dynamic_cast<charts::CChartWndDCvCh*>(graphs[3]);
    auto* dcvt = dynamic_cast<charts::CChartWndDCvT*>(graphs[4]);
    // A cast gives null if a position holds another chart class, so the test stops here before
    // using the pointers.
    ASSERT_TRUE(dvt && dcvch && dcvt);
    dvt->DevicesSettings().SetRange(3600);
    dvt->DevicesSettings().Trace(1)->SetCategoryId(2);
    dcvch->DutySettings().SetTypeDutyCycle(1);
    // Clearing first leaves ch6 as the only selected channel, which the axis count of 1 after
    // loading relies on.
    dcvch->DutySettings().Channels().ClearSelection();
    dcvch->DutySettings().Channels().SelectChannel(L"ch6", 0);
    charts::ChartChannel c;
    env.sources.Find(L"ch11", c);
    dcvt->DutySettings().Trace(2)->SetChannel(c);
    dcvt->DutySettings().Trace(2)->SetOn(true);

    const std::wstring first = Path("charts.dsv"), second = Path("charts2.dsv");
    ASSERT_TRUE(view->SaveViewFile(first, false));
    auto other = MakeView();
    ASSERT_TRUE(other->LoadViewFile(first));
    ASSERT_EQ(other->Model().Count(), 7);
    for (int i = 0; i < 7; ++i) {
        const std::string cls = other->Model().Graphs()[static_cast<std::size_t>(i)]->metaObject()->className();
        const int kind = GraphKindRegistry::FindByCommand(commands[i]);
        // Qt's class name carries the namespace, as in charts::CChartWndDvT, so only its end is
        // compared.
        EXPECT_TRUE(cls.ends_with(GraphKindRegistry::Kinds()[static_cast<std::size_t>(kind)].windowClass)) << cls;
    }
    ASSERT_TRUE(other->SaveViewFile(second, false));
    const std::string bytes = Read(common::TextCodec::toUtf8(first));
    EXPECT_EQ(bytes, Read(common::TextCodec::toUtf8(second)));
    // Equal files alone would not reveal a setting missing from both, so the changed values and
    // each chart's settings element are looked for in the text.
    for (const char* element : {"<ActiveDevicesGraphSettings>", "<DevicesVsChannelGraphSettings>",
                                "<DevicesVsTimeGraphSettings>", "<DutyCycleVsChannelGraphSettings>",
                                "<DutyCycleVsTimeGraphSettings>", "<InterferencePowerGraphSettings>",
                                "<SNRGraphSettings>", "<Range>3600</Range>", "<CategoryId>2</CategoryId>",
                                "<TypeDutyCycle>1</TypeDutyCycle>", "<ChannelId>ch11</ChannelId>"})
        EXPECT_NE(bytes.find(element), std::string::npos) << element;
    // Index 3 is the chart whose selection was reduced to ch6 before saving.
    auto* loaded = dynamic_cast<charts::CChartWndDCvCh*>(other->Model().Graphs()[3]);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Axis().Count(), 1) << "the loaded selection: channel 6 alone";
    // The shell's exit status is 0 only when xmllint is found; without it the test fails rather
    // than skips.
    ASSERT_EQ(std::system("command -v xmllint >/dev/null 2>&1"), 0) << "xmllint is needed";
    const std::string command = "xmllint --noout '" + common::TextCodec::toUtf8(first) + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    QApplication::processEvents();
    plots::testing::SaveScreen(other->grab().toImage(), "charts_view_seven_kinds");
}

} // namespace
} // namespace views
