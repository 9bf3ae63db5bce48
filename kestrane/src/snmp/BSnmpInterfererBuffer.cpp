/*
 * Answers the interferer table from a copy of the analysis library's interferer records. The
 * buffer is opened once at construction; a Refresh replaces the copy and lists in rows_ the
 * records with a non-zero status. GetValue goes through rows_ to reach a record, so it needs a
 * loaded snapshot and a row below GetRowCount().
 */
#include "kestrane/src/snmp/BSnmpInterfererBuffer.h"

#include "kestrane/src/snmp/SnmpConsole.h"
#include "kestrane/src/snmp/SnmpVarBind.h"

BSnmpInterfererBuffer::BSnmpInterfererBuffer(SnmpConsole& console, const std::string& enterprise)
    : console_(console), prefix_(enterprise + ".1.4.1")
{
    const std::string entry = prefix_ + ".1.";
    auto add = [&](const std::string& column, uint8_t type) {
        // Ids count up in order of adding, so they match the OID number only up to column 18: 19.1
        // gets 19, but 20.1 gets 23 and 22.4 gets 34.
        columns_.push_back({entry + column, type, static_cast<int>(columns_.size()) + 1});
    };
    // Declared types; every column but the first answers NULL, so they never reach the wire.
    add("1", SnmpVarBind::kGauge32);
    for (int c = 2; c <= 18; ++c) {
        const bool text = c == 2 || c == 6 || c == 7 || c == 9;
        const bool gauge = c == 17 || c == 18;
        add(std::to_string(c), text ? SnmpVarBind::kOctetString : gauge ? SnmpVarBind::kGauge32 : SnmpVarBind::kInteger);
    }
    for (int c = 19; c <= 22; ++c)
        for (int sub = 1; sub <= 4; ++sub)
            add(std::to_string(c) + "." + std::to_string(sub),
                sub == 1 ? SnmpVarBind::kOctetString : SnmpVarBind::kInteger);
    analysis_ = console_.GetAnalysis();
    if (analysis_)
        buffer_ = analysis_->OpenInterferers();
    console_.Trace("BSnmpInterfererBuffer Creation.\n");
}

BSnmpInterfererBuffer::~BSnmpInterfererBuffer()
{
    buffer_.reset();
    console_.Trace("BSnmpInterfererBuffer Released.\n");
}

void BSnmpInterfererBuffer::Refresh()
{
    if (!buffer_)
        return;
    // Dropped before counting, so an empty library buffer leaves the table unloaded instead of
    // showing old rows.
    interferers_.reset();
    rows_.clear();
    const int n = buffer_->Count();
    if (n <= 0)
        return;
    interferers_ = buffer_->Copy(n);
    for (std::size_t i = 0; i < interferers_->size(); ++i)
        if ((*interferers_)[i].status != 0)
            rows_.push_back(i);
}

void BSnmpInterfererBuffer::GetValue(const Column& column, int row, SnmpVarBind& bind) const
{
    if (column.id != 1) {
        bind.SetType(SnmpVarBind::kNull);
        return;
    }
    const SnmpInterferer& i = (*interferers_)[rows_[static_cast<std::size_t>(row)]];
    bind.SetNumber(static_cast<uint32_t>(i.uniqueId));
}
