/*
 * Turns requested OIDs into values from a row snapshot. Lookup must succeed first: it resolves
 * each OID to a column and row in bindings_ and refreshes the snapshot if needed. FillBindings
 * then reads those rows into the answer, advancing them for repeated passes.
 */
#include "kestrane/src/snmp/BSnmpBuffer.h"

#include "kestrane/src/snmp/SnmpPdu.h"

#include <limits>

namespace {

// The leading decimal digits as a row number; 0 without digits, held at the int range.
int64_t RowNumber(const std::string& text, std::size_t from)
{
    // Being 64 bits wide, it can take one more digit past the int range before the cap applies.
    // Parsing stops at the first non-digit, so "12.5" gives 12.
    int64_t value = 0;
    for (std::size_t i = from; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > std::numeric_limits<int32_t>::max())
            return std::numeric_limits<int32_t>::max();
    }
    return value;
}

} // namespace

bool BSnmpBuffer::Lookup(const SnmpPdu& request, int& errorIndex)
{
    // The map points into the list from GetColumns, which must therefore stay in place while this
    // buffer lives.
    if (columnMap_.empty())
        for (const Column& column : GetColumns())
            columnMap_.emplace(column.oid, &column);

    const bool isGet = request.GetPduType() == SnmpPdu::kGetRequest;
    bool needRefresh = !IsLoaded();
    bindings_.clear();
    for (int i = 0; i < request.GetVarBindCount(); ++i) {
        const std::string& oid = request.GetVarBind(i).GetOid();
        if (const auto exact = columnMap_.find(oid); exact != columnMap_.end()) {
            // Naming a column itself starts a walk at row 0 with fresh data. Later requests for
            // column.row reuse the snapshot, so rows do not shift in mid-walk.
            bindings_.emplace_back(exact->second, 0);
            needRefresh = true;
            continue;
        }
        const std::size_t dot = oid.rfind('.');
        const auto column = dot == std::string::npos ? columnMap_.end() : columnMap_.find(oid.substr(0, dot));
        if (column == columnMap_.end()) {
            errorIndex = i + 1;
            return false;
        }
        const int64_t row = RowNumber(oid, dot + 1);
        // A Get for column.3 reads row 3; GetNext and GetBulk read row 4.
        bindings_.emplace_back(column->second, isGet ? row : row + 1);
    }
    // Done after all OIDs resolved, so a request that fails costs no refresh.
    if (needRefresh)
        Refresh();
    return true;
}

void BSnmpBuffer::FillBindings(const SnmpPdu& request, SnmpPdu& answer)
{
    // GetBulk's max-repetitions travels in the error-index field; non-repeaters are not used.
    const int repetitions = request.GetErrorIndex() > 1 ? request.GetErrorIndex() : 1;
    const int rows = GetRowCount();
    const bool table = IsTable();
    for (int pass = 0; pass < repetitions; ++pass) {
        bool endReached = false;
        // Taken by reference so that the increment below carries into the next pass: two columns
        // at row 0 with 3 repetitions give rows 0, 1 and 2 of both, interleaved.
        for (auto& [column, row] : bindings_) {
            SnmpVarBind bind;
            bind.SetOid(table ? column->oid + "." + std::to_string(row) : column->oid);
            if (row >= 0 && row < rows) {
                bind.SetType(column->type);
                GetValue(*column, static_cast<int>(row), bind);
                ++row;
            } else {
                bind.SetType(table ? SnmpVarBind::kEndOfMibView : SnmpVarBind::kNoSuchInstance);
                endReached = true;
            }
            answer.AddVarBind(bind);
        }
        // Tested after the inner loop, so the last pass still holds one binding for each requested
        // column.
        if (endReached)
            break;
    }
}
