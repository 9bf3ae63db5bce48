#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class SnmpPdu;
class SnmpVarBind;

// Base of every MIB snapshot the agent answers from: a column table, a data snapshot, and the
// Get, GetNext and GetBulk rules over them. Rows are numbered from 0 and addressed as
// column.row in a table, by the bare column OID in the scalar group.
class BSnmpBuffer {
public:
    struct Column {
        std::string oid; // column OID text
        uint8_t type;    // BER type of its values
        int id;          // the buffer's own number for the column
    };

    virtual ~BSnmpBuffer() = default;

    virtual const std::string& GetOidPrefix() const = 0;
    virtual const std::vector<Column>& GetColumns() const = 0;
    virtual bool IsTable() const { return true; }
    // Takes a new data snapshot.
    virtual void Refresh() = 0;
    virtual bool IsLoaded() const = 0;
    virtual int GetRowCount() const = 0;
    // Sets the binding's value for a row; a column without a value turns the binding into NULL.
    virtual void GetValue(const Column& column, int row, SnmpVarBind& bind) const = 0;

    // Resolves the request's bindings to (column, row); false with the failing binding's 1-based
    // position in errorIndex. Refreshes the snapshot when none is held or a bare column is asked.
    bool Lookup(const SnmpPdu& request, int& errorIndex);
    // Appends the answer bindings of the resolved request.
    void FillBindings(const SnmpPdu& request, SnmpPdu& answer);

    time_t GetLastUse() const { return lastUse_; }
    void SetLastUse(time_t when) { lastUse_ = when; }

private:
    time_t lastUse_ = 0;                                      // last successful lookup, seconds
    std::unordered_map<std::string, const Column*> columnMap_; // column OID -> column
    std::vector<std::pair<const Column*, int64_t>> bindings_;  // the request's (column, row)
};
