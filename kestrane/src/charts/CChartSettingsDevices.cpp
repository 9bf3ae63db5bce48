/*
 * Recognises a saved active-devices element by its name alone.
 */
#include "kestrane/src/charts/CChartSettingsDevices.h"

#include "kestrane/src/xml/BXmlElement.h"

namespace charts {

bool CChartSettingsDevices::MatchesElement(const BXmlElement& element) { return element.HasName(kElement); }

} // namespace charts
