/*
 * Opens sessions against a scripted sensor and checks what the requests, the log and the sensor
 * see while data streams open, deliver and close. A test typically scripts the sensor's answer to
 * a command type, creates a stream for a capturing request, reads the stream id out of the command
 * that was sent, and injects a record carrying that id. The session parses the record and hands it
 * to the request, whose inbox wakes the waiting test. An answer therefore has to be scripted
 * before the stream is created, and deliveries have to be waited for, because they arrive on
 * another thread.
 */
#include "serverLib/Qeb/records/FastRssEventData.h"
#include "serverLib/Qeb/FastRssRequest.h"
#include "serverLib/Qeb/records/GeigerEventData.h"
#include "serverLib/Qeb/GeigerRequest.h"
#include "serverLib/Qeb/HardwareFftRequest.h"
#include "serverLib/Qeb/records/HwFftData.h"
#include "serverLib/Qeb/records/InterfererEventData.h"
#include "serverLib/Qeb/InterfererRequest.h"
#include "serverLib/Qeb/MonitoredBand.h"
#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/records/PvfData.h"
#include "serverLib/Qeb/records/PvtData.h"
#include "serverLib/Qeb/QebEvent.h"
#include "serverLib/Qeb/QebStream.h"
#include "serverLib/Qeb/RadioBand.h"
#include "serverLib/Qeb/SmcAqRequest.h"
#include "serverLib/Qeb/records/SmcAqData.h"
#include "serverLib/Qeb/records/SnapshotBufferData.h"
#include "serverLib/Qeb/records/Wifi802EventData.h"
#include "serverLib/Qeb/tests/SessionFixture.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using namespace qeb;
using Bytes = ScriptedSensor::Bytes;

namespace {

// What one request received.
struct Inbox {
    // Guards both lists, which the session's callbacks fill while the test thread waits on them.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::shared_ptr<StreamMsg>> records;
    // The stream pointer is only compared, to tell which stream an event was about.
    std::vector<std::pair<uint32_t, QebStream*>> events; // code, stream

    // The predicate runs with the mutex held, so it has to read the lists directly: calling
    // recordCount() from it would lock the same mutex twice. A condition that already holds
    // returns at once, so something that arrived before the wait is not missed.
    template <typename Pred>
    bool waitFor(Pred pred, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, timeout, [&] { return pred(); });
    }
    bool waitRecords(size_t n, std::chrono::milliseconds timeout = 10s)
    {
        return waitFor([&] { return records.size() >= n; }, timeout);
    }
    // Looks through the whole history, because events are kept and not consumed. A code received
    // earlier satisfies a later wait on the same inbox.
    bool waitEvent(uint32_t code, std::chrono::milliseconds timeout = 10s)
    {
        return waitFor(
            [&] {
                for (auto& e : events)
                    if (e.first == code)
                        return true;
                return false;
            },
            timeout);
    }
    // Counts what has arrived so far. A count of zero proves something only after the test has
    // waited for a sign that the record in question was already handled.
    size_t recordCount()
    {
        std::lock_guard lock(mutex);
        return records.size();
    }
};

// Turns a request type into one that stores what the session delivers to it. Base brings the
// request's own fields and the two callbacks overridden here, so one template serves all the
// request types. The object has to outlive its stream, which delivers into the inbox.
template <typename Base>
class Capture : public Base {
public:
    // Keeps the code and the stream pointer and not the event, so nothing here depends on how long
    // the event lives.
    void notify(QebEvent* e) override
    {
        {
            std::lock_guard lock(inbox.mutex);
            inbox.events.push_back({e->code, e->stream});
        }
        // Signalled after the lock is released, so the woken test can take the mutex straight
        // away.
        inbox.cv.notify_all();
    }
    // The inbox takes over a share of the message, which keeps the record readable after this
    // callback has returned.
    void writeStreamMsg(std::shared_ptr<StreamMsg> msg) override
    {
        {
            std::lock_guard lock(inbox.mutex);
            inbox.records.push_back(std::move(msg));
        }
        inbox.cv.notify_all();
    }
    Inbox inbox;
};

// A stream record: header, zeroed body, big-endian writers.
struct Rec {
    Bytes b;
    // The length counts the whole record, header included, and sizes the buffer too, so the two
    // agree: Rec(0x2213, 22) is 22 bytes beginning 00 16 22 13. It has to be at least 4 to hold
    // the two header fields.
    Rec(uint16_t type, size_t len) : b(len, 0)
    {
        ScriptedSensor::putU16(b, 0, static_cast<uint16_t>(len));
        ScriptedSensor::putU16(b, 2, type);
    }
    // The writers return the record so that calls can be chained. Here at() throws on an offset
    // past the end, so a wrong offset fails the test.
    Rec& u8(size_t at, uint8_t v) { b.at(at) = v; return *this; }
    Rec& u16(size_t at, uint16_t v) { ScriptedSensor::putU16(b, at, v); return *this; }
    Rec& u32(size_t at, uint32_t v) { ScriptedSensor::putU32(b, at, v); return *this; }
    // The id comes out of a sent command and is already in network order, so it is copied and not
    // converted. The record needs at least 8 bytes.
    Rec& id(const Bytes& streamIdNetwork) { std::memcpy(b.data() + 4, streamIdNetwork.data(), 4); return *this; }
};

// Answer with the body from +6 on.
Bytes answerWith(uint16_t type, size_t bodyLength, std::function<void(Bytes&)> fill)
{
    // Index 0 of the body is +6 of the answer, so an offset in the message is the index plus 6:
    // putU32(b, 6, v) lands at +12. Bytes that fill leaves alone stay zero.
    Bytes body(bodyLength, 0);
    fill(body);
    return ScriptedSensor::answer(type, 0, body);
}

} // namespace

class DataStreamTest : public SessionFixture {
protected:
    // Returns void because the ASSERT macros leave the function with a plain return. A failure
    // ends this helper, not the test that called it.
    void openMaster(ScriptedSensor::Setup setup = {})
    {
        start(std::move(setup));
        ASSERT_EQ(openLocal(), OPEN_OK);
    }
    // Needs an open session. Gives nullptr when the first band entry is null, which the tests
    // assert on before using the result.
    MonitoredBand* monitorFirstBand()
    {
        RadioBand* radio = session->getRadioBands(false)[0];
        return radio ? radio->beginMonitoring(&monRequest) : nullptr;
    }
    // The id the last command of this type gave its stream, at +offset.
    Bytes streamIdOf(uint16_t type, size_t offset)
    {
        // The id is already in the open command, so it can be read there whatever the answer
        // holds. Only the newest command of the type counts: where two geigers are open, the tests
        // index the command list themselves. Without such a command the result is four zero bytes.
        const auto cmds = sensor->commandsOf(type);
        if (cmds.empty())
            return Bytes(4, 0);
        return Bytes(cmds.back().begin() + offset, cmds.back().begin() + offset + 4);
    }
    // Returns without waiting for the session to read the record, so the caller has to wait for
    // its effect.
    void inject(const Rec& r) { sensor->peer().send({r.b}, true); }
    // The whole session log so far.
    std::string logText()
    {
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(logs)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            all += s.str();
        }
        return all;
    }
    // Polls, because the log is written while the session works. Each poll reads the log from its
    // beginning, so a text logged earlier in the session matches at once: this shows that a
    // message has appeared, not that it appeared again.
    bool waitLog(const std::string& text, std::chrono::milliseconds timeout = 10s)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (logText().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Answers an open command and sends the stream's first record in the same write, so that the
    // receive thread reads both at once; the record takes the stream id from the command at idAt.
    void answerWithFirstRecord(uint16_t type, size_t idAt, Bytes answer, Rec first)
    {
        // The handler is mutable because it patches its own copy of the record: the stream id is
        // known only once the command has come in.
        sensor->script(type, [this, idAt, answer, first](const Bytes& c) mutable {
            std::memcpy(first.b.data() + 4, c.data() + idAt, 4);
            sensor->peer().send({answer, first.b}, true);
            // The answer has gone out by hand just above, so the script hands back nothing more to
            // send.
            return std::vector<Bytes>{};
        });
    }

    // A member and not a local of monitorFirstBand(), because the band is given its address and
    // stays in use after that helper returns.
    TestMonBandRequest monRequest;
};

// Keeps an FFT, a PVF and a PVT stream open on one band at the same time, so that their records
// have to be told apart by stream id, and checks how the samples of each are scaled.
TEST_F(DataStreamTest, BandStreamsOpenAndDeliverParsedRecords)
{
    openMaster();
    MonitoredBand* band = monitorFirstBand();
    ASSERT_NE(band, nullptr);

    // Hardware FFT: the open answer's values reach every record.
    sensor->script(0x2013, [](const Bytes&) {
        return std::vector<Bytes>{answerWith(0x2013, 14, [](Bytes& b) {
            // Deliberately not the 2441750 that the command asks for: a record showing 2442000 can
            // only have it from the answer.
            ScriptedSensor::putU32(b, 6, 2442000); // +12
            ScriptedSensor::putU32(b, 10, 83500);  // +16
        })};
    });
    Capture<HardwareFftRequest> fft;
    fft.subType = HWFFT_SUBTYPE_0;
    QebStream* fftStream = band->createStream(&fft);
    ASSERT_NE(fftStream, nullptr);
    const auto fftCmd = sensor->commandsOf(0x2013);
    ASSERT_EQ(fftCmd.size(), 1u);
    // The band runs from 2400000 to 2483500 kHz, so its centre is 2400000 + 83500 / 2 = 2441750.
    EXPECT_EQ(NsiBytes::getU32(fftCmd[0].data() + 12), 2441750u); // the band's centre
    // The record type is the open command's type plus 0x200: 0x2013 is followed by 0x2213, and the
    // PVF and PVT streams below keep the same distance.
    Rec sweep(0x2213, 22);
    // Byte 16 holds the offset at which the samples begin. With 18 in a record of 22 bytes, 22 -
    // 18 = 4 one-byte samples remain, which is the count expected below.
    sweep.id(streamIdOf(0x2013, 8)).u8(16, 18).u8(18, 0xFF).u8(21, 0x10);
    inject(sweep);
    ASSERT_TRUE(fft.inbox.waitRecords(1));
    {
        auto f = std::dynamic_pointer_cast<HwFftData>(fft.inbox.records[0]);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->count, 4u);
        EXPECT_EQ(f->param1, 2442000u);
        EXPECT_EQ(f->param2, 83500u);
        // FFT samples are in half units: 0xFF is 255, and 255 / 2 = 127.5.
        EXPECT_FLOAT_EQ(f->getRTFFTData(0), 127.5f);
    }

    // PVF: narrowed to the band, the granted values written back.
    sensor->script(0x2020, [](const Bytes& c) {
        // The script echoes the centre and span of the command, so the values checked afterwards
        // are the ones the session worked out before sending.
        const uint32_t centre = NsiBytes::getU32(c.data() + 8);
        const uint32_t span = NsiBytes::getU32(c.data() + 12);
        return std::vector<Bytes>{answerWith(0x2020, 16, [&](Bytes& b) {
            b[0] = 7;                            // +6 sensor level
            ScriptedSensor::putU32(b, 6, centre); // +12
            ScriptedSensor::putU32(b, 10, span);  // +16
            ScriptedSensor::putU16(b, 14, 3);     // +20 points
        })};
    });
    Capture<PvfRequest> pvf;
    // 2401000 with a span of 200000 would cover 2301000 to 2501000. Cut to the band, 2400000 to
    // 2483500 remains, which is a span of 83500 around 2441750.
    pvf.centerFreqKHz = 2401000;
    pvf.spanKHz = 200000;
    pvf.nPoints = 100;
    pvf.referenceAmplitude = -20;
    QebStream* pvfStream = band->createStream(&pvf);
    ASSERT_NE(pvfStream, nullptr);
    EXPECT_EQ(pvf.spanKHz, 83500u);
    EXPECT_EQ(pvf.centerFreqKHz, 2400000u + 41750u);
    EXPECT_EQ(pvf.nPoints, 3u);
    Rec pvfRec(0x2220, 26);
    // The samples start at 20 and take two bytes each, so three of them end at 20 + 3 * 2 = 26.
    // They are signed and count in 1/128: 0xC000 is -16384, and -16384 / 128 = -128.
    pvfRec.id(streamIdOf(0x2020, 4)).u8(16, 20).u8(17, 200).u16(20, 0xC000).u16(22, 0x0080).u16(24, 0xFF80);
    inject(pvfRec);
    ASSERT_TRUE(pvf.inbox.waitRecords(1));
    {
        auto v = std::dynamic_pointer_cast<PvfData>(pvf.inbox.records[0]);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->count, 3u);
        EXPECT_FLOAT_EQ(v->data[0], -128.0f);
        EXPECT_FLOAT_EQ(v->sensorLevel, 7.0f);
        EXPECT_EQ(v->spanKHz, 83500u);
    }
    // Resuming costs one command of its own type and does not open the stream again.
    EXPECT_TRUE(pvfStream->resumeStream());
    EXPECT_EQ(sensor->commandsOf(0x2023).size(), 1u);

    // PVT: the resolution defaults to the band's finest.
    sensor->script(0x2021, [](const Bytes& c) {
        const uint32_t centre = NsiBytes::getU32(c.data() + 8);
        return std::vector<Bytes>{answerWith(0x2021, 16, [&](Bytes& b) {
            ScriptedSensor::putU32(b, 6, centre);
            ScriptedSensor::putU32(b, 10, 150000);
            ScriptedSensor::putU16(b, 14, 1);
        })};
    });
    Capture<PvtRequest> pvt;
    pvt.centerFreqKHz = 2437000;
    pvt.sweepUsecs = 1000;
    pvt.nPoints = 64;
    pvt.referenceAmplitude = -20;
    pvt.triggerMode = VIDEO;
    pvt.modeFlag80 = 1;
    // The upper end is not part of the range: the validation test below has 256.0 refused.
    pvt.triggerValue = -256.0f; // the lowest level allowed
    QebStream* pvtStream = band->createStream(&pvt);
    ASSERT_NE(pvtStream, nullptr);
    EXPECT_EQ(pvt.resolutionHz, 150000u);
    Rec pvtRec(0x2221, 22);
    // One point was granted, so the record ends at 20 + 2 = 22. 0xB000 is -20480 as a signed word,
    // and -20480 / 128 = -160.
    pvtRec.id(streamIdOf(0x2021, 4)).u8(16, 20).u8(17, 3).u16(20, 0xB000);
    inject(pvtRec);
    ASSERT_TRUE(pvt.inbox.waitRecords(1));
    {
        auto p = std::dynamic_pointer_cast<PvtData>(pvt.inbox.records[0]);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->triggered, 1u);
        EXPECT_FLOAT_EQ(p->data[0], -160.0f);
    }

    // Records of one stream never reach another.
    EXPECT_EQ(fft.inbox.recordCount(), 1u);

    // The streams are closed while the band is still monitored, so each close sends its own
    // 0x2012. Once the band has stopped, closing a stream sends nothing, as
    // StreamsOfAStoppedBandGetNothing shows.
    for (QebStream* s : {fftStream, pvfStream, pvtStream})
        EXPECT_TRUE(s->closeStream());
    EXPECT_EQ(sensor->commandsOf(0x2012).size(), 3u);
    EXPECT_TRUE(waitLog("Successfully closed PVT Stream"));
    EXPECT_TRUE(band->stopMonitoring());
}

// The receive thread can reach the first record before createStream() has returned to the caller.
// The granted values therefore have to be in place by the time that record is parsed, not only
// once the open call is finished.
TEST_F(DataStreamTest, RecordsRightBehindTheOpenAnswerCarryWhatItGranted)
{
    openMaster();
    ChannelMap map;
    map.entries.push_back({1, 2412000, 10000});
    map.entries.push_back({2, 2437000, 10000});
    // Set before the air quality stream is opened, because its records hold values per channel:
    // two entries here mean two values for each measurement.
    session->setChannelMap(&map);
    MonitoredBand* band = monitorFirstBand();
    ASSERT_NE(band, nullptr);

    // The record is built without a stream id, since the helper fills it in at +4. The 8 is where
    // this command carries its id; the PVF and PVT commands below carry theirs at 4.
    answerWithFirstRecord(0x2013, 8, answerWith(0x2013, 14, [](Bytes& b) {
        ScriptedSensor::putU32(b, 6, 2442000); // +12
        ScriptedSensor::putU32(b, 10, 83500);  // +16
    }), Rec(0x2213, 22).u8(16, 18).u8(18, 0xFF).u8(21, 0x10));
    Capture<HardwareFftRequest> fft;
    fft.subType = HWFFT_SUBTYPE_0;
    QebStream* fftStream = band->createStream(&fft);
    ASSERT_NE(fftStream, nullptr);
    ASSERT_TRUE(fft.inbox.waitRecords(1));
    {
        auto f = std::dynamic_pointer_cast<HwFftData>(fft.inbox.records[0]);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->param1, 2442000u);
        EXPECT_EQ(f->param2, 83500u);
    }

    answerWithFirstRecord(0x2020, 4, answerWith(0x2020, 16, [](Bytes& b) {
        b[0] = 7;                              // +6 sensor level
        ScriptedSensor::putU32(b, 6, 2441750); // +12 centre
        ScriptedSensor::putU32(b, 10, 83500);  // +16 span
        ScriptedSensor::putU16(b, 14, 3);      // +20 points
    }), Rec(0x2220, 26).u8(16, 20).u8(17, 200).u16(20, 0xC000).u16(22, 0x0080).u16(24, 0xFF80));
    Capture<PvfRequest> pvf;
    pvf.centerFreqKHz = 2441750;
    pvf.spanKHz = 83500;
    pvf.nPoints = 100;
    pvf.referenceAmplitude = -20;
    QebStream* pvfStream = band->createStream(&pvf);
    ASSERT_NE(pvfStream, nullptr);
    ASSERT_TRUE(pvf.inbox.waitRecords(1));
    {
        auto v = std::dynamic_pointer_cast<PvfData>(pvf.inbox.records[0]);
        ASSERT_TRUE(v);
        // Neither the request nor the record holds a 7, so the sensor level can only come from the
        // answer. The 9 in the PVT part works the same way.
        EXPECT_FLOAT_EQ(v->sensorLevel, 7.0f);
        EXPECT_EQ(v->centerFreqKHz, 2441750u);
        EXPECT_EQ(v->spanKHz, 83500u);
    }

    answerWithFirstRecord(0x2021, 4, answerWith(0x2021, 16, [](Bytes& b) {
        b[0] = 9;                              // +6 sensor level
        ScriptedSensor::putU32(b, 6, 2437000); // +12 centre
        ScriptedSensor::putU32(b, 10, 150000); // +16 resolution
        ScriptedSensor::putU16(b, 14, 1);      // +20 points
    }), Rec(0x2221, 22).u8(16, 20).u8(17, 3).u16(20, 0xB000));
    Capture<PvtRequest> pvt;
    pvt.centerFreqKHz = 2437000;
    pvt.sweepUsecs = 1000;
    pvt.nPoints = 64;
    pvt.referenceAmplitude = -20;
    pvt.triggerMode = VIDEO;
    pvt.modeFlag80 = 1;
    QebStream* pvtStream = band->createStream(&pvt);
    ASSERT_NE(pvtStream, nullptr);
    ASSERT_TRUE(pvt.inbox.waitRecords(1));
    {
        auto p = std::dynamic_pointer_cast<PvtData>(pvt.inbox.records[0]);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->centerFreqKHz, 2437000u);
        EXPECT_EQ(p->resolutionHz, 150000u);
        EXPECT_FLOAT_EQ(p->sensorLevel, 9.0f);
        EXPECT_EQ(p->triggered, 1u);
    }

    // Air quality granted the first two measurements: one byte, then two-byte words, per channel.
    answerWithFirstRecord(0x2015, 8, answerWith(0x2015, 10, [](Bytes& b) { ScriptedSensor::putU32(b, 6, 0x03); }),
                          Rec(0x2215, 26).u8(16, 20).u8(20, 0xF6).u8(21, 0xEC).u16(22, 0x0100).u16(24, 0x0200));
    Capture<SmcAqRequest> aq;
    // Asks for more than the sensor grants. The answer's 0x03 leaves measurements 0 and 1, so
    // hasValue[2] has to stay 0.
    aq.aqMask = 0xFF;
    QebStream* aqStream = band->createStream(&aq);
    ASSERT_NE(aqStream, nullptr);
    ASSERT_TRUE(aq.inbox.waitRecords(1));
    {
        auto a = std::dynamic_pointer_cast<SmcAqData>(aq.inbox.records[0]);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->hasValue[0], 1u);
        EXPECT_EQ(a->hasValue[1], 1u);
        EXPECT_EQ(a->hasValue[2], 0u);
        ASSERT_EQ(a->count, 2u);
        // The values are grouped by measurement and then by channel: bytes 20 and 21 are the first
        // measurement of both channels, the words at 22 and 24 the second. For the second channel
        // 0xEC is 236 - 256 = -20, and 0x0200 is 512 / 256 = 2. The record ends at 20 + 2 + 4 =
        // 26.
        EXPECT_FLOAT_EQ(a->entries[1].values[0].asFloat, -20.0f);
        EXPECT_FLOAT_EQ(a->entries[1].values[1].asFloat, 2.0f);
    }

    for (QebStream* s : {fftStream, pvfStream, pvtStream, aqStream})
        EXPECT_TRUE(s->closeStream());
    EXPECT_TRUE(band->stopMonitoring());
}

// Checks that bad settings are caught before anything goes out: createStream() gives nullptr and
// the sensor sees no open command of that type.
TEST_F(DataStreamTest, BandStreamValidationRefusesWithoutSending)
{
    openMaster();
    MonitoredBand* band = monitorFirstBand();
    ASSERT_NE(band, nullptr);
    struct Case {
        const char* what;
        std::function<void(PvtRequest&)> change;
        const char* log;
    };
    // Each case spoils one setting, and the expected log text names it, so a refusal for some
    // other reason does not pass. The last case sets the mode as well, to have the value judged as
    // a video trigger level.
    const std::vector<Case> pvtCases = {
        {"one point", [](PvtRequest& r) { r.nPoints = 1; }, "nPoints (must be greater than 1)"},
        {"no sweep", [](PvtRequest& r) { r.sweepUsecs = 0; }, "sweepUsecs (0) must be in range"},
        {"long sweep", [](PvtRequest& r) { r.sweepUsecs = 30001; }, "sweepUsecs (30001) must be in range"},
        {"RSSI trigger", [](PvtRequest& r) { r.triggerMode = RSSI; }, "illegal value for triggerMode"},
        {"video at 256", [](PvtRequest& r) { r.triggerMode = VIDEO; r.triggerValue = 256.0f; },
         "triggerValue (256.0) must be in range"},
    };
    for (const auto& c : pvtCases) {
        Capture<PvtRequest> pvt;
        // A valid request is filled in first and the change is applied last, so the changed field
        // is the only thing left to object to.
        pvt.centerFreqKHz = 2437000;
        pvt.sweepUsecs = 1000;
        pvt.nPoints = 64;
        pvt.referenceAmplitude = -20;
        c.change(pvt);
        EXPECT_EQ(band->createStream(&pvt), nullptr) << c.what;
        EXPECT_TRUE(waitLog(c.log, 2s)) << c.what;
    }
    EXPECT_TRUE(sensor->commandsOf(0x2021).empty());

    // Quietly refused: an FFT variant out of range, an AQ mask outside the allowed fields.
    Capture<HardwareFftRequest> fft;
    fft.subType = static_cast<HwFftSubType>(5);
    EXPECT_EQ(band->createStream(&fft), nullptr);
    EXPECT_TRUE(sensor->commandsOf(0x2013).empty());
    Capture<SmcAqRequest> aq;
    // AirQualityStreamKeepsItsBandsChannels sees a mask of 0xFF go out as 0x7F. 0x80 & 0x7F is 0,
    // so there would be nothing to ask for.
    aq.aqMask = 0x80;
    EXPECT_EQ(band->createStream(&aq), nullptr);
    EXPECT_TRUE(sensor->commandsOf(0x2015).empty());
    // A snapshot buffer with an RSSI trigger and the longest sweep is sent; mode 1 is not.
    Capture<SnapshotBufferRequest> sb;
    sb.triggerMode = 1;
    // The top of the sweep range, one below the 30001 refused above. The same request succeeds
    // once the trigger mode is changed, so the mode was the sole reason for the first refusal.
    sb.sweepUsecs = 30000;
    EXPECT_EQ(session->createEventStream(&sb), nullptr);
    EXPECT_TRUE(sensor->commandsOf(0x201F).empty());
    sb.triggerMode = RSSI;
    QebStream* sbStream = session->createEventStream(&sb);
    ASSERT_NE(sbStream, nullptr);
    EXPECT_EQ(sensor->commandsOf(0x201F).size(), 1u);
    EXPECT_TRUE(sbStream->closeStream());
    EXPECT_TRUE(band->stopMonitoring());
}

// Opens interferer, 802.11, geiger and fast RSS streams in one session and checks that each record
// reaches the request it belongs to, by record type or by stream id.
TEST_F(DataStreamTest, EventStreamsDeliverAndRefuseSecondInstances)
{
    openMaster();
    ChannelMap map;
    map.entries.push_back({1, 2412000, 10000});
    map.entries.push_back({2, 2437000, 10000});
    session->setChannelMap(&map);

    // NSI 1.2: the sensor holds its templates, so nothing is downloaded.
    Capture<InterfererRequest> intf;
    QebStream* intfStream = session->createEventStream(&intf);
    ASSERT_NE(intfStream, nullptr);
    EXPECT_TRUE(waitLog("Classifier D/L skipped for ZUrN2"));
    EXPECT_TRUE(sensor->commandsOf(0x2019).empty());
    Capture<InterfererRequest> second;
    // Refused while the first interferer stream is open. The first one is not disturbed and still
    // receives its record further down.
    EXPECT_EQ(session->createEventStream(&second), nullptr);
    EXPECT_TRUE(waitLog("createEventStream invoked and Interferer Stream already exists"));

    Capture<Wifi802Request> wifi;
    QebStream* wifiStream = session->createEventStream(&wifi);
    ASSERT_NE(wifiStream, nullptr);
    EXPECT_EQ(sensor->commandsOf(0x4001).size(), 1u); // ProtoMonitor
    EXPECT_EQ(sensor->commandsOf(0x201B).size(), 1u); // detection on the Wi-Fi channels

    Capture<GeigerRequest> g1, g2;
    g1.targetId = 11;
    g2.targetId = 12;
    QebStream* geiger1 = session->createEventStream(&g1);
    QebStream* geiger2 = session->createEventStream(&g2); // geigers may coexist
    ASSERT_NE(geiger1, nullptr);
    ASSERT_NE(geiger2, nullptr);

    Capture<FastRssRequest> rss;
    QebStream* rssStream = session->createEventStream(&rss);
    ASSERT_NE(rssStream, nullptr);

    // Interferer records carry no stream id.
    Rec x(0x2219, 28);
    // The four bytes at 4, where other records have their stream id, are the instance id here.
    // Byte 21 holds 24, the offset at which the template id 29 is written.
    x.u32(4, 0x1234).u32(16, 1).u8(20, 1).u8(21, 24).u32(24, 29);
    inject(x);
    ASSERT_TRUE(intf.inbox.waitRecords(1));
    auto event = std::dynamic_pointer_cast<InterfererEventData>(intf.inbox.records[0]);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->instanceId, 0x1234u);
    EXPECT_EQ(event->templateId, 29u);

    Rec det(0x221B, 12);
    det.u32(4, 2437000).u8(8, 2);
    inject(det);
    ASSERT_TRUE(wifi.inbox.waitRecords(1));
    EXPECT_EQ(std::dynamic_pointer_cast<Wifi802EventData>(wifi.inbox.records[0])->channelId, 2u);

    // Each geiger gets the records of its own id.
    const auto geigerCmds = sensor->commandsOf(0x201C);
    // Both geigers open with the same command type, so the command's position in the list tells
    // them apart: index 1 belongs to g2, which was created second.
    ASSERT_EQ(geigerCmds.size(), 2u);
    Rec gr(0x221C, 26);
    gr.id(Bytes(geigerCmds[1].begin() + 4, geigerCmds[1].begin() + 8)).u8(16, 20).u8(17, 1).u8(18, 6).u16(20, 0xF000);
    inject(gr);
    ASSERT_TRUE(g2.inbox.waitRecords(1));
    // The record does not contain the 12. The target id is taken from the request that the stream
    // id leads to.
    EXPECT_EQ(std::dynamic_pointer_cast<GeigerEventData>(g2.inbox.records[0])->targetId, 12u);
    EXPECT_EQ(g1.inbox.recordCount(), 0u);

    Rec f(0x2226, 26);
    // Byte 17 is the number of samples and byte 18 the size of one: a single sample of 6 bytes
    // from 20 on, with the device id in its first four.
    f.id(streamIdOf(0x2026, 4)).u8(16, 20).u8(17, 1).u8(18, 6).u32(20, 0xABCD).u16(24, 0xE000);
    inject(f);
    ASSERT_TRUE(rss.inbox.waitRecords(1));
    EXPECT_EQ(std::dynamic_pointer_cast<FastRssEventData>(rss.inbox.records[0])->samples[0].deviceId, 0xABCDu);

    // Closing the 802.11 stream ends detection and monitoring.
    EXPECT_TRUE(wifiStream->closeStream());
    const auto detect = sensor->commandsOf(0x201B);
    // The first command started detection when the stream opened; the second is the stop, only 8
    // bytes long.
    ASSERT_EQ(detect.size(), 2u);
    EXPECT_EQ(detect[1].size(), 8u);
    EXPECT_EQ(sensor->commandsOf(0x4001).size(), 2u);
    for (QebStream* s : {intfStream, geiger1, geiger2, rssStream})
        EXPECT_TRUE(s->closeStream());
    EXPECT_TRUE(waitLog("Successfully closed Interferer Stream"));
}

// Records that are malformed, silently ignored or without a stream must neither reach a request
// nor end the session. The 802.11 stream is open so that its empty inbox says something about the
// station records.
TEST_F(DataStreamTest, CorruptedAndUnroutableRecords)
{
    openMaster();
    Capture<FastRssRequest> rss;
    QebStream* rssStream = session->createEventStream(&rss);
    ASSERT_NE(rssStream, nullptr);
    Capture<Wifi802Request> wifi;
    QebStream* wifiStream = session->createEventStream(&wifi);
    ASSERT_NE(wifiStream, nullptr);

    Rec bad(0x2226, 26);
    // Three samples of 6 bytes from offset 20 would end at 20 + 18 = 38, beyond the 26 bytes of
    // the record.
    bad.id(streamIdOf(0x2026, 4)).u8(16, 20).u8(17, 3).u8(18, 6); // three samples do not fit
    inject(bad);
    EXPECT_TRUE(waitLog("Dropped Corrupted FastRss Stream message"));

    // A station record whose addresses differ is dropped without a word.
    Rec sta(0x4203, 44);
    // The two addresses fill bytes 8 to 13 and 14 to 19.
    // StationRecordsReadByte43WhenTheMonitorAnswerSaysSo uses equal ones and has its record
    // delivered.
    for (size_t i = 0; i < 6; ++i)
        sta.u8(8 + i, 7).u8(14 + i, 8);
    inject(sta);
    // The level byte is at offset 38, so a record needs at least 39 bytes to contain it. The
    // addresses match this time, which leaves the length as the only reason to ignore it.
    Rec shortSta(0x4203, 37); // too short for its level byte: nothing, and no word either
    for (size_t i = 0; i < 6; ++i)
        shortSta.u8(8 + i, 7).u8(14 + i, 7);
    inject(shortSta);
    Rec other(0x2226, 26);
    other.u32(4, 0xDEAD).u8(16, 20).u8(17, 1).u8(18, 6);
    inject(other); // no stream has this id
    EXPECT_TRUE(waitLog("Unhandled FastRss Stream message"));
    // Logged under the command type, which is 0x200 lower: 0x22F0 appears as 20F0. It goes out
    // last, so its log line shows that the records ahead of it were dealt with, and the checks for
    // absence below can rely on that.
    Rec unknown(0x22F0, 8);
    inject(unknown);
    EXPECT_TRUE(waitLog("Unhandled 20F0 Stream message"));
    EXPECT_EQ(logText().find("Dropped Corrupted STARecord"), std::string::npos);
    EXPECT_EQ(rss.inbox.recordCount(), 0u);
    EXPECT_EQ(wifi.inbox.recordCount(), 0u);
    EXPECT_TRUE(session->isOpen());
    EXPECT_TRUE(rssStream->closeStream());
    EXPECT_TRUE(wifiStream->closeStream());
}

// Runs a complete session for each of the two answers. Byte 6 of the monitor answer decides
// whether the last byte of a 44-byte station record is passed on: with 0x01 the 0x5A comes
// through, with 0x00 the field stays 0.
TEST_F(DataStreamTest, StationRecordsReadByte43WhenTheMonitorAnswerSaysSo)
{
    for (const uint8_t answerByte6 : {0x00, 0x01}) {
        SCOPED_TRACE(answerByte6);
        openMaster();
        // Scripted after openMaster(), which starts the sensor, and before the stream is created,
        // which sends the 0x4001.
        sensor->script(0x4001, [answerByte6](const Bytes&) {
            Bytes body(2, 0); // +6, +7
            body[0] = answerByte6;
            return std::vector<Bytes>{ScriptedSensor::answer(0x4001, 0, body)};
        });
        Capture<Wifi802Request> wifi;
        QebStream* stream = session->createEventStream(&wifi);
        ASSERT_NE(stream, nullptr);
        Rec sta(0x4203, 44);
        for (size_t i = 0; i < 6; ++i)
            sta.u8(8 + i, 7).u8(14 + i, 7);
        sta.u8(38, 0xC4).u8(43, 0x5A);
        inject(sta);
        ASSERT_TRUE(wifi.inbox.waitRecords(1));
        auto record = std::dynamic_pointer_cast<Wifi802EventData>(wifi.inbox.records[0]);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->kind, 3u);
        EXPECT_EQ(record->infoByte48, answerByte6 ? 0x5Au : 0u);
        EXPECT_TRUE(stream->closeStream());
        // Ends this round's session by hand so that the next openMaster() starts afresh. The
        // framework calls TearDown() once more after the test body, and the cleared pointer keeps
        // it from meeting the finished session.
        TearDown();
        session = nullptr;
    }
}

// In a signed session a record may be acted on only after its signature has arrived. The test
// holds the signature back and checks that the close notice has no effect until then.
TEST_F(DataStreamTest, ASignedSessionClosesOnASensorsCloseNoticeOnlyOnceItIsSigned)
{
    ScriptedSensor::Setup setup;
    setup.peer.signs = true;
    start(setup);
    ASSERT_EQ(session->openSensor(nullptr, L"10.0.0.7", nullptr, 0, nullptr, false), OPEN_OK);
    ASSERT_TRUE(session->signs());
    Capture<FastRssRequest> rss;
    QebStream* stream = session->createEventStream(&rss);
    ASSERT_NE(stream, nullptr);
    Rec notice(0x2112, 12);
    std::memcpy(notice.b.data() + 8, streamIdOf(0x2026, 4).data(), 4);
    // Read before the notice is sent. Taken afterwards, it might already include the notice, and
    // the loop below would wait for a record that never comes.
    const uint64_t framed = session->recordsFramed();
    sensor->peer().send({notice.b}, false);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (session->recordsFramed() < framed + 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_GE(session->recordsFramed(), framed + 1);
    // The notice has been framed by now, so silence means that it is being held back and not that
    // it is still on its way. The wait runs its full 200 ms when the test passes.
    EXPECT_FALSE(rss.inbox.waitEvent(EventCode::streamClosed, 200ms)) << "taken before its signature";
    // Sends no further record, only the signature that the previous send left out with its false.
    sensor->peer().send({}, true);
    EXPECT_TRUE(rss.inbox.waitEvent(EventCode::streamClosed));
    EXPECT_TRUE(session->isOpen());
    EXPECT_TRUE(stream->closeStream());
}

// One close answer can name several streams. The stream being closed simply finishes, while the
// others it names are told of an implicit close; a notice that follows no close command is
// reported as streamClosed instead.
TEST_F(DataStreamTest, CloseListingThreeStreamsClosesAllThree)
{
    openMaster();
    Capture<FastRssRequest> a;
    Capture<GeigerRequest> b, c;
    QebStream* sa = session->createEventStream(&a);
    QebStream* sb = session->createEventStream(&b);
    QebStream* sc = session->createEventStream(&c);
    ASSERT_TRUE(sa && sb && sc);
    const Bytes idA = streamIdOf(0x2026, 4);
    const auto geigers = sensor->commandsOf(0x201C);
    ASSERT_EQ(geigers.size(), 2u);
    const Bytes idB(geigers[0].begin() + 4, geigers[0].begin() + 8);
    const Bytes idC(geigers[1].begin() + 4, geigers[1].begin() + 8);

    // The sensor answers the close of a with a, b and c.
    sensor->script(0x2012, [&](const Bytes&) {
        // The ids follow two bytes of body, so they sit at +8, +12 and +16 of the answer: 2 + 3 *
        // 4 = 14 bytes.
        Bytes body(14, 0);
        std::memcpy(body.data() + 2, idA.data(), 4);
        std::memcpy(body.data() + 6, idB.data(), 4);
        std::memcpy(body.data() + 10, idC.data(), 4);
        return std::vector<Bytes>{ScriptedSensor::answer(0x2012, 0, body)};
    });
    EXPECT_TRUE(sa->closeStream());
    ASSERT_TRUE(b.inbox.waitEvent(EventCode::streamImplicitClose));
    ASSERT_TRUE(c.inbox.waitEvent(EventCode::streamImplicitClose));
    EXPECT_EQ(b.inbox.events[0].second, sb);
    // The owner of a asked for the close and has its answer from closeStream(), so it gets no
    // event for it.
    EXPECT_EQ(a.inbox.events.size(), 0u);
    EXPECT_TRUE(waitLog("Successfully closed Fast RSS Stream"));

    // Closed streams receive nothing more.
    Rec gr(0x221C, 26);
    gr.id(idB).u8(16, 20).u8(17, 1).u8(18, 6).u16(20, 0xF000);
    inject(gr);
    // A closed stream no longer talks to the sensor when its owner closes it.
    const size_t closesBefore = sensor->commandsOf(0x2012).size();
    // The owner still closes a stream that the sensor has ended. The call succeeds, and the
    // unchanged count of 0x2012 commands shows that it stayed local.
    EXPECT_TRUE(sb->closeStream());
    EXPECT_TRUE(sc->closeStream());
    EXPECT_EQ(sensor->commandsOf(0x2012).size(), closesBefore);
    EXPECT_EQ(b.inbox.recordCount(), 0u);

    // An unsolicited notice: "Unexpected close".
    Capture<FastRssRequest> d;
    QebStream* sd = session->createEventStream(&d);
    ASSERT_NE(sd, nullptr);
    Rec notice(0x2112, 12);
    notice.id(Bytes(4, 0));
    // A close notice names its stream at +8, not at +4 as a data record does.
    std::memcpy(notice.b.data() + 8, streamIdOf(0x2026, 4).data(), 4);
    inject(notice);
    ASSERT_TRUE(d.inbox.waitEvent(EventCode::streamClosed));
    EXPECT_EQ(d.inbox.events[0].second, sd);
    EXPECT_TRUE(sd->closeStream());
}

// Four closings follow one another against a sensor that never answers a close. The limit is one
// point in time that they all share, not an allowance for each.
TEST_F(DataStreamTest, ClosingAgainstASilentSensorIsBoundedAsAWhole)
{
    // Set before openMaster(), because the session is given its timeouts when it is created.
    commandTimeout = 60s; // the product's patience per command
    openMaster();
    Capture<FastRssRequest> a;
    Capture<GeigerRequest> b, c;
    QebStream* streams[] = {session->createEventStream(&a), session->createEventStream(&b),
                            session->createEventStream(&c)};
    ASSERT_TRUE(streams[0] && streams[1] && streams[2]);
    MonitoredBand* band = monitorFirstBand();
    ASSERT_NE(band, nullptr);

    sensor->silence(0x2012); // no close is ever answered
    const auto begin = std::chrono::steady_clock::now();
    session->limitWaits(begin + 1s);
    // Closing succeeds for the owner even when the sensor does not confirm it.
    for (QebStream* s : streams)
        EXPECT_TRUE(s->closeStream());
    band->stopMonitoring();
    const auto took = std::chrono::steady_clock::now() - begin;
    // One second of waiting plus room for a slow machine, and still far below the 60 seconds that
    // a single unanswered command could otherwise take.
    EXPECT_LT(took, 4s) << "all closes together, with one second allowed";
}

// Each of these records means that the session can't go on: the owner gets a code naming the
// cause, the connection is dropped and the session no longer counts as open.
TEST_F(DataStreamTest, BandListOrMasterChangeAfterStartupEndsTheSession)
{
    struct Case {
        const char* what;
        Bytes record;
        uint32_t code;
    };
    const std::vector<Case> cases = {
        {"band list", ScriptedSensor::bandList({{7, 2437000, 80000, 500000}}, 128, 1), EventCode::monBandChange},
        {"kicked as master", ScriptedSensor::masterId(0x0200000A, 40000, 0), EventCode::kicked},
        {"master gone", ScriptedSensor::masterId(0, 0, 0), EventCode::masterDisconnected},
    };
    for (const auto& c : cases) {
        openMaster();
        sensor->peer().send({c.record}, true);
        EXPECT_TRUE(events.waitForCode(c.code, 10s)) << c.what;
        EXPECT_TRUE(sensor->peer().waitForDisconnect(10s)) << c.what;
        EXPECT_FALSE(session->isOpen()) << c.what;
        // The session is shut down before its sensor is destroyed. The events are cleared at the
        // end of the round, so that an earlier code cannot satisfy the next wait.
        SensorQeb::shutdown(session);
        session = nullptr;
        sensor.reset();
        events.clear();
    }
}

// A sensor reporting version 1.1 does not hold the templates itself, so the session loads them
// when the interferer stream opens and unloads them when it closes. Both directions use command
// 0x2019.
TEST_F(DataStreamTest, InterfererStreamLoadsAndUnloadsTemplatesOnOlderSensors)
{
    ScriptedSensor::Setup setup;
    setup.peer.version = 0x01010000;
    start(setup);
    // The packed archive, so there are templates to load.
    SensorQeb::shutdown(session);
    // The first session is replaced by one with other folders, while the sensor that start()
    // created stays. The new session therefore needs that sensor's port and the fixture's timeouts
    // in its options.
    QebFolders f = folders();
    f[2] = f[0];
    f[3] = std::filesystem::path(QEB_CLASSIFIER_SET_DIR).wstring();
    SensorQebImpl::Options o;
    o.configPath = "";
    o.localPort = sensor->port();
    o.startupTimeout = patience;
    o.commandTimeout = patience;
    session = new SensorQebImpl(&events, f, o);
    ASSERT_EQ(openLocal(), OPEN_OK);
    // With an empty map there would be nothing to load, and the checks below would prove nothing.
    ASSERT_FALSE(session->getClassifierMap().empty());
    ChannelMap map;
    map.entries.push_back({1, 2412000, 10000});
    session->setChannelMap(&map);

    // The sensor takes every template: its answer names the template at +8.
    sensor->script(0x2019, [](const Bytes& c) {
        Bytes body(6, 0);
        // Copies the four bytes at +8 of the command to body index 2, which is +8 of the answer.
        // Each answer thus confirms the very template that was sent.
        std::memcpy(body.data() + 2, c.data() + 8, 4);
        return std::vector<Bytes>{ScriptedSensor::answer(0x2019, 0, body)};
    });
    Capture<InterfererRequest> intf;
    QebStream* stream = session->createEventStream(&intf);
    ASSERT_NE(stream, nullptr);
    const size_t loads = sensor->commandsOf(0x2019).size();
    EXPECT_GT(loads, 0u);
    const auto loaded = session->getClassifierMap().begin()->first;
    EXPECT_TRUE(session->isTemplateLoaded(loaded));
    EXPECT_TRUE(stream->closeStream());
    EXPECT_GT(sensor->commandsOf(0x2019).size(), loads); // the unloads
    EXPECT_FALSE(session->isTemplateLoaded(loaded));

    // The sensor refuses them all: the stream does not open and the session is told.
    sensor->script(0x2019, [](const Bytes&) { return std::vector<Bytes>{ScriptedSensor::answer(0x2019, 0x2F01)}; });
    Capture<InterfererRequest> refused;
    EXPECT_EQ(session->createEventStream(&refused), nullptr);
    // This event goes to the session's owner. The refused request learns of the failure only
    // through the nullptr.
    EXPECT_TRUE(events.waitForCode(EventCode::classifiersFailed, 10s));
    EXPECT_TRUE(waitLog("Load of Classifiers failed"));
}

// A geiger that follows a device by its address has no sensor stream of its own. It narrows the
// monitoring of the open 802.11 stream to one channel, takes its levels from that stream's
// records, and cannot exist without it.
TEST_F(DataStreamTest, WifiGeigerFollowsOneDeviceThroughThe80211Stream)
{
    openMaster();
    session->setNicType(2);
    ChannelMap map;
    map.entries.push_back({1, 2412000, 10000});
    map.entries.push_back({2, 2437000, 10000});
    session->setChannelMap(&map);
    Capture<GeigerRequest> geiger;
    geiger.byMac = 1;
    // Turns up in the monitor command as the one channel to watch, at +18.
    geiger.targetIdHigh = 2437;
    const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(geiger.targetMac, mac, 6);
    EXPECT_EQ(session->createEventStream(&geiger), nullptr);
    EXPECT_TRUE(waitLog("Must open 802.11 Event Stream before requesting Wifi Geiger Counter Stream"));

    Capture<Wifi802Request> wifi;
    wifi.monitorValue1 = 30;
    QebStream* wifiStream = session->createEventStream(&wifi);
    ASSERT_NE(wifiStream, nullptr);
    QebStream* geigerStream = session->createEventStream(&geiger);
    ASSERT_NE(geigerStream, nullptr);
    auto monitors = sensor->commandsOf(0x4001);
    ASSERT_EQ(monitors.size(), 2u);
    // The geiger's command carries 1 at +4, where the 802.11 request had asked for 30. The request
    // itself keeps its 30, which is what allows the full monitoring to be restored later.
    EXPECT_EQ(NsiBytes::getU16(monitors[1].data() + 4), 1u); // for the command only
    EXPECT_EQ(monitors[1][15], 1u);                          // one channel
    EXPECT_EQ(NsiBytes::getU16(monitors[1].data() + 18), 2437u);
    EXPECT_EQ(wifi.monitorValue1, 30u);
    Capture<GeigerRequest> another;
    another.byMac = 1;
    EXPECT_EQ(session->createEventStream(&another), nullptr); // one Wi-Fi geiger only

    // A network record of the followed device feeds both requests.
    Rec bss(0x4202, 60);
    // The address goes into bytes 38 to 43, directly ahead of the channel frequency at 44. The
    // level at 46 is a signed byte: 0xC4 is 196 - 256 = -60.
    bss.u8(4, 0x05).u8(5, 9).u16(44, 2437).u8(46, 0xC4).u8(47, 3).u8(48, 11);
    for (size_t i = 0; i < 6; ++i)
        bss.u8(38 + i, mac[i]);
    inject(bss);
    ASSERT_TRUE(wifi.inbox.waitRecords(1));
    ASSERT_TRUE(geiger.inbox.waitRecords(1));
    auto level = std::dynamic_pointer_cast<GeigerEventData>(geiger.inbox.records[0]);
    ASSERT_TRUE(level);
    EXPECT_EQ(level->count, 1u);
    EXPECT_FLOAT_EQ(level->samples[0].level1, -60.0f);
    EXPECT_EQ(std::memcmp(level->targetMac, mac, 6), 0);

    // Closing the geiger restores the whole channel list.
    EXPECT_TRUE(geigerStream->closeStream());
    monitors = sensor->commandsOf(0x4001);
    ASSERT_EQ(monitors.size(), 3u);
    // Back to the value of the 802.11 request and to both entries of the channel map, where the
    // geiger's command had 1 and a single channel.
    EXPECT_EQ(NsiBytes::getU16(monitors[2].data() + 4), 30u);
    EXPECT_EQ(monitors[2][15], 2u);

    // Closing the 802.11 stream closes a Wi-Fi geiger with it.
    geigerStream = session->createEventStream(&geiger);
    ASSERT_NE(geigerStream, nullptr);
    EXPECT_TRUE(wifiStream->closeStream());
    ASSERT_TRUE(geiger.inbox.waitEvent(EventCode::streamImplicitClose));
    // Counted after the implicit close. The geiger's own close must not send another monitor
    // command, since there is no 802.11 stream left to restore.
    const size_t before = sensor->commandsOf(0x4001).size();
    EXPECT_TRUE(geigerStream->closeStream());
    EXPECT_EQ(sensor->commandsOf(0x4001).size(), before);
}

// Looks at the command itself: which measurements are asked for, and which channels of the
// session's map go along with them.
TEST_F(DataStreamTest, AirQualityStreamKeepsItsBandsChannels)
{
    ScriptedSensor::Setup setup;
    setup.peer.version = 0x01010000; // the channel list is still sent
    openMaster(setup);
    ChannelMap map;
    map.entries.push_back({1, 2412000, 10000});
    map.entries.push_back({2, 2437000, 10000});
    map.entries.push_back({3, 5180000, 10000}); // outside the band
    session->setChannelMap(&map);
    MonitoredBand* band = monitorFirstBand();
    ASSERT_NE(band, nullptr);
    sensor->script(0x2015, [](const Bytes&) {
        return std::vector<Bytes>{answerWith(0x2015, 10, [](Bytes& b) { ScriptedSensor::putU32(b, 6, 0x03); })};
    });
    Capture<SmcAqRequest> aq;
    aq.aqMask = 0xFF;
    QebStream* stream = band->createStream(&aq);
    ASSERT_NE(stream, nullptr);
    const auto cmds = sensor->commandsOf(0x2015);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(NsiBytes::getU32(cmds[0].data() + 12), 0x7Fu); // aqFieldMask & aqMask
    // 2412000 and 2437000 lie between 2400000 and 2483500, 5180000 does not, so two of the three
    // map entries are sent.
    EXPECT_EQ(cmds[0][24], 2u);                               // the band's two channels
    // The limits are logged in whole MHz with the fraction dropped: 2483500 kHz becomes 2483.
    EXPECT_TRUE(waitLog("Requesting AQ Stream for [2400, 2483] MHz"));
    EXPECT_TRUE(stream->closeStream());
    EXPECT_TRUE(band->stopMonitoring());
}

// The 0x4204 notice only says that something has changed. The answer to 0x4000 tells whether a
// card is present, and the same notice leads to opposite results in the two halves of the test.
TEST_F(DataStreamTest, WifiCardChangesFollowTheNicCount)
{
    openMaster();
    Capture<Wifi802Request> wifi;
    QebStream* wifiStream = session->createEventStream(&wifi);
    ASSERT_NE(wifiStream, nullptr);
    const size_t monitors = sensor->commandsOf(0x4001).size();

    // A card appears: monitoring is sent again.
    sensor->script(0x4000, [](const Bytes&) {
        return std::vector<Bytes>{answerWith(0x4000, 22, [](Bytes& b) {
            b[0] = 1;                               // +6 channel count
            b[1] = 1;                               // +7
            // The list begins directly behind this field: body index 20 is +26, which is the
            // offset given here, and the 22 bytes of body end with the single channel.
            ScriptedSensor::putU16(b, 18, 26);      // +24 list offset
            ScriptedSensor::putU16(b, 20, 2437);    // the channel
        })};
    });
    // Sent after the 0x4000 answer is scripted, because the notice is what makes the session ask.
    inject(Rec(0x4204, 8));
    ASSERT_TRUE(events.waitForCode(EventCode::wifiNicAvailable, 10s));
    // The monitor command may follow the event at some distance, so the test waits for one more
    // than the count taken beforehand.
    EXPECT_TRUE(sensor->peer().waitForRecords(0x4001, monitors + 1, 10s));
    EXPECT_EQ(wifi.inbox.recordCount(), 0u); // the notice itself is not delivered

    // The card goes: the stream closes.
    sensor->script(0x4000, [](const Bytes&) { return std::vector<Bytes>{ScriptedSensor::answer(0x4000, 0)}; });
    inject(Rec(0x4204, 8));
    ASSERT_TRUE(events.waitForCode(EventCode::noWifiNics, 10s));
    ASSERT_TRUE(wifi.inbox.waitEvent(EventCode::streamClosed));
    EXPECT_EQ(wifi.inbox.events[0].second, wifiStream);
    EXPECT_TRUE(wifiStream->closeStream());
}

TEST_F(DataStreamTest, RecordsBeforeTheOpenAnswerWaitForIt)
{
    openMaster();
    // The first record overtakes the answer; it is delivered once the stream is open.
    auto recordThenAnswer = [](uint16_t status) {
        return [status](const Bytes& c) {
            Rec f(0x2226, 26);
            // The record is built inside the handler because it needs the stream id from +4 of the
            // command it answers.
            std::memcpy(f.b.data() + 4, c.data() + 4, 4);
            f.u8(16, 20).u8(17, 1).u8(18, 6).u32(20, 0x77).u16(24, 0xE000);
            // The order of the list is the order of sending: the record goes first, the answer
            // with the status behind it.
            return std::vector<Bytes>{f.b, ScriptedSensor::answer(0x2026, status)};
        };
    };
    sensor->script(0x2026, recordThenAnswer(0));
    Capture<FastRssRequest> rss;
    QebStream* stream = session->createEventStream(&rss);
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(rss.inbox.waitRecords(1));
    EXPECT_EQ(std::dynamic_pointer_cast<FastRssEventData>(rss.inbox.records[0])->samples[0].deviceId, 0x77u);
    EXPECT_TRUE(stream->closeStream());

    // Refused: the early record never reaches the request.
    sensor->script(0x2026, recordThenAnswer(0x2F01));
    Capture<FastRssRequest> refused;
    EXPECT_EQ(session->createEventStream(&refused), nullptr);
    // A later stream's record goes through, so anything queued before it has been dealt with.
    sensor->script(0x2026, recordThenAnswer(0));
    Capture<FastRssRequest> later;
    QebStream* laterStream = session->createEventStream(&later);
    ASSERT_NE(laterStream, nullptr);
    ASSERT_TRUE(later.inbox.waitRecords(1));
    EXPECT_EQ(refused.inbox.recordCount(), 0u);
    EXPECT_TRUE(laterStream->closeStream());
}

// Stopping a band closes its streams on the session's side, although their owner still holds them.
// A late record with the old stream id must not reach the request.
TEST_F(DataStreamTest, StreamsOfAStoppedBandGetNothing)
{
    openMaster();
    MonitoredBand* band = monitorFirstBand();
    ASSERT_NE(band, nullptr);
    sensor->script(0x2013, [](const Bytes&) {
        // The granted values stay zero, as no record is going to be parsed with them.
        return std::vector<Bytes>{answerWith(0x2013, 14, [](Bytes&) {})};
    });
    Capture<HardwareFftRequest> fft;
    fft.subType = HWFFT_SUBTYPE_0;
    QebStream* stream = band->createStream(&fft);
    ASSERT_NE(stream, nullptr);
    const Bytes id = streamIdOf(0x2013, 8);
    EXPECT_TRUE(band->stopMonitoring());
    Rec sweep(0x2213, 22);
    sweep.id(id).u8(16, 18);
    inject(sweep);
    // A closing stream is skipped silently; the session stays open and the record undelivered.
    Rec probe(0x22F0, 8);
    // Sent behind the sweep, so its log line shows that the sweep was handled. Without it, an
    // empty inbox could just mean that the record had not arrived yet.
    inject(probe);
    EXPECT_TRUE(waitLog("Unhandled 20F0 Stream message"));
    EXPECT_EQ(fft.inbox.recordCount(), 0u);
    const size_t closes = sensor->commandsOf(0x2012).size();
    EXPECT_TRUE(stream->closeStream()); // nothing left to tell the sensor
    EXPECT_EQ(sensor->commandsOf(0x2012).size(), closes);
}
