/*
 * Recognises a saved interference-power element by its name alone.
 */
#include "kestrane/src/charts/CChartSettingsPvCh.h"

#include "kestrane/src/xml/BXmlElement.h"

namespace charts {

bool CChartSettingsPvCh::MatchesElement(const BXmlElement& element) { return element.HasName(kElement); }

} // namespace charts
