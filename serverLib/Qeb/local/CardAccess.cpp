#include "serverLib/Qeb/local/CardAccess.h"

#include "serverLib/Qeb/local/ZurnCardAccess.h"

namespace qeb {

std::unique_ptr<CardAccess> CardAccess::system()
{
    // The card itself reads KESTRANE_CARD (none: no card, esd: an upset card).
    return std::make_unique<ZurnCardAccess>();
}

} // namespace qeb
