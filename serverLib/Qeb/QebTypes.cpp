/*
 * Turns a request kind into fixed text for log lines. The parameter is a plain int32_t, so a value
 * outside the enum, such as 9, is accepted and gets the default text.
 */
#include "serverLib/Qeb/QebTypes.h"

namespace qeb {

const char* requestTypeName(int32_t type)
{
    switch (type) {
    case REQ_MONITORED_BAND: return "Monitored Band";
    case REQ_HW_FFT: return "HwFFT Stream";
    case REQ_PVF: return "PVF Stream";
    case REQ_PVT: return "PVT Stream";
    case REQ_AQ: return "AQ Stream";
    case REQ_INTERFERER: return "Interferer Stream";
    case REQ_WIFI802: return "802.11 Event Stream";
    case REQ_GEIGER: return "Geiger Counter Stream";
    case REQ_SNAPSHOT_BUFFER: return "Snapshot Buffer Stream";
    case REQ_FAST_RSS: return "Fast RSS Stream";
    default: return "Illegal Request Type";
    }
}

} // namespace qeb
