/*
 * Sets up a ChartWidget through its model, then checks rendered pixels, geometry answers, hit
 * results, mouse signals and the number of paints. Each test starts from a fresh 480 by 320 widget
 * made by the fixture, fills data between openDataSet and closeDataSet where it needs any, and
 * then renders to an image or sends events. The fixture's pixel() turns chart values into image
 * positions, so most checks follow the layout instead of fixed coordinates. A global test
 * environment owns the QApplication, which has to exist before any widget is made.
 */
#include "platform/chart/ChartWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>

#include <memory>

namespace platform::chart {
namespace {

// One application for the whole program, gone before the program's own exit runs.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Qt reads this variable while QApplication is constructed, so it has to be set first. A
        // platform already chosen by the caller is kept; otherwise no display is needed.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    // QApplication takes argc by reference and goes on using argv, so both must outlive it.
    // Declared before app_, they are also destroyed after it.
    int argc_ = 1;
    // Eleven letters and the terminator fill the 12 bytes; it is an array because argv needs
    // writable characters.
    char name_[12] = "chart_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};
// GoogleTest takes ownership of the environment, so nothing here deletes it. The initialiser of
// this constant does the registering, before main can start the tests.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Pictures go beside the test output so a person can look at them.
void save(const QImage& image, const char* name) {
    // The macro has to expand to a string literal, as QStringLiteral accepts nothing else.
    const QString dir = QStringLiteral(KESTRANE_SCREENS_DIR);
    QDir().mkpath(dir);
    // A picture that cannot be written fails the test but lets its pixel checks go on.
    EXPECT_TRUE(image.save(dir + "/" + name + ".png"));
}

QColor colourOf(Colour c) { return QColor(c.r, c.g, c.b); }

// Each channel may differ by at most 7, so a grey of 128 matches 121 to 135; alpha is not
// compared.
bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 && std::abs(a.blue() - b.blue()) < 8;
}

// Whether any pixel of a small square around (x, y) has the colour: lines are one pixel wide.
bool colourNear(const QImage& image, QPoint at, QColor colour, int reach = 1) {
    // The square has 2 * reach + 1 pixels a side: 3 by default, 5 for a reach of 2, and just the
    // pixel itself for 0. Positions off the image are skipped before their colour is read.
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
            if (image.rect().contains(at + QPoint(dx, dy)) && near(image.pixelColor(at + QPoint(dx, dy)), colour))
                return true;
    return false;
}

class ChartWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        chart = std::make_unique<ChartWidget>();
        chart->resize(480, 320);
    }
    ChartModel& m() { return chart->model(); }
    // Uses the geometry of the model as it is now, so axes must be set before the call. A failed
    // conversion is recorded and the test carries on with the point (0, 0).
    QPoint pixel(double x, double y) {
        QPoint p;
        EXPECT_TRUE(chart->valueToPixel(x, y, p));
        return p;
    }
    std::unique_ptr<ChartWidget> chart;
};

// The device finder's level history: black plot, grey grid, a green line with a gap.
TEST_F(ChartWidgetTest, LevelHistoryDrawsItsLineAndLeavesTheGapEmpty) {
    const Colour green = Colour::fromRgb(0, 255, 0);
    m().applyMode(kModeSetUp);
    m().setStyle(kStyleNoBorder);
    m().setBackgroundColour(Colour::fromRgb(0, 0, 0));
    for (AxisId id : {AxisId::X, AxisId::Value}) {
        m().axis(id).setProperty(AxisProperty::G, -1);
        m().axis(id).setProperty(AxisProperty::H, 0);
        m().axis(id).setGridColour(Colour::fromRgb(128, 128, 128));
        m().axis(id).setLabelColour(Colour::fromRgb(255, 255, 255));
    }
    m().setControlColour(Colour::fromRgb(0, 0, 0));
    m().axis(AxisId::X).setMinimum(-600);
    m().axis(AxisId::X).setMaximum(0);
    m().axis(AxisId::X).setStep(60);
    // Positions stay in seconds while labels count minutes: -540 * 1/60 reads as -9.
    m().axis(AxisId::X).setLabelFactor(1.0 / 60);
    m().axis(AxisId::Value).setMinimum(-120);
    m().axis(AxisId::Value).setMaximum(0);
    m().axis(AxisId::Value).setStep(12);
    m().setSeriesColour(0, green);

    // The fourth entry is kNoPoint in both arrays and splits the series into a run at -60 from x
    // -500 to -400 and a run at -30 from -200 to -50.
    const double xs[] = {-500, -450, -400, kNoPoint, -200, -100, -50};
    const double ys[] = {-60, -60, -60, kNoPoint, -30, -30, -30};
    // Both sets stay open during the loop, so the x and y of every point are in place before
    // either set shows.
    m().openDataSet(DataSet::Values, 1, 7);
    m().openDataSet(DataSet::XValues, 1, 7);
    for (int i = 0; i < 7; ++i) {
        m().setValue(0, i, ys[i]);
        m().setXValue(0, i, xs[i]);
    }
    m().closeDataSet(kCloseXValues);
    m().closeDataSet(kCloseValues);

    const QImage image = chart->renderToImage();
    save(image, "chart_level_history");
    // Both probes lie midway between neighbouring points (-450 and -400, then -100 and -50), so
    // they find the joining line and not a mark at a point.
    EXPECT_TRUE(colourNear(image, pixel(-425, -60), colourOf(green)));
    EXPECT_TRUE(colourNear(image, pixel(-75, -30), colourOf(green)));
    // No line across the gap between -400 and -200.
    for (double x = -380; x < -220; x += 20) {
        // The probes run from x -380 to -240. A straight line bridging the gap would rise from -60
        // to -30 and pass -45 at x -300, which is one of them; the other two heights catch a run
        // that is drawn on too far.
        EXPECT_FALSE(colourNear(image, pixel(x, -60), colourOf(green), 2)) << x;
        EXPECT_FALSE(colourNear(image, pixel(x, -45), colourOf(green), 2)) << x;
        EXPECT_FALSE(colourNear(image, pixel(x, -30), colourOf(green), 2)) << x;
    }
    // A grid line at -60 dBm, black plot between grid lines.
    EXPECT_TRUE(colourNear(image, pixel(-300, -60), QColor(128, 128, 128)));
    // Midway between grid lines both ways: -330 lies between -360 and -300, and -66 between -72
    // and -60.
    EXPECT_EQ(image.pixelColor(pixel(-330, -66)), QColor(0, 0, 0));
}

// The by-channel charts: stacked bars over threshold bands, a constant line, text labels.
TEST_F(ChartWidgetTest, StackedBarsStandOnTheirBandsAndLines) {
    // A COLORREF keeps red in its lowest byte, so 0xBCBCFC is red FC, green BC, blue BC: a light
    // red.
    const Colour red = Colour::fromColorRef(0xBCBCFC);
    const Colour yellow = Colour::fromColorRef(0x9FFFFF);
    const Colour first = Colour::fromRgb(30, 60, 200);
    const Colour second = Colour::fromRgb(200, 90, 20);
    const Colour lineColour = Colour::fromRgb(0, 0, 0);
    m().setKind(ChartKind::Bars);
    m().setLayoutProperty(LayoutProperty::C, 1);
    m().setLayoutProperty(LayoutProperty::A, 20);
    m().setControlColour(Colour::fromColorRef(0xBBC1C6));
    m().axis(AxisId::X).setMinimum(0);
    m().axis(AxisId::X).setMaximum(3);
    m().axis(AxisId::X).setStep(1);
    m().axis(AxisId::X).setProperty(AxisProperty::G, 0);
    m().axis(AxisId::X).setLabelStyle(kLabelTextOnly);
    m().axis(AxisId::X).setLabelText(0, L"1");
    m().axis(AxisId::X).setLabelText(1, L"6");
    m().axis(AxisId::X).setLabelText(2, L"11");
    m().axis(AxisId::Value).setMinimum(0);
    m().axis(AxisId::Value).setMaximum(100);
    m().axis(AxisId::Value).setStep(10);

    m().openDataSet(DataSet::Bands, 2);
    // The bands leave 0 to 30 uncovered, which is where the plain plot background is checked
    // further down.
    m().setBand(0, Band{60, 100, red, 0});
    m().setBand(1, Band{30, 60, yellow, 0});
    m().closeDataSet(kCloseBands);
    m().openDataSet(DataSet::Lines, 1);
    m().setLine(0, ConstantLine{7, lineColour, static_cast<int>(LineStyle::Solid), 0, 0, L""});
    m().closeDataSet(kCloseLines);
    m().openDataSet(DataSet::Values, 2, 3);
    m().openDataSet(DataSet::SeriesColours, 2);
    m().setSeriesColour(0, first);
    m().setSeriesColour(1, second);
    // Only three of the six cells are set. On category 0 the bars stack as 0 to 20 and 20 to 70;
    // on category 2 series 0 has no value, so series 1 covers 0 to 40.
    m().setValue(0, 0, 20);
    m().setValue(1, 0, 50);
    m().setValue(1, 2, 40);
    m().closeDataSet(kCloseColours);
    m().closeDataSet(kCloseValues);

    const QImage image = chart->renderToImage();
    save(image, "chart_stacked_bars");
    EXPECT_EQ(image.pixelColor(pixel(0, 10)), colourOf(first));
    EXPECT_EQ(image.pixelColor(pixel(0, 45)), colourOf(second));
    EXPECT_EQ(image.pixelColor(pixel(0, 65)), colourOf(second)); // the bar stands over the band
    EXPECT_EQ(image.pixelColor(pixel(0, 75)), colourOf(red));     // above the bar, the red band
    EXPECT_EQ(image.pixelColor(pixel(1, 45)), colourOf(yellow));  // no bar on the second category
    EXPECT_EQ(image.pixelColor(pixel(2, 35)), colourOf(second)); // series 1 alone stands on the axis
    EXPECT_EQ(image.pixelColor(pixel(2, 55)), colourOf(yellow));
    // 15 is below the bands, above the constant line at 7 and midway between the grid lines at 10
    // and 20.
    EXPECT_EQ(image.pixelColor(pixel(1, 15)), QColor(255, 255, 255)); // plot background
    // A reach of 0 demands that the line is drawn on exactly the row valueToPixel gives.
    EXPECT_TRUE(colourNear(image, pixel(1, 7), colourOf(lineColour), 0));
    // Outside the plot, the control's colour.
    EXPECT_EQ(image.pixelColor(5, 5), colourOf(Colour::fromColorRef(0xBBC1C6)));
}

TEST_F(ChartWidgetTest, PieSlicesTakeTheirColours) {
    const Colour colours[] = {Colour::fromRgb(220, 0, 0), Colour::fromRgb(0, 0, 220), Colour::fromRgb(0, 180, 0)};
    m().setKind(ChartKind::Pie);
    m().setLayoutProperty(LayoutProperty::B, 20);
    m().openDataSet(DataSet::Values, 1, 3);
    m().openDataSet(DataSet::SeriesColours, 3);
    // Of a total of 4 the slices take a quarter, a quarter and a half.
    const double values[] = {1, 1, 2};
    for (int i = 0; i < 3; ++i) {
        m().setValue(0, i, values[i]);
        m().setPointLabel(0, i, std::to_wstring(static_cast<int>(values[i])));
        // In a pie the colours go by point: the single series has three points, and slice i takes
        // colour i.
        m().setSeriesColour(i, colours[i]);
    }
    m().closeDataSet(kCloseColours);
    m().closeDataSet(kCloseValues);

    const QImage image = chart->renderToImage();
    save(image, "chart_pie");
    const PixelPoint c = chart->layout().pieCentre();
    // Half the radius on both axes puts the diagonal probes at about 0.71 of the radius from the
    // centre, still inside the pie.
    const double r = chart->layout().pieRadius() / 2;
    // Slices run clockwise from the top, and y grows downwards: slice 0 fills the upper right
    // quarter, slice 1 the lower right, slice 2 the left half.
    EXPECT_EQ(image.pixelColor(int(c.x + r), int(c.y - r)), colourOf(colours[0]));
    EXPECT_EQ(image.pixelColor(int(c.x + r), int(c.y + r)), colourOf(colours[1]));
    EXPECT_EQ(image.pixelColor(int(c.x - r), int(c.y)), colourOf(colours[2]));
    const HitResult hit = chart->hitTest(int(c.x + r), int(c.y + r));
    EXPECT_EQ(hit.kind, HitKind::DataPoint);
    EXPECT_EQ(hit.point, 1);
}

TEST_F(ChartWidgetTest, HooksRunAroundPaintingAndAnnotationsStandWhereTheyWereMoved) {
    const Colour markerColour = Colour::fromRgb(255, 160, 240);
    m().openDataSet(DataSet::Values, 1, 11);
    for (int i = 0; i <= 10; ++i)
        m().setValue(0, i, 50);
    m().closeDataSet(kCloseValues);
    m().axis(AxisId::X).setMinimum(0);
    m().axis(AxisId::X).setMaximum(10);
    m().axis(AxisId::X).setStep(1);
    const int marker = m().addAnnotation(Annotation{Annotation::Kind::Marker, {0, 0, 8, 8}, markerColour, L"", true});

    std::vector<std::string> calls;
    bool printingSeen = false;
    chart->setPrePaintHook([&] {
        calls.push_back("pre");
        // Place the marker on point 3, as a graph window places its markers before each paint.
        QPoint p;
        // A failed ASSERT leaves only this hook, not the test, and the marker then stays where it
        // was.
        ASSERT_TRUE(chart->valueToPixel(3, 50, p));
        // Half of the marker's 8 pixels is taken off each way, so that it is centred on the point
        // and covers the pixel checked later.
        m().moveAnnotation(marker, p.x() - 4, p.y() - 4);
    });
    chart->setPostPaintHook([&](QPainter& painter) {
        calls.push_back("post");
        printingSeen = chart->isPrinting();
        // The square covers offsets 2 to 7 from the plot's corner; the check at offset 4 falls
        // inside it.
        painter.fillRect(QRect(chart->plotArea().topLeft() + QPoint(2, 2), QSize(6, 6)), Qt::magenta);
    });

    const QImage image = chart->renderToImage();
    save(image, "chart_hooks");
    EXPECT_EQ(calls, (std::vector<std::string>{"pre", "post"}));
    // The flag holds only while renderToImage is painting and is down again once it returns.
    EXPECT_TRUE(printingSeen);
    EXPECT_FALSE(chart->isPrinting());
    EXPECT_EQ(image.pixelColor(pixel(3, 50)), colourOf(markerColour));
    EXPECT_EQ(image.pixelColor(chart->plotArea().topLeft() + QPoint(4, 4)), QColor(Qt::magenta));

    // Rendering at another size answers geometry for that size meanwhile, then for the widget again.
    QSize seen;
    // The plot's right edge plus the margin beyond it gives the full width, here captured in the
    // middle of painting; the height in the QSize is unused.
    chart->setPrePaintHook([&] { seen = QSize(chart->plotArea().right() + chart->plotPart(1), 0); });
    chart->setPostPaintHook({});
    chart->renderToImage(QSize(800, 200));
    EXPECT_EQ(seen.width(), 800);
    EXPECT_EQ(chart->plotArea().right() + chart->plotPart(1), 480);
}

// A pre-paint hook that moves annotations changes the model while the widget paints; that must not
// ask for yet another paint.
TEST_F(ChartWidgetTest, ChangesMadeByThePaintHooksDoNotRepaintAgain) {
    const int marker = m().addAnnotation(Annotation{});
    int prePaints = 0;
    // The count doubles as the x position, so every paint really moves the annotation and would
    // show up as an endless run of repaints if such changes asked for one.
    chart->setPrePaintHook([&] {
        ++prePaints;
        m().moveAnnotation(marker, prePaints, 10);
    });
    chart->show();
    // Several rounds let paints that are requested while painting arrive as well.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    // Showing a window may take more than one paint, so only the settled count is compared
    // afterwards.
    EXPECT_GE(prePaints, 1);
    const int settled = prePaints;
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(prePaints, settled);

    m().setMessage(2, L"changed"); // a change from outside still repaints
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    // Exactly one more: the outside change repaints once, and the hook's own change during that
    // paint adds nothing.
    EXPECT_EQ(prePaints, settled + 1);
}

TEST_F(ChartWidgetTest, DataInAnOpenSetDoNotShowUntilItCloses) {
    const Colour colour = Colour::fromRgb(255, 0, 0);
    m().setSeriesColour(0, colour);
    m().openDataSet(DataSet::Values, 1, 11);
    for (int i = 0; i <= 10; ++i)
        m().setValue(0, i, 20);
    m().closeDataSet(kCloseValues);
    m().axis(AxisId::X).setMaximum(10);
    m().axis(AxisId::X).setStep(1);

    // Reopening the set and writing 80 leaves the closed data in force, so the first picture still
    // has the line at 20; closing swaps it for the new one.
    m().openDataSet(DataSet::Values, 1, 11);
    for (int i = 0; i <= 10; ++i)
        m().setValue(0, i, 80);
    QImage image = chart->renderToImage();
    EXPECT_TRUE(colourNear(image, pixel(5, 20), colourOf(colour)));
    EXPECT_FALSE(colourNear(image, pixel(5, 80), colourOf(colour)));
    m().closeDataSet(kCloseValues);
    image = chart->renderToImage();
    EXPECT_FALSE(colourNear(image, pixel(5, 20), colourOf(colour)));
    EXPECT_TRUE(colourNear(image, pixel(5, 80), colourOf(colour)));
}

TEST_F(ChartWidgetTest, GeometryAndMouseEventsInTheWidgetsPixels) {
    m().axis(AxisId::X).setMinimum(2.4e9);
    m().axis(AxisId::X).setMaximum(2.5e9);
    m().axis(AxisId::X).setStep(1e7);
    chart->show();
    const QRect plot = chart->plotArea();
    EXPECT_EQ(chart->plotPart(0), plot.left());
    EXPECT_EQ(chart->plotPart(7), chart->height() - plot.bottom());
    EXPECT_EQ(chart->plotPart(3), -1);

    double x = 0, y = 0;
    ASSERT_TRUE(chart->pixelToValue(plot.center().x(), plot.center().y(), x, y));
    // The axis spans 1e8, so one pixel is 1e8 / width and the tolerance comes to ten pixels.
    EXPECT_NEAR(x, 2.45e9, 1e9 / plot.width());
    // Left of the plot the conversion fails and overwrites x with kInvalidValue, so the value from
    // the earlier call does not linger.
    EXPECT_FALSE(chart->pixelToValue(plot.left() - 2, plot.center().y(), x, y));
    EXPECT_EQ(x, kInvalidValue);
    EXPECT_EQ(chart->hitTest(plot.center().x(), plot.bottom() + 8).kind, HitKind::XAxis);

    QSignalSpy down(chart.get(), &ChartWidget::chartMouseDown);
    QSignalSpy up(chart.get(), &ChartWidget::chartMouseUp);
    QSignalSpy click(chart.get(), &ChartWidget::chartClicked);
    QSignalSpy right(chart.get(), &ChartWidget::chartRightClicked);
    QSignalSpy move(chart.get(), &ChartWidget::chartMouseMoved);
    const QPointF at(100, 80);
    // The events carry what Qt itself would send: a move names no button but lists those held, and
    // a release no longer lists the released one. sendEvent delivers at once, so the spies are up
    // to date when it returns.
    auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, chart->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(chart.get(), &event);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton);
    // Has to be an ASSERT, because the next lines read the first recorded signal. The count of 1
    // also shows that the right button's press raises no chartMouseDown.
    ASSERT_EQ(down.count(), 1);
    EXPECT_EQ(down.at(0).at(0).toInt(), 100);
    EXPECT_EQ(down.at(0).at(1).toInt(), 80);
    EXPECT_EQ(up.count(), 1);
    EXPECT_EQ(click.count(), 1);
    EXPECT_EQ(move.count(), 1);
    EXPECT_EQ(right.count(), 1);
}

TEST_F(ChartWidgetTest, MessageAndLineLabelTextsAreDrawn) {
    const Colour text = Colour::fromRgb(200, 0, 0);
    const Colour trigger = Colour::fromRgb(0, 0, 220);
    m().setElementColour(static_cast<int>(Element::Text), text);
    m().setMessage(2, L"No channel is monitored");
    m().openDataSet(DataSet::Lines, 1);
    m().setLine(0, ConstantLine{80, trigger, static_cast<int>(LineStyle::Dash), 0, 0, L"Trigger -20 dBm"});
    m().closeDataSet(kCloseLines);
    QImage image = chart->renderToImage();
    save(image, "chart_message");
    const QRect plot = chart->plotArea();
    // Text is smoothed: count the pixels that lean towards a colour.
    auto count = [](const QImage& img, QRect area, auto leans) {
        int n = 0;
        for (int yy = area.top(); yy <= area.bottom(); ++yy)
            for (int xx = area.left(); xx <= area.right(); ++xx)
                n += leans(img.pixelColor(xx, yy)) ? 1 : 0;
        return n;
    };
    // The margin of 60 keeps smoothed edges: the text colour mixed half with white is about (227,
    // 127, 127) and still counts, while greys and white do not.
    auto reddish = [](QColor c) { return c.red() > c.green() + 60; };
    auto bluish = [](QColor c) { return c.blue() > c.red() + 60; };
    const QRect middle(plot.left(), plot.center().y() - 10, plot.width(), 20);
    EXPECT_GT(count(image, middle, reddish), 20);
    const int lineY = pixel(0, 80).y();
    // The strip covers the rows from lineY - 16 to lineY - 3, so the blue line itself is never
    // counted, only the label above it.
    const QRect aboveLineRight(plot.center().x(), lineY - 16, plot.width() / 2, 14);
    const QRect aboveLineLeft(plot.left(), lineY - 16, plot.width() / 4, 14);
    EXPECT_GT(count(image, aboveLineRight, bluish), 20);
    // Nothing blue on the left shows that the label stands at the right end of its line.
    EXPECT_EQ(count(image, aboveLineLeft, bluish), 0);

    // Switching to this mode takes the message away, so the same strip has no reddish pixel left.
    m().applyMode(kModeData);
    image = chart->renderToImage();
    EXPECT_EQ(count(image, middle, reddish), 0);
}

} // namespace
} // namespace platform::chart
