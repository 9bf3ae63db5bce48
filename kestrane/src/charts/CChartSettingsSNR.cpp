/*
 * Recognises a saved signal-to-noise element by its name alone.
 */
#include "kestrane/src/charts/CChartSettingsSNR.h"

#include "kestrane/src/xml/BXmlElement.h"

namespace charts {

bool CChartSettingsSNR::MatchesElement(const BXmlElement& element) { return element.HasName(kElement); }

} // namespace charts
