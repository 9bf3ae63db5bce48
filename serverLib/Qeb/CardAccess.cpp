#include "serverLib/Qeb/CardAccess.h"

#ifdef QEB_HAVE_CARD
#include "serverLib/Qeb/ZurnCardAccess.h"
#endif


namespace qeb {

namespace {

// No card driver reachable: detection fails as on a machine without the card.
class NoCard : public CardAccess {
public:
    bool find(std::wstring& failure) override
    {
        failure = L"SetupDiEnumDeviceInterfaces failed on ZUrN GUID";
        return false;
    }
    bool open() override { return false; }
    bool mapRegisters() override { return false; }
    uint32_t readRegister(uint32_t) override { return 0; }
    void writeRegister(uint32_t, uint32_t) override {}
    bool resetPciConfig() override { return false; }
    void close() override {}
};

} // namespace

std::unique_ptr<CardAccess> CardAccess::system()
{
#ifdef QEB_HAVE_CARD
    // The card itself reads KESTRANE_CARD (none: no card, esd: an upset card).
    return std::make_unique<ZurnCardAccess>();
#else
    // Built without the card's driver interface: no card is found.
    return std::make_unique<NoCard>();
#endif
}

} // namespace qeb
