// Repainting a property grid of 200 items, as a control panel fills the docked bar, against Qt's own
// item view showing the same rows, and against filling the frame alone.
#include "platform/propgrid/PropertyGrid.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTreeWidget>

#include <memory>
#include <string>

using platform::propgrid::PropertyGrid;
using platform::propgrid::PropertyGridItem;

namespace {

constexpr int kWidth = 360;
constexpr int kHeight = 700;
constexpr int kCategories = 20;
constexpr int kPerCategory = 10; // 200 items

// An item whose value area is covered by a check box, as the dialog items of the console are.
class CheckItem : public PropertyGridItem {
public:
    explicit CheckItem(std::wstring caption) : PropertyGridItem(std::move(caption)) { SetFlags(0); }
    // The box is a child of the grid view, so Qt may delete it before the item goes. QPointer is
    // then null and the delete does nothing; otherwise the item removes its own box.
    ~CheckItem() override { delete box_.data(); }
    bool OnDrawItemValue(QPainter&, const QRect&) override { return true; }
    // A null rectangle means that the item has no place on view: the box is hidden but kept, so
    // that scrolling back needs no new widget.
    void OnPlaceValue(const QRect* rect) override {
        if (!rect) {
            if (box_) box_->hide();
            return;
        }
        // Made at the first placement, so an item that has not yet been placed costs no widget.
        if (!box_) box_ = new QCheckBox(QStringLiteral("Enabled"), GetGridView());
        box_->setGeometry(*rect);
        box_->show();
    }
    // Null until OnPlaceValue() has been given a rectangle for the first time.
    QWidget* GetValueWidget() override { return box_; }

private:
    QPointer<QCheckBox> box_;
};

std::wstring ValueText(int i) {
    return std::to_wstring(2400 + i) + L".000 MHz";
}

// Builds the grid and brings it to a settled state before any timing. Items run from 0 to 199
// across the categories, while category captions count from 1.
std::unique_ptr<PropertyGrid> MakeGrid(bool withWidgets) {
    auto grid = std::make_unique<PropertyGrid>();
    grid->resize(kWidth, kHeight);
    grid->SetRowHeight(23);
    grid->SetDividerPos(0.35);
    for (int c = 0; c < kCategories; ++c) {
        PropertyGridItem* category = grid->AddCategory(L"Category " + std::to_wstring(c + 1));
        for (int i = 0; i < kPerCategory; ++i) {
            const int n = c * kPerCategory + i;
            // With widgets, the items at i = 4 and i = 9 become check boxes, two per category and
            // 40 in all. For example, c = 1 and i = 4 gives "Switch 14".
            if (withWidgets && i % 5 == 4) {
                category->AddChildItem(std::make_unique<CheckItem>(L"Switch " + std::to_wstring(n)));
            } else {
                auto* item = category->AddChildItem(std::make_unique<PropertyGridItem>(L"Setting " + std::to_wstring(n), ValueText(n)));
                // True only for i = 6, so one item per category is read-only. That position is not
                // a check box, so both kinds of grid have the same 20.
                if (i % 7 == 6) item->SetReadOnly(true);
            }
        }
    }
    grid->show();
    // Selects the second item of the first category, so the repaint includes a selected row.
    // Layout and pending events are then dealt with here rather than in the first timed iteration.
    grid->SelectItem(grid->GetCategories()[0]->GetChildren()[1].get());
    grid->UpdateLayout();
    QApplication::processEvents();
    return grid;
}

std::unique_ptr<QTreeWidget> MakeTree() {
    auto tree = std::make_unique<QTreeWidget>();
    tree->resize(kWidth, kHeight);
    tree->setColumnCount(2);
    tree->header()->hide();
    // Lets the view take one row's height for all instead of measuring each. The height itself is
    // left to the style, so the number of rows on view can differ from the grid's.
    tree->setUniformRowHeights(true);
    for (int c = 0; c < kCategories; ++c) {
        // Plain new is enough here: the category takes over its children and the tree takes over
        // the category.
        auto* category = new QTreeWidgetItem({QStringLiteral("Category %1").arg(c + 1)});
        for (int i = 0; i < kPerCategory; ++i) {
            const int n = c * kPerCategory + i;
            category->addChild(new QTreeWidgetItem({QStringLiteral("Setting %1").arg(n), QString::fromStdWString(ValueText(n))}));
        }
        tree->addTopLevelItem(category);
    }
    // Must follow the adding of the items, as it expands those the tree holds at that moment.
    tree->expandAll();
    tree->show();
    QApplication::processEvents();
    return tree;
}

// A full repaint of what the grid shows (its rows and the widgets over them), into an image.
void RepaintGrid(benchmark::State& state, bool withWidgets) {
    auto grid = MakeGrid(withWidgets);
    // Sized to the viewport, so the frame around it and any scroll bars are not part of the
    // measurement.
    QImage frame(grid->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        grid->viewport()->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    // An estimate from the widget's full height, not the viewport's: at a row height of 23, 700 /
    // 23 gives 30 whole rows.
    state.counters["rows_shown"] = static_cast<double>(kHeight / grid->GetRowHeight());
}

void BM_GridFullRepaint(benchmark::State& state) {
    RepaintGrid(state, false);
}
BENCHMARK(BM_GridFullRepaint)->Unit(benchmark::kMicrosecond);

void BM_GridWithEditorsFullRepaint(benchmark::State& state) {
    RepaintGrid(state, true);
}
BENCHMARK(BM_GridWithEditorsFullRepaint)->Unit(benchmark::kMicrosecond);

// Scrolling by a page (editors placed anew) and repainting, down and up through the whole grid.
void BM_GridScrollPageAndRepaint(benchmark::State& state) {
    auto grid = MakeGrid(true);
    QImage frame(grid->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = grid->verticalScrollBar();
    int direction = 1;
    for (auto _ : state) {
        int next = bar->value() + direction * bar->pageStep();
        // Turns round when a full page would pass either end. With a page of 400 and a maximum of
        // 1000 the positions go 0, 400, 800, 400, 0, 400, so the last part page is not visited.
        if (next > bar->maximum() || next < 0) {
            direction = -direction;
            next = bar->value() + direction * bar->pageStep();
        }
        // Qt limits the value to the bar's range, which covers a range too short for a page in
        // either direction.
        bar->setValue(next);
        grid->viewport()->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_GridScrollPageAndRepaint)->Unit(benchmark::kMicrosecond);

// Reference: Qt's item view with the same rows and texts.
void BM_ReferenceTreeWidgetFullRepaint(benchmark::State& state) {
    auto tree = MakeTree();
    QImage frame(tree->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        tree->viewport()->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_ReferenceTreeWidgetFullRepaint)->Unit(benchmark::kMicrosecond);

// Reference: filling the frame alone, the floor of any repaint.
void BM_ReferenceFrameFill(benchmark::State& state) {
    // Uses the widget's full size, so it fills at least as many pixels as a viewport repaint
    // covers.
    QImage frame(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&frame);
        p.fillRect(frame.rect(), Qt::white);
        // Ends painting before the pixels are handed to DoNotOptimize().
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_ReferenceFrameFill)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must exist before the benchmarks run, since they create widgets.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
