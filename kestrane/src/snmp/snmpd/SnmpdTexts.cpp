/*
 * Looks up a fixed English string by its numeric id; an id without a text gives an empty string.
 */
#include "kestrane/src/snmp/snmpd/SnmpdTexts.h"

std::wstring SnmpdTexts::Get(int id)
{
    switch (id) {
    case 360: return L"Unknown";
    case 372: return L"None";
    case 405: return L"-";
    case 406: return L", ";
    case 592: return L"Unknown devices";
    case 623: return L"Unknown";
    case 650: return L"Modulation type 1";
    case 669: return L"Modulation type 2";
    case 670: return L"Modulation type 3";
    case 671: return L"Modulation type 4";
    default:
        // Ids 651 to 656 continue the numbering with types 5 to 10: 651 - 646 = 5.
        if (id >= 651 && id <= 656)
            return L"Modulation type " + std::to_wstring(id - 646);
        return L"";
    }
}
