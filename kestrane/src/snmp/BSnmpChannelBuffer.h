#pragma once

#include "kestrane/src/snmp/BSnmpBuffer.h"
#include "kestrane/src/snmp/SnmpChannelSummary.h"

#include <memory>
#include <optional>

class SnmpAnalysisSource;
class SnmpChannelSummaryBuffer;
class SnmpConsole;

// The channel table E.1.3.1: one row per monitored channel of the channel summaries.
class BSnmpChannelBuffer : public BSnmpBuffer {
public:
    BSnmpChannelBuffer(SnmpConsole& console, const std::string& enterprise);
    ~BSnmpChannelBuffer() override;

    const std::string& GetOidPrefix() const override { return prefix_; }
    const std::vector<Column>& GetColumns() const override { return columns_; }
    void Refresh() override;
    bool IsLoaded() const override { return summaries_.has_value(); }
    int GetRowCount() const override { return static_cast<int>(rows_.size()); }
    void GetValue(const Column& column, int row, SnmpVarBind& bind) const override;

private:
    SnmpConsole& console_;
    std::string prefix_;
    std::vector<Column> columns_;
    std::shared_ptr<SnmpAnalysisSource> analysis_;        // the instance the buffer came from
    std::unique_ptr<SnmpChannelSummaryBuffer> buffer_;    // the library's buffer, held for life
    std::optional<std::vector<SnmpChannelSummary>> summaries_; // the copied snapshot
    std::vector<std::size_t> rows_;                       // snapshot indexes of monitored channels
};
