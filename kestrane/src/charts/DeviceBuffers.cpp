/*
 * Holds a pair of library buffers and copies their contents on request. Open obtains both, Fetch
 * refreshes the copies, and Close ends the pair and empties them. The buffers are used through raw
 * pointers, which are null whenever nothing is open.
 */
#include "kestrane/src/charts/DeviceBuffers.h"

#include "common/LogHandle.h"
#include "common/LogMessages.h"
#include "serverLib/Orvex/libsrc/BssBuffer.h"
#include "serverLib/Orvex/libsrc/InterfererBuffer.h"

#include <algorithm>

namespace charts {

bool DeviceBuffers::Open(ChartSources& sources, ChartSources::Callback interferers, ChartSources::Callback networks)
{
    Close();
    interfererCallback_ = interferers;
    networkCallback_ = networks;
    interfererBuffer_ = sources.CreateInterfererBuffer(std::move(interferers));
    networkBuffer_ = sources.CreateBssBuffer(std::move(networks));
    // When just one buffer came back the result is false, yet that one stays held until Close or
    // the next Open.
    return IsOpen();
}

void DeviceBuffers::Close()
{
    interfererCallback_.reset();
    networkCallback_.reset();
    if (networkBuffer_) {
        try {
            networkBuffer_->close();
        } catch (...) {
            // Swallowed here because the destructor also calls Close, and an exception leaving it
            // would end the program.
            logWarn(LogHandle("bv.cons.charts"), L"Warning: Devices chart exception closing bss buffer.\n");
        }
        networkBuffer_ = nullptr;
    }
    if (interfererBuffer_) {
        try {
            interfererBuffer_->close();
        } catch (...) {
            logWarn(LogHandle("bv.cons.charts"), L"Warning: Devices chart exception closing interf buffer.\n");
        }
        interfererBuffer_ = nullptr;
    }
    interferers_.clear();
    networks_.clear();
    copied_ = false;
}

bool DeviceBuffers::Fetch()
{
    if (!IsOpen())
        return false;
    const int ni = std::max(0, interfererBuffer_->getActiveCount());
    interferers_.resize(static_cast<std::size_t>(ni));
    const int gotI = ni > 0 ? interfererBuffer_->copyActive(interferers_.data(), ni) : 0;
    // The copy may return fewer records than were counted, or a negative number; cutting the list
    // to 0..ni drops entries that were not filled.
    interferers_.resize(static_cast<std::size_t>(std::clamp(gotI, 0, ni)));
    const int nb = std::max(0, networkBuffer_->getNetworkCount());
    networks_.resize(static_cast<std::size_t>(nb));
    const int gotB = nb > 0 ? networkBuffer_->copyNetworks(networks_.data(), nb) : 0;
    networks_.resize(static_cast<std::size_t>(std::clamp(gotB, 0, nb)));
    // Stays true once a fetch has counted a record, even if later ones find none; only Close
    // resets it.
    copied_ = copied_ || ni > 0 || nb > 0;
    return true;
}

} // namespace charts
