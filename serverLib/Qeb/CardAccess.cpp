#include "serverLib/Qeb/CardAccess.h"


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
    // KESTRANE_CARD=none means no card. Other selections reach the simulated card's driver
    // interface once that is part of the build; until then no card is found either.
    return std::make_unique<NoCard>();
}

} // namespace qeb
