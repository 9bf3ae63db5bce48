/*
 * Keeps one request per band and FFT type in a map and controls how long each lives. open fills
 * the map, closeAll and closeBand move requests to the retired list after closing them, and
 * releaseRetired frees them. Deliveries to the requests must have ended before releaseRetired or
 * the destructor runs. createPlotBuffer finds a request and gives a new buffer its store, not the
 * request itself.
 */
#include "serverLib/Orvex/libsrc/streams/hwfft/HwFftRequestTable.h"

#include "common/LogMessages.h"
#include "serverLib/Orvex/libsrc/streams/bands/BandList.h"
#include "serverLib/Orvex/libsrc/streams/hwfft/HardwareFftRequestImpl.h"
#include "serverLib/Orvex/libsrc/streams/bands/MonitoredBandEntry.h"
#include "serverLib/Orvex/libsrc/streams/OpenBuffers.h"
#include "serverLib/Orvex/libsrc/streams/hwfft/RtFftPlotBufferImpl.h"

HwFftRequestTable::HwFftRequestTable(OpenBuffers& buffers) : log_("bv.orvex"), buffers_(buffers)
{
}

HwFftRequestTable::~HwFftRequestTable()
{
    closeAll();
    releaseRetired();
}

int32_t HwFftRequestTable::keyOf(int bandId, int fftType)
{
    // The id is made unsigned first, so that shifting a negative one is well defined. Band -1 with
    // type 3 gives 0xFFFF0003, which is -65533 as a key.
    return static_cast<int32_t>((static_cast<uint32_t>(bandId) << 16) | static_cast<uint32_t>(fftType));
}

std::vector<int> HwFftRequestTable::fftTypes(bool highResolution)
{
    if (highResolution)
        return {1, 3, 4};
    return {1, 0, 2};
}

bool HwFftRequestTable::open(BandList& bands, NotificationRelay* relay, bool highResolution)
{
    const std::vector<int> types = fftTypes(highResolution);
    for (const auto& [bandId, entry] : bands.entries()) {
        for (int type : types) {
            const int32_t key = keyOf(bandId, type);
            // Assigning over an existing request would delete it at once, so it is retired first;
            // that also closes it before its successor opens a stream.
            if (requests_.count(key))
                retire(std::move(requests_[key]));
            requests_[key] = std::make_unique<HardwareFftRequestImpl>(bandId, entry->sensorBand, relay, type);
        }
    }
    return requests_.size() == bands.entries().size() * types.size();
}

void HwFftRequestTable::closeAll()
{
    // The table is emptied before the first close runs, so a lookup made during the closing finds
    // no request.
    auto requests = std::move(requests_);
    requests_.clear();
    for (auto& [key, request] : requests)
        retire(std::move(request));
}

void HwFftRequestTable::closeBand(int bandId)
{
    for (auto it = requests_.begin(); it != requests_.end();) {
        // Compares the full band id, since the key holds only its low 16 bits.
        if (it->second->getBandId() == bandId) {
            retire(std::move(it->second));
            it = requests_.erase(it);
        } else {
            ++it;
        }
    }
}

void HwFftRequestTable::retire(std::unique_ptr<HardwareFftRequestImpl> request)
{
    if (!request)
        return;
    request->close();
    retired_.push_back(std::move(request));
}

void HwFftRequestTable::releaseRetired()
{
    retired_.clear();
}

HardwareFftRequestImpl* HwFftRequestTable::find(int bandId, int fftType) const
{
    auto it = requests_.find(keyOf(bandId, fftType));
    return it == requests_.end() ? nullptr : it->second.get();
}

std::vector<ServerStream*> HwFftRequestTable::streams() const
{
    std::vector<ServerStream*> out;
    for (const auto& [key, request] : requests_)
        out.push_back(request.get());
    return out;
}

RtFftPlotBuffer* HwFftRequestTable::createPlotBuffer(int bandId, int64_t startHz, int64_t stopHz, int fftType,
                                                     std::shared_ptr<NotificationCallback> callback)
{
    HardwareFftRequestImpl* request = find(bandId, fftType);
    if (!request) {
        logWarn(log_, L"Invalide bandId or type, request to create HW FFT stream denied.");
        return nullptr;
    }
    auto toKHz = [](int64_t hz) -> uint32_t {
        // Rounds to the nearest kHz: 1499 Hz gives 1 and 1500 Hz gives 2. Results outside the
        // uint32_t range are clamped.
        const int64_t khz = (hz + 500) / 1000;
        return khz <= 0 ? 0u : khz >= 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(khz);
    };
    const uint32_t startKHz = toKHz(startHz);
    // The edges are compared in Hz, before rounding: 1000000 to 1000100 Hz is a window from 1000
    // to 1000 kHz, not one up to the band's right edge.
    const uint32_t stopKHz = stopHz == startHz ? request->getRightBandEdgeKHz() : toKHz(stopHz);
    request->registerCallback(callback);
    return buffers_.make<RtFftPlotBufferImpl>(request->store(), startKHz, stopKHz, std::move(callback));
}
