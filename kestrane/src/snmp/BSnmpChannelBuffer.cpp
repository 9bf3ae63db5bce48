/*
 * Answers the channel table from a copy of the analysis library's channel summaries. The
 * constructor lays out the columns and opens the library's buffer once; a Refresh copies the
 * summaries anew and notes in rows_ which of them belong to monitored channels. GetValue reads
 * through rows_ into that copy, so the two must change together, and a row number holds only until
 * the next Refresh.
 */
#include "kestrane/src/snmp/BSnmpChannelBuffer.h"

#include "kestrane/src/snmp/SnmpConsole.h"
#include "kestrane/src/snmp/SnmpNumbers.h"
#include "kestrane/src/snmp/SnmpVarBind.h"

namespace {

// The values double as the last number of each column's OID, so inserting or reordering one
// renumbers the columns after it.
enum ChannelColumn {
    RuntimeId = 1,
    CenterMhz,
    Active,
    TotalDuty,
    InNetworkPower,
    InterferencePower,
    SignalToInterference,
    InNetworkCount,
    OutOfNetworkCount,
    OtherNetworkCount,
    InterfererCount,
    AdHocCount,
    OverlappingCount,
};

} // namespace

BSnmpChannelBuffer::BSnmpChannelBuffer(SnmpConsole& console, const std::string& enterprise)
    : console_(console), prefix_(enterprise + ".1.3.1")
{
    const std::string entry = prefix_ + ".1.";
    columns_.push_back({entry + "1", SnmpVarBind::kGauge32, RuntimeId});
    for (int c = CenterMhz; c <= OverlappingCount; ++c)
        columns_.push_back({entry + std::to_string(c), SnmpVarBind::kInteger, c});
    analysis_ = console_.GetAnalysis();
    if (analysis_)
        buffer_ = analysis_->OpenChannelSummaries();
    console_.Trace("BSnmpChannelBuffer Creation.\n");
}

BSnmpChannelBuffer::~BSnmpChannelBuffer()
{
    buffer_.reset();
    console_.Trace("BSnmpChannelBuffer Released.\n");
}

void BSnmpChannelBuffer::Refresh()
{
    // The buffer is opened only in the constructor; without one the table stays unloaded for this
    // object's life.
    if (!buffer_)
        return;
    summaries_.reset();
    rows_.clear();
    const int n = buffer_->Count();
    if (n <= 0)
        return; // no copy: the next request refreshes again
    summaries_ = buffer_->Copy(n);
    for (std::size_t i = 0; i < summaries_->size(); ++i) {
        const auto channel = console_.FindMonitoredChannel((*summaries_)[i].runtimeChannelId);
        if (channel && console_.IsMonitored(channel->id))
            rows_.push_back(i);
    }
}

void BSnmpChannelBuffer::GetValue(const Column& column, int row, SnmpVarBind& bind) const
{
    // Needs a loaded snapshot and a row below GetRowCount(), neither checked here. If only
    // summaries 0 and 2 are monitored, row 1 reads summary 2.
    const SnmpChannelSummary& s = (*summaries_)[rows_[static_cast<std::size_t>(row)]];
    // A negative value keeps its bit pattern: -70 is handed over as 4294967226.
    auto integer = [&](int32_t value) { bind.SetNumber(static_cast<uint32_t>(value)); };
    auto none = [&] { bind.SetType(SnmpVarBind::kNull); };
    switch (column.id) {
    case RuntimeId:
        integer(s.runtimeChannelId);
        break;
    case CenterMhz: {
        // Whole MHz, the rest dropped: 2412000000 Hz gives 2412, and anything below 1 MHz gives 0
        // and so NULL.
        const int64_t mhz = s.centerHz / 1000000;
        mhz > 0 ? integer(static_cast<int32_t>(mhz)) : none();
        break;
    }
    case Active:
        // The SNMP TruthValue convention: 1 is true, 2 is false.
        integer(s.active ? 1 : 2);
        break;
    case TotalDuty:
        s.totalDutyCycle > 0 ? integer(s.totalDutyCycle) : none();
        break;
    case InNetworkPower: {
        const int32_t power = SnmpNumbers::Truncate(s.maxInNetworkPower);
        power != 0 ? integer(power) : none();
        break;
    }
    case InterferencePower:
        // -92 is the lowest power reported: -92.0 is answered, -92.5 becomes NULL.
        s.maxInterfererPower >= -92.0f ? integer(SnmpNumbers::Truncate(s.maxInterfererPower)) : none();
        break;
    case SignalToInterference:
        s.inNetworkCount > 0 ? integer(SnmpNumbers::Truncate(s.signalToInterference)) : none();
        break;
    case InNetworkCount:
        integer(s.inNetworkCount);
        break;
    case OutOfNetworkCount:
        integer(s.outOfNetworkCount);
        break;
    case OtherNetworkCount:
        integer(s.otherNetworkCount);
        break;
    case InterfererCount:
        integer(s.interfererCount);
        break;
    case AdHocCount:
        integer(s.adHocCount);
        break;
    case OverlappingCount:
        integer(s.overlappingCount);
        break;
    default:
        none();
    }
}
