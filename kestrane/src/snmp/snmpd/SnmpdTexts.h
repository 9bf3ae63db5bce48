#pragma once

#include <string>

// The English texts kestrane-snmpd puts into traps where the console takes them from its
// language module: channel-list separators and modulation names.
class SnmpdTexts {
public:
    static std::wstring Get(int id);
};
