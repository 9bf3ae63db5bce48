/*
 * Adds the duty type to what the base class loads and saves; the number is taken without a range
 * check, so code that uses it must bound it.
 */
#include "kestrane/src/charts/CChartSettingsDCvCh.h"

#include "kestrane/src/xml/BXmlDocument.h"
#include "kestrane/src/xml/BXmlElement.h"

namespace charts {

bool CChartSettingsDCvCh::MatchesElement(const BXmlElement& element) { return element.HasName(kElement); }

void CChartSettingsDCvCh::LoadOwn(const BXmlElement& element) { element.ReadInt(typeDutyCycle_, "TypeDutyCycle"); }

void CChartSettingsDCvCh::SaveOwn(BXmlDocument& writer) const { writer.WriteInt(typeDutyCycle_, "TypeDutyCycle"); }

} // namespace charts
