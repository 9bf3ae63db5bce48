#pragma once

#include <cstdint>
#include <string>

// Protocol and monitoring tuning values of a session, with their defaults; the optional file
// "nsiconfig.txt" overrides them, one value per line in this order. The first 27 are recorded
// into capture files.
struct QebNSIConfigParams {
    uint32_t debugFlags = 0;                 // non-zero: debug keep-alive values and Debug at start-up
    uint32_t defaultUpdateMs = 1000;         // band update interval, 2.4 GHz
    uint32_t defaultUpdateMs5G = 2000;       // band update interval, 5 GHz
    uint32_t defaultDwellMs = 35;            // dwell time, 2.4 GHz
    uint32_t defaultDwellMs5G = 21;          // dwell time, 5 GHz
    uint32_t bandWord20Default = 2000;       // monitor-band word at +20, 2.4 GHz
    uint32_t bandWord20Default5G = 2000;     // monitor-band word at +20, 5 GHz
    uint32_t value8 = 20;                    // unused value 8
    uint32_t value9 = 20;                    // unused value 9
    uint32_t configValue = 0x7FF;            // copied into each classifier template
    uint32_t aqFieldMask = 0x17F;            // air-quality measurements allowed
    uint16_t value12 = 20;                   // unused value 12
    uint16_t value13 = 20;                   // unused value 13
    uint8_t value14 = 3;                     // unused value 14
    uint8_t bandByte44Default = 20;          // monitor-band byte at +44, 2.4 GHz
    uint8_t bandByte44Default5G = 10;        // monitor-band byte at +44, 5 GHz
    uint8_t hwFftByte21 = 1;                 // hardware FFT open byte at +21
    uint8_t pvtByte26 = 1;                   // PvT open byte at +26
    uint8_t pvfByte22 = 1;                   // PvF open byte at +22
    uint16_t pvtWord28 = 0x7FFF;             // PvT open word at +28
    uint16_t pvfWord24Alt = 0x7FFF;          // PvF open word at +24 with presetSelect set
    uint16_t pvfWord24 = 0x1C50;             // PvF open word at +24
    uint16_t protoMonitorWord8 = 120;        // 802.11 monitor word at +8
    uint16_t protoMonitorWord10 = 1050;      // 802.11 monitor word at +10
    uint8_t protoMonitorByte12 = 120;        // 802.11 monitor byte at +12
    uint8_t protoMonitorByte13 = 90;         // 802.11 monitor byte at +13
    uint8_t protoMonitorByte14 = 3;          // 802.11 monitor byte at +14
    uint8_t protoMonitorByte12Type1 = 0;     // 802.11 monitor byte at +12, NIC type 1
    uint16_t protoMonitorWord10Type1 = 0;    // 802.11 monitor word at +10, NIC type 1
    uint16_t protoMonitorWord10Type1Alt = 1; // the same with monitorValue1 set
    uint32_t defaultUpdateMsSub2G = 1000;    // band update interval below 2 GHz
    uint32_t defaultDwellMsSub2G = 35;       // dwell time below 2 GHz
    uint32_t bandWord20DefaultSub2G = 2000;  // monitor-band word at +20 below 2 GHz
    uint32_t value34 = 20;                   // unused value 34
    uint16_t value35 = 0;                    // unused value 35
    uint8_t bandByte44DefaultSub2G = 20;     // monitor-band byte at +44 below 2 GHz

    // Reads the tuning file: values in table order, each on its own line; the first missing or
    // unreadable line ends the reading and later values keep their defaults. No file: no change.
    void readConfigFile(const std::string& path);

    // "<documents>/Tellum/Brisvane/config/nsiconfig.txt".
    static std::string defaultConfigPath();
};
