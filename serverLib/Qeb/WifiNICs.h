#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The sensor's Wi-Fi cards and the channels they can monitor.
class WifiNICs {
public:
    static constexpr unsigned maxNics = 8;

    // One card.
    struct Nic {
        std::wstring name;    // first name
        std::wstring version; // second name
        std::wstring details; // third name
        wchar_t macText[18];  // "00:00:00:00:00:00" form
        uint32_t nicValue;    // card value
    };

    WifiNICs();
    WifiNICs(const WifiNICs& other);
    WifiNICs& operator=(const WifiNICs& other);

    std::vector<uint16_t> frequencies; // channels in MHz
    uint32_t nicCount = 0;             // cards in use, at most 8
    Nic nics[maxNics];                 // the cards
};
