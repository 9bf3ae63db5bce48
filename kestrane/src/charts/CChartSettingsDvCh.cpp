/*
 * Recognises a saved devices-by-channel element by its name alone.
 */
#include "kestrane/src/charts/CChartSettingsDvCh.h"

#include "kestrane/src/xml/BXmlElement.h"

namespace charts {

bool CChartSettingsDvCh::MatchesElement(const BXmlElement& element) { return element.HasName(kElement); }

} // namespace charts
