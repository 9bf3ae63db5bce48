#pragma once

#include "common/LogHandle.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class BandList;
class HardwareFftRequestImpl;
class NotificationCallback;
class NotificationRelay;
class OpenBuffers;
class RtFftPlotBuffer;
class ServerStream;

// The hardware FFT requests of an instance, one per monitored band and FFT type.
//
// A closed request is kept (retired) rather than deleted: the sensor link may be handing it a
// record or an event on its own thread at that moment. releaseRetired frees them once the
// link's threads have ended.
class HwFftRequestTable {
public:
    // Buffers made by createPlotBuffer live in buffers until their close.
    explicit HwFftRequestTable(OpenBuffers& buffers);
    HwFftRequestTable(const HwFftRequestTable&) = delete;
    HwFftRequestTable& operator=(const HwFftRequestTable&) = delete;
    ~HwFftRequestTable();

    // (bandId << 16) | fftType, the band id's low 16 bits in the upper half.
    static int32_t keyOf(int bandId, int fftType);
    // {1, 3, 4} with the high-resolution types, else {1, 0, 2}.
    static std::vector<int> fftTypes(bool highResolution);

    // A request for every band (ascending id) and type; true when all of them exist.
    bool open(BandList& bands, NotificationRelay* relay, bool highResolution);
    // Closes every request and empties the table.
    void closeAll();
    // Closes the requests of one band (before the band itself is stopped).
    void closeBand(int bandId);
    // Frees the closed requests; only once nothing can deliver to them any more.
    void releaseRetired();

    HardwareFftRequestImpl* find(int bandId, int fftType) const;
    size_t size() const { return requests_.size(); }
    bool empty() const { return requests_.empty(); }
    // Every open request in key order.
    std::vector<ServerStream*> streams() const;

    // The buffer over one request's window [startHz, stopHz] (stop == start: to the band's
    // right edge), with the callback registered; null with a warning when there is no such
    // request. The buffer reads the request's store, which it may outlive.
    RtFftPlotBuffer* createPlotBuffer(int bandId, int64_t startHz, int64_t stopHz, int fftType,
                                      std::shared_ptr<NotificationCallback> callback);

private:
    void retire(std::unique_ptr<HardwareFftRequestImpl> request);

    LogHandle log_;                                                     // bv.orvex
    OpenBuffers& buffers_;                                              // owner of the buffers made
    std::map<int32_t, std::unique_ptr<HardwareFftRequestImpl>> requests_; // by key
    std::vector<std::unique_ptr<HardwareFftRequestImpl>> retired_;      // closed, not yet freed
};
