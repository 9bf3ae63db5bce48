#pragma once

#include "serverLib/Orvex/libsrc/AboutSensorInfo.h"

#include <cstdint>
#include <string>

class Orvex;
class Qeb;
class SensorStatus;

// The about-the-sensor text: the sensor's status, its clients, radio bands and regulatory
// ranges, the instance's channels and classifiers, each label from the language module.
class SensorInfo : public AboutSensorInfo {
public:
    // Neither is owned; both must live until getLength has returned.
    SensorInfo(Qeb* sensor, Orvex* instance) : sensor_(sensor), instance_(instance) {}

    // Builds the text onto what the object holds already; its length in characters.
    int getLength() override;
    // Copies at most size - 1 characters and a terminator (the rest zero-filled); the length now
    // in destination.
    int getText(wchar_t* destination, int size) override;
    void release() override;

    const std::wstring& text() const { return text_; }

    // "%u.%u.%u" of (v >> 24, (v >> 16) & 0xFF, v & 0xFFFF), or "%u.%u" of (v >> 24, v & 0xFFFF).
    static std::wstring formatVersion(uint32_t v, bool full);
    // "%d" days and the three fields of format 2055 from a signed uptime in seconds.
    static std::wstring formatUptime(uint32_t uptimeSecs);
    // The range text of a band, formats 2041 to 2043.
    static std::wstring rangeText(uint32_t leftKHz, uint32_t rightKHz);
    // The compliance rows (text ids) a band of [leftKHz, rightKHz] covers, in table order.
    static std::wstring complianceRows(uint32_t leftKHz, uint32_t rightKHz);

private:
    void build();
    // The platform description, versions, debugging, crashes and (from a sensor that was asked
    // now, live) the lost dwells.
    static std::wstring platformLines(const SensorStatus& status, bool live);

    Qeb* sensor_;       // live or replayed sensor, not owned
    Orvex* instance_;   // the instance that made the object, not owned
    std::wstring text_; // the text built so far
};
