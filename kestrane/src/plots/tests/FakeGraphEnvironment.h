#pragma once

// The graphs' surroundings without a display: fake library streams a test drives and an environment
// that hands them out.

#include "kestrane/src/plots/GraphEnvironment.h"
#include "kestrane/src/plots/tests/FakeGraphBands.h"

#include "serverLib/Orvex/libsrc/FftHDSweep.h"
#include "serverLib/Orvex/libsrc/FftSweep.h"
#include "serverLib/Orvex/libsrc/FftSweepCache.h"
#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Orvex/libsrc/RtFftPlotBuffer.h"
#include "serverLib/Orvex/libsrc/SoftSweep.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace plots::testing {

// HD points: 12-bit signed sixteenths of a dB above -48 dB, two points in three bytes.
inline std::shared_ptr<uint8_t[]> PackHd(const std::vector<float>& dbm) {
    const std::size_t n = dbm.size();
    std::shared_ptr<uint8_t[]> bytes(new uint8_t[(3 * n + 1) / 2 + 2]());
    auto raw = [&](std::size_t i) {
        return i < n ? static_cast<std::uint16_t>(static_cast<int>(std::lround((dbm[i] + 48.0f) * 16)) & 0xFFF) : 0;
    };
    for (std::size_t p = 0; 2 * p < n; ++p) {
        const std::uint16_t a = raw(2 * p), b = raw(2 * p + 1);
        bytes[3 * p] = static_cast<uint8_t>(a >> 4);
        bytes[3 * p + 1] = static_cast<uint8_t>(((a & 0xF) << 4) | (b >> 8));
        bytes[3 * p + 2] = static_cast<uint8_t>(b & 0xFF);
    }
    return bytes;
}

// What a fake real-time FFT buffer was asked for and what it serves.
struct FakeRtFftState {
    std::mutex lock;
    std::int32_t band = 0;
    std::int64_t startHz = 0, stopHz = 0;
    int fftType = 0;
    std::shared_ptr<NotificationCallback> callback;
    std::unique_ptr<FftSweep> newest; // what the buffer serves
    int sweeps = 0;
    bool closed = false;

    // Serves these values next (dB; HD types packed) and tells the window.
    void Push(const std::vector<float>& dbm, std::uint32_t time = 0) {
        {
            std::lock_guard<std::mutex> g(lock);
            const auto n = static_cast<std::uint32_t>(dbm.size());
            if (fftType == 3 || fftType == 4) {
                newest = std::make_unique<FftHDSweep>(fftType, n, PackHd(dbm));
            } else {
                std::shared_ptr<uint8_t[]> bytes(new uint8_t[n]);
                for (std::uint32_t i = 0; i < n; ++i)
                    bytes[i] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(fftType == 1 ? dbm[i] * 2 : dbm[i])));
                newest = std::make_unique<FftSweep>(fftType, n, bytes);
            }
            newest->setTime(time);
            ++sweeps;
        }
        if (callback) {
            callback->status = 3;
            callback->code = 0;
            callback->notify();
        }
    }
};

// The library's real-time FFT buffer over a state the test drives.
class FakeRtFftBuffer : public RtFftPlotBuffer {
public:
    explicit FakeRtFftBuffer(std::shared_ptr<FakeRtFftState> state) : state_(std::move(state)) {}
    void close() override {
        {
            std::lock_guard<std::mutex> g(state_->lock);
            state_->closed = true;
            state_->callback.reset();
        }
        delete this;
    }
    int getStatus() override { return 0; }
    int getCount() override { return getSweepCount(); }
    void detach() override {}
    int getLatestSweep(SoftSweep& out) override {
        std::lock_guard<std::mutex> g(state_->lock);
        if (!state_->newest)
            return 0;
        const std::uint32_t n = std::min(out.getCount(), state_->newest->getCount());
        for (std::uint32_t i = 0; i < n; ++i)
            out.setValueAt(i, state_->newest->valueAt(i));
        return static_cast<int>(n);
    }
    int shareLatestSweep(FftSweep& out) override {
        std::lock_guard<std::mutex> g(state_->lock);
        if (!state_->newest)
            return 0;
        out.assignWindow(state_->newest.get(), state_->newest->getCount(), 0);
        return static_cast<int>(state_->newest->getCount());
    }
    int getRecentSweeps(FftSweepCache&) override { return 0; }
    int getPointCount() override {
        std::lock_guard<std::mutex> g(state_->lock);
        return state_->newest ? static_cast<int>(state_->newest->getCount()) : 0;
    }
    int getSweepCount() override {
        std::lock_guard<std::mutex> g(state_->lock);
        return state_->sweeps;
    }
    std::uint32_t getDimensions() override { return 0; }
    int getFftType() override { return state_->fftType; }

private:
    std::shared_ptr<FakeRtFftState> state_;
};

// What a fake power-vs-frequency or power-vs-time stream was asked for and what it serves.
template <class Request>
struct FakeSweepStreamState {
    Request asked;
    Request opened;                      // as the library opened it
    std::shared_ptr<NotificationCallback> callback;
    std::vector<float> newest;
    std::uint32_t time = 0;
    int sweeps = 0;
    int resumes = 0;
    bool closed = false;

    void Push(const std::vector<float>& dbm, std::uint32_t t = 0) {
        newest = dbm;
        time = t;
        ++sweeps;
        if (callback) {
            callback->status = 3;
            callback->code = 0;
            callback->notify();
        }
    }
    void End(int code) {
        if (callback) {
            callback->status = 1;
            callback->code = code;
            callback->notify();
        }
    }
};
using FakePvfState = FakeSweepStreamState<PvfRequest>;
using FakePvtState = FakeSweepStreamState<PvtPlotRequest>;

template <class Stream, class Request>
class FakeSweepStream : public Stream {
public:
    explicit FakeSweepStream(std::shared_ptr<FakeSweepStreamState<Request>> state) : state_(std::move(state)) {}
    void close() override {
        state_->closed = true;
        state_->callback.reset();
    }
    int getCount() override { return state_->sweeps; }
    Request getRequest() override { return state_->opened; }
    int getLatestSweep(SoftSweep& out) override {
        out.SetCount(static_cast<std::uint32_t>(state_->newest.size()));
        for (std::size_t i = 0; i < state_->newest.size(); ++i)
            out.setValueAt(static_cast<std::uint32_t>(i), state_->newest[i]);
        out.setTime(state_->time);
        return static_cast<int>(state_->newest.size());
    }
    void resume() override { ++state_->resumes; }

private:
    std::shared_ptr<FakeSweepStreamState<Request>> state_;
};
using FakePvfStream = FakeSweepStream<PvfPlotStream, PvfRequest>;
using FakePvtStream = FakeSweepStream<PvtPlotStream, PvtPlotRequest>;

// The graphs' surroundings for tests: the 2.4 GHz band with Wi-Fi channels, fake streams, records.
class FakeEnvironment : public GraphEnvironment {
public:
    FakeEnvironment() { bands.AddWifiChannels(); }

    const GraphBands* Bands() const override { return &bands; }
    int SessionState() const override { return sessionState; }
    bool IsRunning() const override { return running; }
    RtFftPlotBuffer* CreateRtFftPlotBuffer(std::int32_t band, std::int64_t start, std::int64_t stop, int type,
                                           std::shared_ptr<NotificationCallback> callback) override {
        auto state = std::make_shared<FakeRtFftState>();
        state->band = band, state->startHz = start, state->stopHz = stop, state->fftType = type;
        state->callback = std::move(callback);
        rtStreams.push_back(state);
        return refuse ? nullptr : new FakeRtFftBuffer(state);
    }
    std::unique_ptr<PvfPlotStream> CreatePvfPlotBuffer(const PvfRequest& request,
                                                       std::shared_ptr<NotificationCallback> callback) override {
        auto state = std::make_shared<FakePvfState>();
        state->asked = request;
        state->opened = adjust ? adjust(request) : request;
        state->callback = std::move(callback);
        pvfStreams.push_back(state);
        return refuse ? nullptr : std::make_unique<FakePvfStream>(state);
    }
    std::unique_ptr<PvtPlotStream> CreatePvtPlotBuffer(const PvtPlotRequest& request,
                                                       std::shared_ptr<NotificationCallback> callback) override {
        auto state = std::make_shared<FakePvtState>();
        state->asked = request;
        state->opened = adjustPvt ? adjustPvt(request) : request;
        state->callback = std::move(callback);
        pvtStreams.push_back(state);
        return refuse ? nullptr : std::make_unique<FakePvtStream>(state);
    }
    bool IsHdRtFftAllowed() const override { return hd; }
    std::int64_t RadioResolutionUnit() const override { return resolutionUnit; }
    void RefreshPanelItem(int item) override { panelItems.push_back(item); }
    void AddStreamCount(int kind, int delta) override { streamCount[kind] += delta; }
    void ShowMessage(std::uint32_t id) override { messages.push_back(id); }

    FakeGraphBands bands;
    int sessionState = 1;
    bool running = true;
    bool hd = false;
    bool refuse = false;
    std::int64_t resolutionUnit = 0;
    std::function<PvfRequest(const PvfRequest&)> adjust;
    std::function<PvtPlotRequest(const PvtPlotRequest&)> adjustPvt;
    std::vector<std::shared_ptr<FakeRtFftState>> rtStreams;
    std::vector<std::shared_ptr<FakePvfState>> pvfStreams;
    std::vector<std::shared_ptr<FakePvtState>> pvtStreams;
    std::vector<int> panelItems;
    std::map<int, int> streamCount;
    std::vector<std::uint32_t> messages;
};

} // namespace plots::testing
