/*
 * Keeps one fixed table of graph kinds and looks rows up in it by settings element, tag text,
 * command or window class. Each lookup walks the table from the top and returns an index into
 * Kinds(), or -1 when no row matches, so callers must test for -1 before indexing.
 */
#include "kestrane/src/views/GraphKindRegistry.h"

#include "kestrane/src/xml/BXmlElement.h"

namespace views {

const std::array<GraphKind, GraphKindRegistry::kCount>& GraphKindRegistry::Kinds()
{
    // Built on the first call and shared afterwards. A row removed without lowering kCount leaves
    // a zeroed last entry, whose null name pointers the string comparisons below cannot take.
    static const std::array<GraphKind, kCount> kinds = {{
        {32783, "CPlotWndRTFFT", "RealTimeFFTGraphSettings", 12},
        {32784, "CPlotWndFFTDC", "FFTDutyCycleGraphSettings", 14},
        {32785, "CPlotWndSpec", "SweptSpectogramSettings", 13},
        {32788, "CPlotWndPvT", "SoftwarePvTGraphSettings", 15},
        {32787, "CPlotWndPvF", "SoftwarePvFGraphSettings", 16},
        {32799, "CChartWndDCvT", "DutyCycleVsTimeGraphSettings", 8},
        {32798, "CChartWndDCvCh", "DutyCycleVsChannelGraphSettings", 7},
        {32796, "CChartWndDvCh", "DevicesVsChannelGraphSettings", 34},
        {32797, "CChartWndDvT", "DevicesVsTimeGraphSettings", 8},
        {32795, "CChartWndDevices", "ActiveDevicesGraphSettings", 22},
        {32800, "CChartWndPvCh", "InterferencePowerGraphSettings", 41},
        {32801, "CChartWndSNR", "SNRGraphSettings", 60},
    }};
    return kinds;
}

int GraphKindRegistry::FindByElement(const BXmlElement& element)
{
    if (!element.IsValid())
        return -1;
    for (int i = 0; i < kCount; ++i)
        if (element.HasName(Kinds()[static_cast<std::size_t>(i)].element))
            return i;
    return -1;
}

int GraphKindRegistry::FindByElementName(const std::wstring& tag)
{
    for (int i = 0; i < kCount; ++i) {
        const std::string e = Kinds()[static_cast<std::size_t>(i)].element;
        // Widens the tag char by char, which is enough because the table's tags are plain ASCII.
        if (tag == std::wstring(e.begin(), e.end()))
            return i;
    }
    return -1;
}

int GraphKindRegistry::FindByCommand(int command)
{
    // The rows are not sorted by command (32788 stands before 32787), hence the linear scan; 32787
    // gives index 4.
    for (int i = 0; i < kCount; ++i)
        if (Kinds()[static_cast<std::size_t>(i)].command == command)
            return i;
    return -1;
}

int GraphKindRegistry::FindByWindowClass(const std::string& windowClass)
{
    for (int i = 0; i < kCount; ++i)
        if (windowClass == Kinds()[static_cast<std::size_t>(i)].windowClass)
            return i;
    return -1;
}

} // namespace views
