/*
 * Composes the legend text of a trace row from string resources. Legend joins RowLabel and Status,
 * and Status goes from the general cases to the particular: a row beyond the trace count, then a
 * row that is off, then the text for its status number.
 */
#include "kestrane/src/plots/TraceStatusText.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/plots/PlotStrings.h"

#include <cstdint>

namespace plots {

std::wstring TraceStatusText::Status(int status, int row, int traceCount, bool traceOn, const std::wstring& name)
{
    // Tested first, so a row beyond the count reads "none" even when it is also off.
    if (row >= traceCount)
        return LoadResString(ids::kNone);
    if (!traceOn || status == 0)
        return LoadResString(ids::kTraceOff);
    // Indexed directly by status; the 0 in front only fills the place of status 0, which has
    // returned above.
    static constexpr std::uint32_t kByStatus[] = {0,           ids::kStatusShown, ids::kStatusRefusedPlayback,
                                                  ids::kStatusWaiting, ids::kStatus4, ids::kStatus5,
                                                  ids::kStatus6, ids::kStatus7, ids::kStatus8,
                                                  ids::kStatusOpen, ids::kStatusSingle};
    // Keeps the index inside the table; any other status gives an empty text.
    if (status < 1 || status > 10)
        return {};
    return FormatResourceString(kByStatus[status], name.c_str());
}

// Rows count from 0 in the code and from 1 in the label.
std::wstring TraceStatusText::RowLabel(int row) { return FormatResourceString(ids::kRowLabel, row + 1); }

std::wstring TraceStatusText::Legend(int status, int row, int traceCount, bool traceOn, const std::wstring& name)
{
    return RowLabel(row) + L" " + Status(status, row, traceCount, traceOn, name);
}

} // namespace plots
