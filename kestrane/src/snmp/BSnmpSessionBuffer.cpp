/*
 * Answers the scalar group's one value straight from the current analysis instance, without a
 * snapshot.
 */
#include "kestrane/src/snmp/BSnmpSessionBuffer.h"

#include "kestrane/src/snmp/SnmpConsole.h"
#include "kestrane/src/snmp/SnmpVarBind.h"

BSnmpSessionBuffer::BSnmpSessionBuffer(SnmpConsole& console, const std::string& enterprise)
    : console_(console), prefix_(enterprise + ".1.2")
{
    columns_.push_back({prefix_ + ".1", SnmpVarBind::kGauge32, 1});
}

void BSnmpSessionBuffer::GetValue(const Column& column, int row, SnmpVarBind& bind) const
{
    // The session may have ended while the request was on its way.
    const auto analysis = console_.GetAnalysis();
    if (!analysis) {
        bind.SetType(SnmpVarBind::kNull);
        return;
    }
    // Read anew for each answer, so a new session shows at once; the time is cut to 32 bits to fit
    // Gauge32.
    bind.SetNumber(static_cast<uint32_t>(analysis->GetInitTime()));
}
