/*
 * Resolves a band identifier to its start and end frequency by searching a small constant table.
 */
#include "kestrane/src/BLocp/service/LocpForwardingConsole.h"

#include <iterator>

namespace {

struct FixedBand {
    const wchar_t* id;
    int64_t startHz;
    int64_t endHz;
};

// Frequencies are in hertz and need 64 bits: 5850000000 exceeds the 32-bit limit of 4294967295.
// The table leaves a gap between 5.35 and 5.47 GHz.
constexpr FixedBand kFixedBands[] = {
    {L"12345678-1234-5678-9012-123456789014", 2400000000LL, 2500000000LL},
    {L"12345678-1234-5678-9012-123456789015", 5150000000LL, 5250000000LL},
    {L"12345678-1234-5678-9012-123456789016", 5250000000LL, 5350000000LL},
    {L"12345678-1234-5678-9012-123456789018", 5470000000LL, 5725000000LL},
    {L"12345678-1234-5678-9012-123456789019", 5725000000LL, 5850000000LL},
};

} // namespace

// The match is exact, case included; an unknown identifier leaves both outputs untouched.
bool LocpForwardingConsole::FindBandRange(const std::wstring& bandId, int64_t& startHz, int64_t& endHz)
{
    for (const FixedBand& band : kFixedBands) {
        if (bandId == band.id) {
            startHz = band.startHz;
            endHz = band.endHz;
            return true;
        }
    }
    return false;
}
