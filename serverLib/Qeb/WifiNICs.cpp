#include "serverLib/Qeb/WifiNICs.h"

#include <algorithm>
#include <cwchar>

WifiNICs::WifiNICs()
{
    for (auto& nic : nics) {
        std::wcsncpy(nic.macText, L"00:00:00:00:00:00", 18);
        nic.nicValue = 0;
    }
}

WifiNICs::WifiNICs(const WifiNICs& other) : WifiNICs() { *this = other; }

WifiNICs& WifiNICs::operator=(const WifiNICs& other)
{
    if (this == &other)
        return *this;
    frequencies = other.frequencies;
    nicCount = std::min(other.nicCount, maxNics);
    for (unsigned i = 0; i < maxNics; ++i)
        nics[i] = other.nics[i];
    return *this;
}
