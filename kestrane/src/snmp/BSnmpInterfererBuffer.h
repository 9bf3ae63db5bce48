#pragma once

#include "kestrane/src/snmp/BSnmpBuffer.h"
#include "kestrane/src/snmp/SnmpInterferer.h"

#include <memory>
#include <optional>

class SnmpAnalysisSource;
class SnmpConsole;
class SnmpInterfererBuffer;

// The interferer table E.1.4.1: one row per active interferer. Only the first column carries a
// value (the instance id); every other column answers NULL.
class BSnmpInterfererBuffer : public BSnmpBuffer {
public:
    BSnmpInterfererBuffer(SnmpConsole& console, const std::string& enterprise);
    ~BSnmpInterfererBuffer() override;

    const std::string& GetOidPrefix() const override { return prefix_; }
    const std::vector<Column>& GetColumns() const override { return columns_; }
    void Refresh() override;
    bool IsLoaded() const override { return interferers_.has_value(); }
    int GetRowCount() const override { return static_cast<int>(rows_.size()); }
    void GetValue(const Column& column, int row, SnmpVarBind& bind) const override;

private:
    SnmpConsole& console_;
    std::string prefix_;
    std::vector<Column> columns_;
    std::shared_ptr<SnmpAnalysisSource> analysis_;           // the instance the buffer came from
    std::unique_ptr<SnmpInterfererBuffer> buffer_;           // the library's buffer, held for life
    std::optional<std::vector<SnmpInterferer>> interferers_; // the copied snapshot
    std::vector<std::size_t> rows_;                          // snapshot indexes of active interferers
};
