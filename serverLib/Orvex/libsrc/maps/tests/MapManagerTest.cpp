// The map manager over an instance on the scripted sensor: creation, waypoints that open and
// close the interferer stream's fast updates, readings from the streams placing a device,
// virtual access points, locked devices and heat-map requests.

#include "serverLib/Orvex/libsrc/Interferer.h"
#include "serverLib/Orvex/libsrc/MapManagerCallback.h"
#include "serverLib/Orvex/libsrc/MapManagerObject.h"
#include "serverLib/Orvex/libsrc/location/LocationEngine.h"
#include "serverLib/Orvex/libsrc/maps/MapManagerObjectImpl.h"
#include "serverLib/Orvex/libsrc/streams/devices/DeviceStreams.h"
#include "serverLib/Orvex/libsrc/streams/devices/InterfererRequestImpl.h"
#include "serverLib/Orvex/libsrc/streams/devices/tests/DeviceFixture.h"
#include "serverLib/Orvex/libsrc/streams/finder/FastRssRequestImpl.h"
#include "serverLib/Qeb/records/FastRssEventData.h"
#include "serverLib/testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The placement test puts its transmitter on multiples of this grid step, so that the located
// position can be compared to within 1e-6.
constexpr double kCell = LocationEngine::kCellMetres;

// Progress and completion calls are dropped because the tests read results from the manager
// itself. An object is still needed, since creation without a callback is refused.
class QuietMapCallback : public MapManagerCallback {
public:
    void ReadingProgress(int) override {}
    void ReadingComplete(bool, bool) override {}
};

// Gives a manager back through Release rather than delete, also when a failed ASSERT leaves the
// test early.
struct ManagerRelease {
    void operator()(MapManagerObject* m) const
    {
        if (m)
            m->Release();
    }
};
using Manager = std::unique_ptr<MapManagerObject, ManagerRelease>;

class MapManagerTest : public DeviceFixture {
protected:
    // An interferer as a sensor older than the fast RSS stream sends it: its level per transmitter.
    static std::shared_ptr<InterfererEventData> older(std::shared_ptr<InterfererEventData> e)
    {
        // Copies the event's txPower as it stands now, so the caller must set the level before
        // calling. The event is changed in place and the same pointer comes back.
        qeb::TxData tx;
        tx.hasPower = 1;
        tx.power = e->txPower;
        e->txList.push_back(tx);
        return e;
    }
    // The arguments go into the fixture's params, whose address creation receives, so a test can
    // read back what creation wrote there. A second call overwrites them.
    Manager make(double w, double h, bool metric = true, int environment = 0)
    {
        params.width = w;
        params.height = h;
        params.metric = metric;
        params.environment = environment;
        return Manager(impl->createMapManager(&params, &callback));
    }
    // The cast is unchecked: m must hold a manager from createMapManager that has not been
    // released.
    MapManagerObjectImpl& of(const Manager& m) { return *static_cast<MapManagerObjectImpl*>(m.get()); }

    QuietMapCallback callback;
    MapManagerParams params;
};

TEST_F(MapManagerTest, CreationRefusesWhatTheMapCannotBe)
{
    startMonitoring(false);
    // Each row breaks one rule: too narrow, too low, an environment past either end, or no
    // callback.
    struct Case {
        double w, h;
        int environment;
        bool withCallback;
    } refused[] = {{1, 10, 0, true}, {10, 1, 0, true}, {10, 10, 4, true}, {10, 10, -1, true}, {10, 10, 0, false}};
    for (const Case& c : refused) {
        MapManagerParams p;
        p.width = c.w;
        p.height = c.h;
        p.metric = true;
        p.environment = c.environment;
        EXPECT_EQ(impl->createMapManager(&p, c.withCallback ? &callback : nullptr), nullptr) << c.w << " " << c.h;
    }
    // Sizes grow to whole grid steps and the width is written back to params: 10.5 becomes
    // 10.9728, which is 12 steps of 0.9144, and the 13 columns are points 0 to 12. A height of 5
    // is 5.47 steps, so it takes 6 steps and 7 rows.
    Manager m = make(10.5, 5);
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(params.width, 10.9728, 1e-9);
    int cols = 0, rows = 0;
    float cell = 0;
    EXPECT_TRUE(m->GetGridSize(&cols, &rows, &cell));
    EXPECT_EQ(cols, 13);
    EXPECT_EQ(rows, 7);
    EXPECT_EQ(m->GetEnvironment(), 0);
    EXPECT_FALSE(m->SetEnvironment(4));
    EXPECT_FALSE(m->SetEnvironment(2)) << "no such profile";
    // Creation is more lenient than SetEnvironment: it succeeds without a profile for the
    // environment, and the lack shows as -1 from GetEnvironment.
    Manager modelless = make(10, 10, true, 3);
    ASSERT_NE(modelless, nullptr) << "environments 2 and 3 are accepted";
    EXPECT_EQ(modelless->GetEnvironment(), -1);
}

// Waypoints take the interferer stream's updates while open (a sensor older than the fast RSS
// stream): readings reach the engine only then.
TEST_F(MapManagerTest, WaypointsTakeReadingsWhileOpen)
{
    // A fresh instance that has not started monitoring has no stream to feed a waypoint, so adding
    // one returns 0.
    impl = std::make_unique<OrvexImpl>(console, nullptr, false);
    Manager early = make(10, 10);
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(early->AddWaypointLocation({1, 1}), 0) << "no interferer stream yet";
    early.reset();

    startMonitoring(false);
    fake().setNsiVersion(0x01010000);
    Manager m = make(10, 10);
    EXPECT_FALSE(m->StopMapReading()) << "nothing open";
    // Waypoints are numbered from 1, which leaves 0 free to mean refusal.
    EXPECT_EQ(m->AddWaypointLocation({1, 1}), 1);
    deliver(older(interferer(1, 0x11, 1, 1000, {1})));
    EXPECT_EQ(m->AddWaypointLocation({5, 5}), 2) << "closes the first itself";
    deliver(older(interferer(3, 0x11, 1, 1001, {1})));
    EXPECT_TRUE(m->StopMapReading());
    deliver(older(interferer(3, 0x11, 1, 1002, {1}))); // no waypoint open: dropped
    const std::vector<Interferer> up = [&] {
        std::vector<Interferer> v(4);
        // The vector offers room for four and is then cut to the count returned, so its size is
        // the number of active interferers.
        v.resize(static_cast<size_t>(impl->deviceStreams().interferers()->copyActiveInterferers(v.data(), 4)));
        return v;
    }();
    ASSERT_EQ(up.size(), 1u);
    const TrackedDevice* d = of(m).engine()->device(up[0].uniqueId());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->templateId, 1);
    // Three levels were delivered, at 1000, 1001 and 1002. The last came after StopMapReading, so
    // two are stored.
    EXPECT_EQ(d->storedReadings.size(), 2u) << "one per waypoint";
    // Being known to the engine is not being located: these two readings leave the device without
    // a position.
    EXPECT_EQ(m->GetLocatedDeviceCount(), 0);
}

// Four waypoints around a transmitter whose level the interferer stream reports as the model
// predicts it: the manager lists it in its cell.
TEST_F(MapManagerTest, InterfererReadingsAtFourWaypointsPlaceTheDevice)
{
    startMonitoring(false);
    fake().setNsiVersion(0x01010000);  // readings from the interferer stream
    Manager m = make(20, 15);
    // Both coordinates lie on grid points, about 10.97 and 8.23 metres, inside the 20 by 15 map,
    // so the right cell matches the transmitter exactly.
    const double tx = 12 * kCell, ty = 9 * kCell;
    // Profile 0 goes with environment 0, which make passes by default. With another profile the
    // levels built below would not follow the losses the engine expects.
    PathLossModel model(1, 1, kCell, *PathLossModel::profile(0));
    int time = 1000;
    for (auto [x, y] : std::vector<std::pair<double, double>>{{1, 1}, {18, 2}, {3, 13}, {16, 14}}) {
        ASSERT_GT(m->AddWaypointLocation({x, y}), 0);
        // The loss is measured from the grid point nearest the waypoint, not from the raw
        // coordinates: 18 / 0.9144 is 19.69, which rounds to point 20 at 18.288 metres.
        const double cx = std::floor(x / kCell + 0.5) * kCell, cy = std::floor(y / kCell + 0.5) * kCell;
        const double loss = model.lossDb(std::hypot(tx - cx, ty - cy));
        // The first event brings the device in with 1; the later ones update the same device with
        // 3.
        auto e = interferer(time == 1000 ? 1 : 3, 0x21, 1, time, {1});
        // Powers add in milliwatts, not in decibels. With a loss of 60 dB, for example, a 10 dBm
        // transmitter arrives at -50 dBm, or 0.00001 mW; the noise floor is added and the sum is
        // turned back into dBm.
        e->txPower = static_cast<float>(10 * std::log10(std::pow(10.0, (10 - loss) / 10) + PathLossModel::kNoiseFloorMw));
        deliver(older(e));
        ++time;
    }
    EXPECT_EQ(m->GetLocatedDeviceCount(), 1) << "closes the last waypoint first";
    LocatedDevice found;
    ASSERT_EQ(m->GetLocatedDevices(&found, 1), 1);
    EXPECT_NEAR(found.x, tx, 1e-6);
    EXPECT_NEAR(found.y, ty, 1e-6);
    // The position is a grid point and can match exactly, but the power is an estimate and gets
    // half a decibel of tolerance.
    EXPECT_NEAR(found.power, 10, 0.5);
    EXPECT_EQ(m->GetDeviceCount(), 1);
    uint64_t ids[5] = {};
    ASSERT_EQ(m->GetDeviceIds(ids, 5), 1);
    EXPECT_EQ(ids[0], found.deviceId);
}

// A sensor new enough for the fast signal-level stream that refuses it: the caller hears of the
// refusal and the waypoint takes the interferer stream's fast updates instead.
TEST_F(MapManagerTest, ARefusedFastRssStreamFallsBackToInterfererUpdates)
{
    startMonitoring(false);
    fake().setNsiVersion(0x01020100);
    // The refusal has to be scripted before the waypoint is added, because adding it is what asks
    // for the stream.
    fake().refuseStreams(qeb::REQ_FAST_RSS);
    Manager m = make(10, 10);
    // Counted first, so that the message checked below must come from adding the waypoint and not
    // from starting the sensor.
    const size_t before = console->count();
    ASSERT_EQ(m->AddWaypointLocation({1, 1}), 1);
    const auto seen = console->seen();
    ASSERT_GT(seen.size(), before);
    EXPECT_EQ(seen.back().status, 2);
    EXPECT_EQ(seen.back().msg, L"Fast signal-level stream refused by the sensor");
    deliver(older(interferer(1, 0x11, 1, 1000, {1})));
    // The networks' levels the refused stream would have carried come with their own updates.
    ASSERT_NE(impl->deviceStreams().networks(), nullptr);
    deliver(network(1, 0x06, 6, 2437, -58.0f, 1000));
    EXPECT_TRUE(m->StopMapReading());
    deliver(older(interferer(3, 0x11, 1, 1001, {1}))); // closed again: dropped
    // Sent after the waypoint closed, with a different level, so that the stored -58 below proves
    // this -50 was dropped.
    deliver(network(3, 0x06, 6, 2437, -50.0f, 1001));
    EXPECT_EQ(m->GetDeviceCount(), 2) << "the readings came through the interferer and network streams";
    uint64_t ids[4] = {};
    ASSERT_EQ(m->GetDeviceIds(ids, 4), 2);
    // Without this flag the checks inside the loop would be skipped unnoticed if no network
    // device, template 0, were among the ids.
    bool networkRead = false;
    for (uint64_t id : ids) {
        const TrackedDevice* t = of(m).engine()->device(id);
        if (t && t->templateId == 0) {
            networkRead = true;
            ASSERT_EQ(t->storedReadings.size(), 1u);
            EXPECT_FLOAT_EQ(t->storedReadings.begin()->second.level, -58.0f);
        }
    }
    EXPECT_TRUE(networkRead);
    std::vector<Interferer> up(2);
    up.resize(static_cast<size_t>(impl->deviceStreams().interferers()->copyActiveInterferers(up.data(), 2)));
    ASSERT_EQ(up.size(), 1u);
    const TrackedDevice* d = of(m).engine()->device(up[0].uniqueId());
    ASSERT_NE(d, nullptr);
    // The update at 1001 came after the waypoint closed, so the one at 1000 is the single stored
    // reading.
    EXPECT_EQ(d->storedReadings.size(), 1u);

    // Where neither stream can be had, the waypoint is refused.
    impl->stopSensor();
    EXPECT_EQ(m->AddWaypointLocation({2, 2}), 0);
}

TEST_F(MapManagerTest, AFastRssReadingOfAnUnknownDeviceUsesTheDefaults)
{
    startMonitoring(false);
    Manager m = make(10, 10);
    // The capture must exist before the notify that logs the failed lookup.
    LogCapture log("bv.maps");
    MapManagerObjectImpl::MapRssStream rss(&of(m));
    FastRssEventData record;
    FastRssRequestImpl::Sample sample{0x77, -61.0f};
    // Filled by hand in the order CallbackList::announce uses: data and payload first, then
    // notify. The pointer refers to the local sample, which has to live through both notify calls.
    rss.data = &sample;
    rss.payload = std::make_shared<FastRssEventData>(record);
    rss.notify(); // no waypoint open: nothing
    EXPECT_EQ(of(m).engine()->device(0x77), nullptr);
    ASSERT_EQ(m->AddWaypointLocation({1, 1}), 1);
    rss.notify();
    const TrackedDevice* d = of(m).engine()->device(0x77);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->templateId, 1);
    // The waypoint is still open, so the level sits in currentReadings; the tests that close their
    // waypoint find it in storedReadings.
    ASSERT_EQ(d->currentReadings.size(), 1u);
    EXPECT_FLOAT_EQ(d->currentReadings.front().level, -61.0f);
    EXPECT_TRUE(log.contains("GetTemplateIDFrequencyMHz() lookup failed on 0x00000000000077"));
}

TEST_F(MapManagerTest, VirtualAccessPointsAndLockedDevices)
{
    startMonitoring(false);
    Manager m = make(10, 10);
    VirtualAP ap;
    ap.mac[0] = 0xAA;
    ap.mac[5] = 0x01;
    ap.x = 2;
    m->AddVirtualAP(ap);
    ap.x = 4;
    ap.txPower = 20;
    m->AddVirtualAP(ap);
    VirtualAP other;
    other.mac[0] = 0xBB;
    m->AddVirtualAP(other);
    ASSERT_EQ(m->GetVirtualAPCount(), 2);
    VirtualAP listed[3];
    // The return value is the number of entries written, limited by the capacity given: room for
    // three yields two here, and room for one yields one below.
    ASSERT_EQ(m->GetVirtualAPs(listed, 3), 2u);
    EXPECT_EQ(listed[0].mac[0], 0xAA);
    EXPECT_EQ(listed[0].x, 4) << "the second of the same MAC replaced the first";
    EXPECT_EQ(listed[1].mac[0], 0xBB);
    EXPECT_EQ(m->GetVirtualAPs(listed, 1), 1u);
    // A virtual access point is also a device in the engine, with its transmit power as the known
    // power. Removing the access point takes that device away again.
    const TrackedDevice* placed = of(m).engine()->device(ap.deviceId());
    ASSERT_NE(placed, nullptr);
    EXPECT_DOUBLE_EQ(placed->knownPower, 20);
    m->RemoveVirtualAP(0x01000000'00AAULL); // MAC bytes AA 00 00 00 00 01, lowest first
    EXPECT_EQ(m->GetVirtualAPCount(), 1);
    EXPECT_EQ(of(m).engine()->device(ap.deviceId()), nullptr);
    m->RemoveAllVirtualAPs();
    EXPECT_EQ(m->GetVirtualAPCount(), 0);

    // Network ids (not interferer ids) the library does not hold: the same device when their
    // low 32 bits agree.
    const uint64_t net = 0x0200000000000042ULL;
    m->LockDevice(net, {3, 3});
    // This id adds a high bit but keeps 0x42 in its low 32 bits, so it matches the first. The list
    // takes the newer id, while the engine still finds the locked device under the older one.
    m->LockDevice(net | 0x0100000000000000ULL, {6, 6});
    int count = 0;
    const uint64_t* locked = m->GetLockedDevices(&count);
    ASSERT_EQ(count, 1) << "locking the same device again keeps one entry";
    EXPECT_EQ(locked[0], net | 0x0100000000000000ULL);
    EXPECT_TRUE(of(m).engine()->device(net)->locked());
    EXPECT_FALSE(m->IsSameDevice(net, 0x11)) << "a network is never an interferer";
    // Unlocking an id that is not locked changes nothing: the list keeps its address and its one
    // entry.
    m->UnlockDevice(0x99);
    EXPECT_EQ(m->GetLockedDevices(&count), locked);
    EXPECT_EQ(count, 1);
    m->UnlockAllDevices();
    // An empty list is reported as a null pointer with count 0, so callers must check before
    // reading it.
    EXPECT_EQ(m->GetLockedDevices(&count), nullptr);
    EXPECT_EQ(count, 0);
    // Unlocking clears the lock but leaves the device in the engine; the lookup result is used
    // here without a null check.
    EXPECT_FALSE(of(m).engine()->device(net)->locked());
}

TEST_F(MapManagerTest, HeatMapRequestsAreChecked)
{
    startMonitoring(false);
    Manager m = make(10, 10);
    VirtualAP ap;
    ap.mac[0] = 0x5;
    m->AddVirtualAP(ap);
    // Two entries keep a count of 2 within the array, and both name a known device, so a refusal
    // comes from the count and not from an unknown id.
    uint64_t ids[2] = {ap.deviceId(), ap.deviceId()};
    int other = 1;
    struct Case {
        MapApi::HeatMapType type;
        int count;
        bool others;
        bool answered;
    } cases[] = {
        {MapApi::Coverage, 1, false, true},    {MapApi::Coverage, 2, false, false}, {MapApi::Likelihood, 2, false, false},
        {MapApi::Coverage, 0, false, false},   {MapApi::NotOffered, 1, false, false},
        {MapApi::Combined, 1, true, false},    {MapApi::Combined, 1, false, false},
        {static_cast<MapApi::HeatMapType>(-1), 1, false, false}, {static_cast<MapApi::HeatMapType>(4), 1, false, false},
    };
    for (const Case& c : cases) {
        HeatMapParam p(c.type);
        p.deviceCount = c.count;
        p.deviceIds = ids;
        if (c.others) {
            p.otherCount = 1;
            p.otherList = &other;
        }
        // The caller owns the returned array and frees it with delete[]; a refused request gives
        // null.
        std::unique_ptr<float[]> map(m->GetHeatMap(p));
        EXPECT_EQ(map != nullptr, c.answered) << c.type << " " << c.count;
    }
}

} // namespace
