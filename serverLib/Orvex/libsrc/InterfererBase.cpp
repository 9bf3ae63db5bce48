/*
 * Holds the comparison, text and file helpers that interferer records share. Comparison goes from
 * instance id down to address and returns 0 for records taken to be the same device. The two file
 * helpers walk lists of member pointers, so one loop serves both reading and writing, and the list
 * order is the file layout.
 */
#include "serverLib/Orvex/libsrc/InterfererBase.h"

#include "serverLib/Orvex/libsrc/DeviceBodyLog.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

const int InterfererBase::MAX_INTF_ADDR = 20;
const int InterfererBase::MAX_TRNSMIT_CNT = 8;

uint64_t InterfererBase::uniqueId() const { return makeIntfId(firstSeen, instanceId); }

int InterfererBase::operator-(const InterfererBase& b) const
{
    const InterfererBase& a = *this;
    if (a.instanceId != 0 && a.instanceId == b.instanceId) return 0;
    // Subtracting a from b puts higher classifier ids first: 5 against 3 gives -2.
    if (a.classifierId != b.classifierId) return b.classifierId - a.classifierId;
    if (a.networkAddressLength != b.networkAddressLength) return b.networkAddressLength - a.networkAddressLength;
    if (a.networkAddressLength != 0) {
        const int n = std::clamp(a.networkAddressLength, 0, MAX_INTF_ADDR);
        for (int i = 0; i < n; ++i) {
            if (b.networkAddress[i] != a.networkAddress[i]) return int(b.networkAddress[i]) - int(a.networkAddress[i]);
        }
        return 0;
    }
    if (a.status == 1 && b.status == 1) return static_cast<int>(b.instanceId - a.instanceId);
    // Lacking addresses, records of one classifier count as the same device unless both are
    // active.
    return 0;
}

// Each piece's NUL is overwritten by the next byte's digits. The pointer returned is to a member
// that the next call rewrites.
wchar_t* InterfererBase::getNetworkStr()
{
    const int n = std::clamp(networkAddressLength, 0, MAX_INTF_ADDR);
    networkText[0] = L'\0';
    // The last byte goes without its colon: "XX:" and a NUL for it would end one past the array.
    for (int i = 0; i < n; ++i)
        std::swprintf(networkText + 3 * i, i + 1 < n ? 4 : 3, i + 1 < n ? L"%2.2X:" : L"%2.2X", networkAddress[i]);
    return networkText;
}

// The power test is written so that a NaN also gives 0. At -80 dBm a duty of 12.7 gives 12, at -93
// dBm it gives 0.
int InterfererBase::rssWeightedValue(float power, float dutyCycle)
{
    // A duty read from a file may be anything; out of an int's range it would not convert.
    if (!(power > -93.0f) || !std::isfinite(dutyCycle)) return 0;
    return static_cast<int>(std::clamp(dutyCycle, -1.0e9f, 1.0e9f));
}

int InterfererBase::mapModulation(int32_t kindCode)
{
    return kindCode == -1 || (kindCode >= 1 && kindCode <= 10) ? kindCode : 0;
}

void InterfererBase::flagsDiskIO(DiskIO& d)
{
    for (bool* f : {&hasCenterFrequency, &hasBandwidth, &hasPllError, &hasDutyCycle, &hasPulsesPerSecond, &hasSpare,
                    &hasFreqDeviation, &hasSymbolRate, &hasBitsPerSymbol, &hasGuard, &hasPapr, &hasPeriod})
        DeviceBodyLog::flag(d, *f);
}

void InterfererBase::measurementsDiskIO(DiskIO& d)
{
    for (int64_t* v : {&pulsesPerSecond, &spare, &freqDeviation, &symbolRate, &bitsPerSymbol, &guard, &period})
        DeviceBodyLog::i64(d, *v);
}
