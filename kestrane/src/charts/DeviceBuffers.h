#pragma once

#include "kestrane/src/charts/ChartSources.h"
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/Interferer.h"

#include <vector>

namespace charts {

// The interferer and network buffers a device chart opens, with their callbacks, and the last copy
// of each. The copies keep their storage from refresh to refresh.
class DeviceBuffers {
public:
    DeviceBuffers() = default;
    DeviceBuffers(const DeviceBuffers&) = delete;
    DeviceBuffers& operator=(const DeviceBuffers&) = delete;
    ~DeviceBuffers() { Close(); }

    // Closes any open buffers, then asks for both; true when both came back.
    bool Open(ChartSources& sources, ChartSources::Callback interferers, ChartSources::Callback networks);
    // Network buffer first; an exception while closing is logged and the buffer forgotten all the same.
    void Close();
    bool IsOpen() const { return interfererBuffer_ && networkBuffer_; }
    // Copies both buffers; false (nothing copied) while either is missing.
    bool Fetch();
    bool HasCopies() const { return copied_; }
    const std::vector<Interferer>& Interferers() const { return interferers_; }
    const std::vector<Bss>& Networks() const { return networks_; }

private:
    InterfererBuffer* interfererBuffer_ = nullptr;
    BssBuffer* networkBuffer_ = nullptr;
    ChartSources::Callback interfererCallback_, networkCallback_;
    std::vector<Interferer> interferers_;
    std::vector<Bss> networks_;
    bool copied_ = false;
};

} // namespace charts
