/*
 * Declares a buffer with one column and one fixed row that holds no data of its own: values are
 * fetched when a binding is filled.
 */
#pragma once

#include "kestrane/src/snmp/BSnmpBuffer.h"

class SnmpConsole;

// The scalar group E.1.2: the analysis library's init time.
class BSnmpSessionBuffer : public BSnmpBuffer {
public:
    BSnmpSessionBuffer(SnmpConsole& console, const std::string& enterprise);

    const std::string& GetOidPrefix() const override { return prefix_; }
    const std::vector<Column>& GetColumns() const override { return columns_; }
    bool IsTable() const override { return false; }
    // Nothing to copy, which is why IsLoaded() can be true from the start.
    void Refresh() override {}
    bool IsLoaded() const override { return true; }
    int GetRowCount() const override { return 1; }
    void GetValue(const Column& column, int row, SnmpVarBind& bind) const override;

private:
    SnmpConsole& console_;
    std::string prefix_;
    std::vector<Column> columns_;
};
