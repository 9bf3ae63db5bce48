#pragma once

#include "serverLib/Orvex/libsrc/SnapshotBufferParams.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the snapshot-buffer capture dialogs decide: reading each field (number and unit, clamped
// into its limits, shown again in its display form), moving the start frequency into a monitored
// band, which fields the trigger mode enables, the folder, the record handed to the library, and
// how a capture's end is reported and stopped. No window.
class SnapshotCaptureModel {
public:
    enum Field : int { kCount, kTriggerValue, kTriggerDelay, kRefLevel, kSweepTime, kStart, kStop, kStep, kFieldCount };
    enum TriggerMode : int { kNoTrigger = 0, kLevelTrigger = 1, kClassifierTrigger = 2 };
    struct Band {
        std::int64_t low = 0, high = 0; // Hz
        int minLevel = 0, maxLevel = 0; // dBm
    };

    // resolutionUnit: the library's radio resolution unit; 0 without an instance.
    SnapshotCaptureModel(int resolutionUnit, std::vector<Band> monitoredBands);

    // The first field the capture cannot go without that is left empty (the start and stop
    // frequencies have no default), or nothing.
    static std::optional<Field> FirstMissing(const std::array<std::wstring, kFieldCount>& texts);
    // Reads every field from its text, in order, and keeps each one's display text.
    void ReadAll(const std::array<std::wstring, kFieldCount>& texts);
    double Value(Field f) const { return values_[f]; }
    const std::wstring& Text(Field f) const { return texts_[f]; }

    int triggerMode = kNoTrigger;
    bool IsEnabled(Field f) const;

    // A non-empty folder ends with a separator; an empty one is the setting, else the default.
    static std::wstring NormaliseFolder(const std::wstring& folder, const std::wstring& setting,
                                        const std::wstring& defaultFolder);
    // The library's record; folder must outlive it.
    SnapshotBufferParams Params(const std::wstring& folder) const;

    // How the end of a capture is reported: the message (none: nothing shown), its style, and the
    // stop flag for each answer. A capture ended by the session is not stopped.
    struct Report {
        std::optional<std::uint32_t> message;
        unsigned style = 0;
        bool stop = true;       // stopSnapshotCapture is called
        bool flagOnYes = false; // its flag for Yes (and OK)
        bool flagOnNo = false;
    };
    static Report ReportFor(int status, int subCode);

    // Limits as they stand (the start frequency's band sets the stop and reference-level ones).
    double Minimum(Field f) const;
    double Maximum(Field f) const;

private:
    double Parse(Field f, const std::wstring& text) const;
    double SnapToBand(double start);
    std::wstring Display(Field f) const;

    int unit_;
    std::vector<Band> bands_;
    std::array<double, kFieldCount> values_{};
    std::array<std::wstring, kFieldCount> texts_{};
    double bandLow_ = 99e9, bandHigh_ = 99e9;
    double refMin_ = -130, refMax_ = 6;
};
