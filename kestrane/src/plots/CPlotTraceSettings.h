#pragma once

#include <cstdint>

class BXmlDocument;
class BXmlElement;

namespace plots {

// The options of one trace row: shown or not, and how its sweeps are processed (0 average, 1 live,
// 2 max hold; 3 to 5 the duty-cycle traces). Each plot kind writes it under its own element name.
class CPlotTraceSettings {
public:
    CPlotTraceSettings(const char* elementName, std::int16_t defaultType)
        : element_(elementName), traceType_(defaultType) {}

    bool IsOn() const { return on_; }
    void SetOn(bool on) { on_ = on; }
    std::int16_t GetTraceType() const { return traceType_; }
    void SetTraceType(std::int16_t type) { traceType_ = type; }
    std::int32_t GetPointCount() const { return points_; }
    void SetPointCount(std::int32_t n) { points_ = n; }
    const char* ElementName() const { return element_; }

    // Reads "IsOn" and "TraceType" from the trace's own element.
    void Load(const BXmlElement& element);
    // Writes the trace's element with its two keys.
    void Save(BXmlDocument& writer) const;

private:
    const char* element_;       // e.g. "SoftwarePvFTrace"
    bool on_ = false;           // "IsOn"
    std::int16_t traceType_;    // "TraceType"
    std::int32_t points_ = 0;   // points of the shown sweep; not stored
};

} // namespace plots
