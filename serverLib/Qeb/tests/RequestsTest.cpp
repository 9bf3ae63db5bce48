/*
 * Checks the request objects a client fills in before asking for a stream: the kind each class
 * reports, the values its constructor leaves behind, and that copying or assigning keeps the
 * fields. The request classes are used through thin derived classes whose callbacks do nothing,
 * because only the stored values matter here. Nothing is sent, and no session is opened.
 */
#include "serverLib/Qeb/FastRssRequest.h"
#include "serverLib/Qeb/GeigerRequest.h"
#include "serverLib/Qeb/HardwareFftRequest.h"
#include "serverLib/Qeb/InterfererRequest.h"
#include "serverLib/Qeb/PvfRequest.h"
#include "serverLib/Qeb/PvtRequest.h"
#include "serverLib/Qeb/QebMonBandRequest.h"
#include "serverLib/Qeb/SmcAqRequest.h"
#include "serverLib/Qeb/SnapshotBufferRequest.h"
#include "serverLib/Qeb/Wifi802Request.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The analysis library derives its requests from these; the tests do the same.
template <typename Base, typename... Args>
class Req : public Base {
public:
    // The argument types are named by the test rather than deduced, so Req<GeigerRequest,
    // uint32_t>(77) passes exactly a uint32_t to the base. With no types given, this becomes the
    // default constructor.
    explicit Req(Args... args) : Base(args...) {}
    // Empty bodies are enough to make the class concrete; no test here delivers an event or a
    // record.
    void notify(QebEvent*) override {}
    void writeStreamMsg(std::shared_ptr<StreamMsg>) override {}
};

// Inherits the base constructors, so both the default form and the one taking a band can be used.
// It overrides notify alone, as these tests give it no stream records.
class MonBand : public QebMonBandRequest {
public:
    using QebMonBandRequest::QebMonBandRequest;
    void notify(QebEvent*) override {}
};

} // namespace

TEST(Requests, KindsAndDefaults)
{
    EXPECT_EQ(Req<HardwareFftRequest>().requestType(), qeb::REQ_HW_FFT);
    EXPECT_EQ(Req<PvfRequest>().requestType(), qeb::REQ_PVF);
    EXPECT_EQ(Req<PvtRequest>().requestType(), qeb::REQ_PVT);
    EXPECT_EQ(Req<SmcAqRequest>().requestType(), qeb::REQ_AQ);
    EXPECT_EQ(Req<InterfererRequest>().requestType(), qeb::REQ_INTERFERER);
    EXPECT_EQ(Req<Wifi802Request>().requestType(), qeb::REQ_WIFI802);
    EXPECT_EQ(Req<GeigerRequest>().requestType(), qeb::REQ_GEIGER);
    EXPECT_EQ(Req<SnapshotBufferRequest>().requestType(), qeb::REQ_SNAPSHOT_BUFFER);
    EXPECT_EQ(Req<FastRssRequest>().requestType(), qeb::REQ_FAST_RSS);
    EXPECT_EQ(MonBand().requestType(), qeb::REQ_MONITORED_BAND);

    // The extra parentheses keep the comma between the template arguments from being read as a
    // separator of macro arguments.
    EXPECT_EQ((Req<SmcAqRequest, uint32_t>(0x17F).aqMask), 0x17Fu);
    Req<InterfererRequest> intf;
    EXPECT_EQ(intf.templateSecs, 20u);
    EXPECT_EQ(intf.templateValue, 0u);
    Req<Wifi802Request, uint16_t> wifi(5);
    // The single argument goes to the first monitor value and leaves the second at 0.
    EXPECT_EQ(wifi.monitorValue1, 5);
    EXPECT_EQ(wifi.monitorValue2, 0);
    Req<GeigerRequest, uint32_t> geiger(77);
    EXPECT_EQ(geiger.targetId, 77u);
    // A request built from an id looks its target up by that id until byMac is set.
    EXPECT_EQ(geiger.byMac, 0);
    EXPECT_EQ(Req<PvfRequest>().antenna, qeb::ANTENNA_DEFAULT);

    EXPECT_STREQ(qeb::requestTypeName(qeb::REQ_PVT), "PVT Stream");
    // A literal number ties the name to the value itself, which a check through the enumerator
    // alone would not do.
    EXPECT_STREQ(qeb::requestTypeName(7), "802.11 Event Stream");
    EXPECT_STREQ(qeb::requestTypeName(9), "Illegal Request Type");
    EXPECT_STREQ(qeb::requestTypeName(12), "Illegal Request Type");
}

TEST(Requests, CopiesCarryEveryField)
{
    // A field added to the request needs a line in both halves of this test, or a copy that drops
    // it will go unnoticed.
    Req<PvtRequest> pvt;
    pvt.triggerMode = qeb::VIDEO;
    pvt.centerFreqKHz = 2450000;
    pvt.sweepUsecs = 30000;
    pvt.nPoints = 256;
    pvt.resolutionHz = 1000;
    pvt.referenceAmplitude = -20;
    pvt.modeFlag80 = 1;
    pvt.triggerValue = -256.0f;
    pvt.triggerDelay = 9;
    pvt.antenna = qeb::ANTENNA_EXTERNAL;
    Req<PvtRequest> copy(pvt);
    EXPECT_EQ(copy.requestType(), qeb::REQ_PVT);
    EXPECT_EQ(copy.triggerMode, pvt.triggerMode);
    EXPECT_EQ(copy.centerFreqKHz, pvt.centerFreqKHz);
    EXPECT_EQ(copy.sweepUsecs, pvt.sweepUsecs);
    EXPECT_EQ(copy.nPoints, pvt.nPoints);
    EXPECT_EQ(copy.resolutionHz, pvt.resolutionHz);
    EXPECT_EQ(copy.referenceAmplitude, pvt.referenceAmplitude);
    EXPECT_EQ(copy.modeFlag80, pvt.modeFlag80);
    EXPECT_EQ(copy.triggerValue, pvt.triggerValue);
    EXPECT_EQ(copy.triggerDelay, pvt.triggerDelay);
    EXPECT_EQ(copy.antenna, pvt.antenna);

    Req<GeigerRequest, uint32_t> g(1);
    g.byMac = 1;
    g.targetIdHigh = 2412;
    std::memcpy(g.targetMac, "\x01\x02\x03\x04\x05\x06", 6);
    // The target starts with a different id, 2, so finding 1 afterwards shows that the assignment
    // replaced it.
    Req<GeigerRequest, uint32_t> gc(2);
    gc = g;
    EXPECT_EQ(gc.targetId, 1u);
    EXPECT_EQ(gc.targetIdHigh, 2412);
    EXPECT_EQ(std::memcmp(gc.targetMac, g.targetMac, 6), 0);

    // A band request built without arguments has both edges at 0, and the copy must keep those
    // zeros.
    const MonBand all;
    const MonBand copyAll(all);
    EXPECT_EQ(copyAll.requestType(), qeb::REQ_MONITORED_BAND);
    EXPECT_EQ(copyAll.leftBandEdgeKHz, 0u);
    EXPECT_EQ(copyAll.rightBandEdgeKHz, 0u);
    EXPECT_EQ(copyAll.bandMode, 0u);
    EXPECT_EQ(copyAll.grantedPoints, 0u);
    const MonBand some(qeb::ANTENNA_EXTERNAL, 2400000, 2483500, 1000, 35);
    // Starts from the defaults, so each value checked below can only have come through the
    // assignment.
    MonBand assigned;
    assigned = some;
    EXPECT_EQ(assigned.antenna, qeb::ANTENNA_EXTERNAL);
    EXPECT_EQ(assigned.rightBandEdgeKHz, 2483500u);
    EXPECT_EQ(assigned.msecsDwell, 35u);
}
