// 2,000 interferers in the devices list (list mode, sorted by power, strongest first), every one
// updated once a second with a new power: the GUI thread's work for one second of updates, with
// the view's layout and painting, through DeviceListModel and its item model. The reference
// keeps the same rows in a QStandardItemModel under a QTreeView and re-sorts it once per second.
#include "kestrane/src/devices/DeviceListItemModel.h"
#include "kestrane/src/devices/DeviceListModel.h"
#include "kestrane/src/devices/tests/FakeDeviceSources.h"
#include "kestrane/src/settings/CDevicesViewSettings.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStandardItemModel>
#include <QTreeView>

#include <random>
#include <unordered_map>

namespace {

constexpr int kDevices = 2000;


struct Scene {
    FakeDeviceSources sources;
    std::mt19937 random{7};
    Scene() {
        for (int c = 0; c < 10; ++c) {
            sources.AddClassifier(c, L"Kind " + std::to_wstring(c), L"Category " + std::to_wstring(c), L"Group");
        }
    }
    std::unique_ptr<Interferer> Record(int i) {
        auto r = MakeInterferer(static_cast<std::uint32_t>(i + 1), i % 10, -90.0f + static_cast<float>(random() % 600) / 10.0f,
                                {1 + i % 11});
        r->hasDutyCycle = true;
        r->dutyCycle = static_cast<float>(random() % 100);
        return r;
    }
};

void BM_DevicesListOneSecondOfUpdates(benchmark::State& state) {
    Scene scene;
    CDevicesViewSettings settings;
    DeviceListModel list(scene.sources, settings);
    list.SetMode(DeviceListModel::kListMode);
    list.SetSortKeys({2, false}, {0, true});
    DeviceListItemModel model(list);
    model.SetColumns({0, 11, 2, 4, 3, 8, 6, 7, 5});
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setRootIsDecorated(false);
    view.setModel(&model);
    view.resize(1200, 800);
    view.show();
    list.BeginBulk();
    for (int i = 0; i < kDevices; ++i) list.OnDeviceRecord(scene.Record(i), 1);
    list.EndBulk();
    QApplication::processEvents();
    for (auto _ : state) {
        for (int i = 0; i < kDevices; ++i) list.OnDeviceRecord(scene.Record(i), 1);
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * kDevices);
}
BENCHMARK(BM_DevicesListOneSecondOfUpdates)->Unit(benchmark::kMillisecond);

void BM_StandardItemModelOneSecondOfUpdates(benchmark::State& state) {
    Scene scene;
    QStandardItemModel model(0, 9);
    std::unordered_map<std::uint64_t, QList<QStandardItem*>> rows;
    auto fill = [](QList<QStandardItem*>& items, const Interferer& r) {
        items[0]->setText(QStringLiteral("Kind %1").arg(r.classifierId));
        items[1]->setText(QStringLiteral("Category %1").arg(r.classifierId));
        items[2]->setData(static_cast<double>(r.transmitter.power), Qt::DisplayRole);
        items[3]->setText(QString::number(r.channels[0]));
        items[5]->setText(QString::number(static_cast<double>(r.dutyCycle), 'f', 0));
    };
    for (int i = 0; i < kDevices; ++i) {
        auto r = scene.Record(i);
        QList<QStandardItem*> items;
        for (int c = 0; c < 9; ++c) items.append(new QStandardItem);
        fill(items, *r);
        rows[r->uniqueId()] = items;
        model.appendRow(items);
    }
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setRootIsDecorated(false);
    view.setModel(&model);
    view.resize(1200, 800);
    view.show();
    model.sort(2, Qt::DescendingOrder);
    QApplication::processEvents();
    for (auto _ : state) {
        for (int i = 0; i < kDevices; ++i) {
            auto r = scene.Record(i);
            fill(rows[r->uniqueId()], *r);
        }
        model.sort(2, Qt::DescendingOrder);
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * kDevices);
}
BENCHMARK(BM_StandardItemModelOneSecondOfUpdates)->Unit(benchmark::kMillisecond);

} // namespace

// The application lives on main's stack: a static one is destroyed after the platform plugin at exit.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
