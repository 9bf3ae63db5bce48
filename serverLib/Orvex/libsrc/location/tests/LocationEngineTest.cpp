// The location engine on known geometry: the grid, placing a transmitter from the levels it gives
// at waypoints, the reading progress, waypoints moved and removed, locked devices and heat maps.

#include "serverLib/Orvex/libsrc/MapManagerCallback.h"
#include "serverLib/Orvex/libsrc/MapTypes.h"
#include "serverLib/Orvex/libsrc/location/LocSysCallbacks.h"
#include "serverLib/Orvex/libsrc/location/LocationEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr double kCell = LocationEngine::kCellMetres;

class RecordingMapCallback : public MapManagerCallback {
public:
    void ReadingProgress(int percent) override { progress.push_back(percent); }
    void ReadingComplete(bool done, bool enough) override { complete.emplace_back(done, enough); }
    std::vector<int> progress;
    std::vector<std::pair<bool, bool>> complete;
};

// Ids are the same device when their low 32 bits agree (as the manager says of devices the
// library does not hold).
class LowBitsIdentity : public LocSysCallbacks {
public:
    using LocSysCallbacks::LocSysCallbacks;
    bool IsSameDevice(uint64_t a, uint64_t b) override { return (a & 0xFFFFFFFFu) == (b & 0xFFFFFFFFu); }
};

// The level the model predicts at a point from a transmitter at another, as a sensor would hear it.
float heard(double txX, double txY, double power, double atX, double atY, int profile = 0)
{
    const double d = std::hypot(txX - atX, txY - atY);
    PathLossModel model(1, 1, kCell, *PathLossModel::profile(profile));
    return static_cast<float>(10 * std::log10(std::pow(10.0, (power - model.lossDb(d)) / 10) + PathLossModel::kNoiseFloorMw));
}

class LocationEngineTest : public ::testing::Test {
protected:
    std::unique_ptr<LocationEngine> make(double w, double h, bool metric = true, int environment = 0)
    {
        width = w;
        height = h;
        return std::make_unique<LocationEngine>(&identity, &width, &height, metric, environment);
    }
    // Readings at one waypoint (map unit) from a transmitter at (tx, ty) metres.
    void visit(LocationEngine& engine, double x, double y, uint64_t id, int templateId, double tx, double ty,
               double power, bool metric = true, int count = 3)
    {
        engine.startMapReading(x, y);
        const double f = metric ? 1 : 0.3048;
        // The engine reads at the waypoint's cell.
        const double cx = std::floor(x * f / kCell + 0.5) * kCell, cy = std::floor(y * f / kCell + 0.5) * kCell;
        for (int i = 0; i < count; ++i)
            engine.addReading(id, templateId, heard(tx, ty, power, cx, cy));
        engine.stopMapReading();
    }

    RecordingMapCallback callback;
    LowBitsIdentity identity{&callback};
    double width = 0, height = 0;
};

TEST_F(LocationEngineTest, TheGridCoversTheMapInWholeCells)
{
    struct Case {
        double w, h;
        bool metric;
        int cols, rows;
        double newW, newH;
        float cell;
    } cases[] = {
        {10, 5, true, 12, 7, 10.0584, 5.4864, 0.9144f},
        {30, 30, false, 11, 11, 30, 30, 3.0f},
        {10.5, 2, true, 13, 4, 10.9728, 2.7432, 0.9144f},
        {31, 1, false, 12, 2, 33, 3, 3.0f},
    };
    for (const Case& c : cases) {
        auto engine = make(c.w, c.h, c.metric);
        int cols = 0, rows = 0;
        float cell = 0;
        engine->getGridSize(&cols, &rows, &cell);
        EXPECT_EQ(cols, c.cols) << c.w;
        EXPECT_EQ(rows, c.rows) << c.h;
        EXPECT_NEAR(width, c.newW, 1e-9) << c.w;
        EXPECT_NEAR(height, c.newH, 1e-9) << c.h;
        EXPECT_FLOAT_EQ(cell, c.cell);
    }
}

// A transmitter at a known cell is heard from waypoints around it: with three waypoints it is not
// listed, with four it is, in its cell and with its power within 0.5 dB.
TEST_F(LocationEngineTest, ReadingsAtFourWaypointsPlaceAKnownTransmitter)
{
    struct Case {
        bool metric;
        int templateId;
        double power;
    } cases[] = {{true, 5, 12.5}, {false, 5, 3.0}, {true, 18, -17.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "metric " << c.metric << " template " << c.templateId);
        const double unit = c.metric ? 1 : 3.2808;
        auto engine = make(20 * unit, 15 * unit, c.metric);
        const double tx = 12 * kCell, ty = 9 * kCell;
        const uint64_t id = 0x0000000500000042ULL;
        const double waypoints[4][2] = {{1, 1}, {18, 2}, {3, 13}, {16, 14}};
        for (int i = 0; i < 3; ++i)
            visit(*engine, waypoints[i][0] * unit, waypoints[i][1] * unit, id, c.templateId, tx, ty, c.power,
                  c.metric);
        LocatedDevice found[2];
        EXPECT_EQ(engine->countLocatedDevices(false), 0);
        EXPECT_EQ(engine->getLocatedDevices(found, 2, false), 0) << "three waypoints are not enough";
        visit(*engine, waypoints[3][0] * unit, waypoints[3][1] * unit, id, c.templateId, tx, ty, c.power, c.metric);
        EXPECT_EQ(engine->countLocatedDevices(false), 1);
        ASSERT_EQ(engine->getLocatedDevices(found, 2, false), 1);
        EXPECT_EQ(found[0].deviceId, id);
        EXPECT_FALSE(found[0].locked);
        EXPECT_NEAR(found[0].x, tx * (c.metric ? 1 : 3.2808), 1e-6);
        EXPECT_NEAR(found[0].y, ty * (c.metric ? 1 : 3.2808), 1e-6);
        EXPECT_NEAR(found[0].power, c.power, 0.5);
        EXPECT_EQ(engine->getLocatedDevices(found, 0, false), 0);
    }
}

TEST_F(LocationEngineTest, PowersAreSearchedDownToTheTemplatesFloor)
{
    auto engine = make(10, 10);
    engine->startMapReading(1, 1);
    for (int tid : {18, 23, 5, 0})
        engine->addReading(static_cast<uint64_t>(tid + 1), tid, -50);
    for (auto [tid, floor] : std::vector<std::pair<int, double>>{{18, -20}, {23, -20}, {5, -10}, {0, -10}}) {
        const TrackedDevice* d = engine->device(static_cast<uint64_t>(tid + 1));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->minPower, floor) << tid;
        EXPECT_EQ(d->maxPower, 30);
    }
}

// The best-sampled device at the waypoint drives the progress: 10 to 90, then completion from its
// tenth reading on, each time it sets a new maximum; a reading outside a waypoint is refused.
TEST_F(LocationEngineTest, ProgressThenCompletionAtTheTenthReading)
{
    auto engine = make(10, 10);
    EXPECT_FALSE(engine->addReading(1, 5, -60)) << "no waypoint open";
    for (int w = 0; w < 3; ++w)
        visit(*engine, 1 + 2 * w, 1, 1, 5, 5, 5, 0, true, 1);
    callback.progress.clear();
    engine->startMapReading(8, 8);
    std::vector<bool> results;
    for (int i = 0; i < 11; ++i) {
        results.push_back(engine->addReading(1, 5, -60));
        engine->addReading(2, 5, -70); // never ahead: tells nothing
    }
    EXPECT_EQ(callback.progress, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90}));
    EXPECT_EQ(callback.complete, (std::vector<std::pair<bool, bool>>{{false, true}, {false, true}}));
    EXPECT_EQ(results, (std::vector<bool>{true, true, true, true, true, true, true, true, true, false, false}));
    engine->stopMapReading();
    // The averaged reading of that visit is one stored reading.
    EXPECT_EQ(engine->device(1)->storedReadings.size(), 4u);
    EXPECT_EQ(engine->device(2)->storedReadings.size(), 1u);
    EXPECT_FLOAT_EQ(engine->device(2)->storedReadings.begin()->second.level, -70.0f);
}

TEST_F(LocationEngineTest, WaypointsAreRemovedAndMoved)
{
    auto engine = make(10, 10);
    visit(*engine, 1, 1, 1, 5, 5, 5, 0);
    visit(*engine, 1, 1, 2, 5, 5, 5, 0);
    visit(*engine, 4, 4, 1, 5, 5, 5, 0);
    EXPECT_EQ(engine->removeWaypoint(7, 7), 0) << "no reading there";
    EXPECT_EQ(engine->device(1)->storedReadings.size(), 2u);
    EXPECT_EQ(engine->removeWaypoint(1.1, 0.9), 2) << "snapped to the same cell; both devices";
    EXPECT_EQ(engine->device(1)->storedReadings.size(), 1u);
    EXPECT_TRUE(engine->device(2)->storedReadings.empty());

    EXPECT_FALSE(engine->moveWaypoint(9, 9, 0, 2, 2, 0));
    EXPECT_TRUE(engine->moveWaypoint(4, 4, 0, 8, 2, 0));
    const auto& stored = engine->device(1)->storedReadings;
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.begin()->first, engine->cellOf(8, 2));
    EXPECT_NEAR(stored.begin()->second.location.x, 9 * kCell, 1e-9);
    EXPECT_NEAR(stored.begin()->second.location.y, 2 * kCell, 1e-9);
}

// A virtual access point is locked with its power: it is listed only with locked devices, its
// coverage map peaks at its cell, and it has no likelihood map. Unlocking and removing change only
// what they name.
TEST_F(LocationEngineTest, LockedDevicesAndHeatMaps)
{
    auto engine = make(10, 5);
    VirtualAP ap;
    ap.mac[0] = 0x11;
    ap.mac[5] = 0x66;
    ap.x = 3;
    ap.y = 2;
    ap.txPower = 15;
    engine->addVirtualAP(ap);
    EXPECT_EQ(engine->countLocatedDevices(false), 0);
    EXPECT_EQ(engine->countLocatedDevices(true), 1);
    LocatedDevice found;
    ASSERT_EQ(engine->getLocatedDevices(&found, 1, true), 1);
    EXPECT_EQ(found.deviceId, ap.deviceId());
    EXPECT_TRUE(found.locked);
    EXPECT_DOUBLE_EQ(found.power, 15);
    EXPECT_NEAR(found.x, 3 * kCell, 1e-9);

    uint64_t id = ap.deviceId();
    HeatMapParam coverage(MapApi::Coverage);
    coverage.deviceCount = 1;
    coverage.deviceIds = &id;
    std::unique_ptr<float[]> map = engine->getHeatMap(coverage);
    ASSERT_NE(map, nullptr);
    const int at = engine->cellOf(3 * kCell, 2 * kCell);
    EXPECT_NEAR(map[at], 15.0, 1e-3);
    EXPECT_LT(map[0], map[at]);
    HeatMapParam likelihood(MapApi::Likelihood);
    likelihood.deviceCount = 1;
    likelihood.deviceIds = &id;
    EXPECT_EQ(engine->getHeatMap(likelihood), nullptr) << "a locked device has no likelihood";

    // A device heard at one waypoint has no coverage until it can be located, but a likelihood map
    // (100 at its best cell, 0 at the worst), whose search then places it.
    visit(*engine, 1, 1, 7, 5, 8, 4, 10, true, 1);
    uint64_t heardId = 7;
    coverage.deviceIds = &heardId;
    EXPECT_EQ(engine->getHeatMap(coverage), nullptr);
    likelihood.deviceIds = &heardId;
    map = engine->getHeatMap(likelihood);
    ASSERT_NE(map, nullptr);
    float top = map[0], bottom = map[0];
    for (int i = 0; i < 12 * 7; ++i)
        top = std::max(top, map[i]), bottom = std::min(bottom, map[i]);
    EXPECT_FLOAT_EQ(top, 100.0f);
    EXPECT_FLOAT_EQ(bottom, 0.0f);
    EXPECT_NE(engine->getHeatMap(coverage), nullptr) << "the fresh result is its location";

    uint64_t unknown = 99;
    HeatMapParam invalid[] = {HeatMapParam(MapApi::Likelihood), HeatMapParam(MapApi::NotOffered),
                              HeatMapParam(MapApi::Combined)};
    invalid[1].deviceCount = invalid[2].deviceCount = 1;
    invalid[1].deviceIds = invalid[2].deviceIds = &heardId;
    for (const HeatMapParam& p : invalid)
        EXPECT_EQ(engine->getHeatMap(p), nullptr) << p.type;
    likelihood.deviceIds = &unknown;
    EXPECT_EQ(engine->getHeatMap(likelihood), nullptr);

    engine->unlockDevice(heardId); // not locked: nothing
    EXPECT_EQ(engine->device(heardId)->storedReadings.size(), 1u);
    engine->unlockDevice(id | 0xFFFF000000000000ULL); // the same device by the identity
    EXPECT_EQ(engine->countLocatedDevices(true), 0);
    engine->removeDevice(12345);
    engine->removeDevice(heardId);
    EXPECT_EQ(engine->device(heardId), nullptr);
}

// Environments 2 and 3 have no model: readings are kept, nothing is located or mapped, and setting
// a profile that exists makes the same readings place the device.
TEST_F(LocationEngineTest, WithoutAModelNothingIsLocatedUntilAProfileIsSet)
{
    auto engine = make(20, 15, true, 2);
    EXPECT_EQ(engine->getEnvironment(), -1);
    const double tx = 12 * kCell, ty = 9 * kCell;
    for (auto [x, y] : std::vector<std::pair<double, double>>{{1, 1}, {18, 2}, {3, 13}, {16, 14}})
        visit(*engine, x, y, 9, 5, tx, ty, 12.5);
    LocatedDevice found;
    EXPECT_EQ(engine->getLocatedDevices(&found, 1, false), 0);
    uint64_t id = 9;
    HeatMapParam likelihood(MapApi::Likelihood);
    likelihood.deviceCount = 1;
    likelihood.deviceIds = &id;
    EXPECT_EQ(engine->getHeatMap(likelihood), nullptr);
    EXPECT_FALSE(engine->setEnvironment(3));
    EXPECT_TRUE(engine->setEnvironment(0));
    EXPECT_TRUE(engine->setEnvironment(0));
    EXPECT_EQ(engine->getEnvironment(), 0);
    ASSERT_EQ(engine->getLocatedDevices(&found, 1, false), 1);
    EXPECT_NEAR(found.x, tx, 1e-6);
    EXPECT_NEAR(found.power, 12.5, 0.5);
}

} // namespace
