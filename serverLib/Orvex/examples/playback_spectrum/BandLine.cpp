/*
 * Turns a band's newest sweep into one line of text, copying the sweep out of the plot buffer,
 * searching it for peaks between the band's edges and appending each piece through a bounded
 * formatter.
 */
#include "serverLib/Orvex/examples/playback_spectrum/BandLine.h"

#include "serverLib/Orvex/examples/live_spectrum/SpectrumPeaks.h"
#include "serverLib/Orvex/libsrc/MonitoredBand.h"
#include "serverLib/Orvex/libsrc/RtFftPlotBuffer.h"
#include "serverLib/Orvex/libsrc/SoftSweep.h"

#include <algorithm>
#include <cstdio>

namespace {

template <class... Args> void append(std::string& out, const char* format, Args... args)
{
    // snprintf returns the length the full text needed, so a 300-character piece is cut to the 255
    // stored; a negative result adds nothing.
    char buffer[256];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    if (n > 0)
        out.append(buffer, static_cast<size_t>(std::min<int>(n, sizeof buffer - 1)));
}

} // namespace

std::string BandLine::of(const orvex::MonitoredBand& band, RtFftPlotBuffer& buffer)
{
    const int points = buffer.getPointCount();
    SoftSweep sweep(points > 0 ? static_cast<uint32_t>(points) : 0);
    const int got = points > 0 ? buffer.getLatestSweep(sweep) : 0;
    std::string line;
    append(line, "  %-20ls ", band.name[0] ? band.name : L"(band)");
    // Covers both a buffer without points, which is never asked for a sweep, and one that
    // delivered none.
    if (got <= 0)
        return line + "no sweep yet";
    const auto peaks = findSpectrumPeaks(sweep, static_cast<uint32_t>(got), band.low, band.high, 10.0f, 5000000, 5);
    append(line, "%d points, sweep time %u:", got, sweep.getTime());
    if (peaks.empty())
        line += " no peak above the floor";
    for (const SpectrumPeak& p : peaks)
        append(line, "  %.1f MHz %.1f dBm", p.frequencyHz / 1e6, p.levelDbm);
    return line;
}
