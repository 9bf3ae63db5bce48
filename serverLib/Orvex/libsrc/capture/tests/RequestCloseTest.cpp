// A player's stream, when closed, waits for a delivery pass in progress, and that pass may be
// waiting for the request's own lock (a record, or a rewind's init block). A request therefore
// lets go of its lock before it closes its stream; otherwise the console's close and the
// playback thread wait on each other for good.

#include "serverLib/Orvex/libsrc/streams/aq/SmcAqRequestImpl.h"
#include "serverLib/Orvex/libsrc/streams/hwfft/HardwareFftRequestImpl.h"
#include "serverLib/Qeb/MonitoredBand.h"
#include "serverLib/Qeb/QebStream.h"
#include "serverLib/Qeb/records/SmcAqData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A band whose streams close as the player's do: the close waits (bounded here) for a delivery
// into the request, run on another thread as the playback thread would.
class WaitingBand : public MonitoredBand {
public:
    WaitingBand() : MonitoredBand(2'400'000, 2'483'500, 1000, 25, 0, 0, 0, 0, false, nullptr) {}
    ~WaitingBand() override
    {
        if (delivery.joinable())
            delivery.join();
    }

    class Stream : public QebStream {
    public:
        Stream(WaitingBand& band, QebStreamRequest* request) : QebStream(request), band_(band) {}
        bool closeStream() override
        {
            band_.closeWhileDelivering();
            delete this;
            return true;
        }

    private:
        WaitingBand& band_;
    };

    QebStream* createStream(QebStreamRequest* request) override { return new Stream(*this, request); }
    bool stopMonitoring() override { return true; }
    bool setAntenna(qeb::AntennaSelect) override { return true; }
    int getAntenna() override { return 0; }

    void closeWhileDelivering()
    {
        if (!deliver)
            return;
        delivery = std::thread([this] {
            deliver();
            std::lock_guard<std::mutex> guard(mutex);
            delivered = true;
            done.notify_all();
        });
        std::unique_lock<std::mutex> guard(mutex);
        // Not joined here: with the request's lock held by the closer it could never end.
        closedInTime = done.wait_for(guard, 5s, [this] { return delivered; });
    }

    std::function<void()> deliver; // what the playback thread does to the request meanwhile
    std::thread delivery;
    std::mutex mutex;
    std::condition_variable done;
    bool delivered = false;   // under mutex
    bool closedInTime = true; // the delivery ended while the close waited for it
};

// A file holding the request's own init block, as a rewind reads it.
struct InitBlock {
    explicit InitBlock(ServerStream& stream)
    {
        stream.serialize(file);
    }
    ~InitBlock() { std::fclose(file); }
    void readInto(ServerStream& stream)
    {
        std::rewind(file);
        stream.deserialize(file, 1, 22);
    }
    FILE* file = std::tmpfile();
};

std::shared_ptr<SmcAqData> aqRecord(long time)
{
    auto record = std::make_shared<SmcAqData>(time);
    record->count = 1;
    record->entries = std::shared_ptr<SmcAqDataEntry[]>(new SmcAqDataEntry[1]);
    record->entries[0].channel.channelId = 1;
    record->entries[0].values[2].asFloat = 20.0f;
    return record;
}

TEST(RequestClose, AnAirQualityRequestClosesWhileARecordOrARewindIsBeingDelivered)
{
    for (const bool rewind : {false, true}) {
        SCOPED_TRACE(rewind ? "init block" : "record");
        WaitingBand band;
        SmcAqRequestImpl request([] { return time_t{1'700'000'000}; }, 0, &band, {1}, 1000, nullptr);
        InitBlock init(request);
        band.deliver = [&] {
            if (rewind)
                init.readInto(request);
            else
                request.writeStreamMsg(aqRecord(1'700'000'000));
        };
        request.close();
        EXPECT_TRUE(band.closedInTime) << "the close held the lock the delivery waited for";
    }
}

TEST(RequestClose, AnFftRequestClosesWhileARewindIsBeingDelivered)
{
    WaitingBand band;
    HardwareFftRequestImpl request(0, &band, nullptr, 0);
    InitBlock init(request);
    band.deliver = [&] { init.readInto(request); };
    request.close();
    EXPECT_TRUE(band.closedInTime) << "the close held the lock the delivery waited for";
    EXPECT_EQ(request.getStatus(), 1);
}

} // namespace
