/*
 * Builds the marker readouts by formatting the number first and then inserting it into a string
 * resource, one for the marker and one for the delta. The temporary number text lives until the
 * call ends, so passing its c_str() is valid.
 */
#include "kestrane/src/plots/MarkerTexts.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/format/ValueFormat.h"
#include "kestrane/src/plots/PlotStrings.h"

namespace plots {

std::wstring MarkerTexts::MarkerX(double hz)
{
    return FormatResourceString(ids::kMarkerX, FormatEngineering(hz).c_str());
}

std::wstring MarkerTexts::DeltaX(double hz)
{
    return FormatResourceString(ids::kDeltaX, FormatEngineering(hz).c_str());
}

std::wstring MarkerTexts::MarkerLevel(double dbm)
{
    return FormatResourceString(ids::kMarkerLevel, FormatFixed(dbm, 1).c_str());
}

std::wstring MarkerTexts::DeltaLevel(double db)
{
    return FormatResourceString(ids::kDeltaLevel, FormatFixed(db, 1).c_str());
}

// Uses the same resource as MarkerLevel, so a change to that text shows in both the dBm and the
// percent readouts.
std::wstring MarkerTexts::MarkerPercent(double percent)
{
    return FormatResourceString(ids::kMarkerLevel, FormatValueRes818(percent).c_str());
}

std::wstring MarkerTexts::DeltaPercent(double percent)
{
    return FormatResourceString(ids::kDeltaLevel, FormatValueRes818(percent).c_str());
}

} // namespace plots
