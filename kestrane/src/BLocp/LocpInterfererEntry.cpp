/*
 * Appends one interferer to a message as four consecutive elements: address, state, description,
 * signal strength. The caller supplies the address, state byte and age, while the category,
 * channel mask and band are derived through the value policies. Elements carry no link to each
 * other here, so their order is what keeps an entry together.
 */
#include "kestrane/src/BLocp/LocpInterfererEntry.h"

#include "kestrane/src/BLocp/BLocpMessage.h"
#include "kestrane/src/BLocp/BLocpMsgElmtAPRssiMsmts.h"
#include "kestrane/src/BLocp/BLocpMsgElmtDevUpdateState.h"
#include "kestrane/src/BLocp/BLocpMsgElmtInterferer.h"
#include "kestrane/src/BLocp/BLocpMsgElmtMacAddress.h"
#include "kestrane/src/BLocp/BLocpValuePolicies.h"
#include "kestrane/src/BLocp/LocpNearestInt.h"
#include "kestrane/src/snmp/SnmpInterferer.h"

#include <algorithm>
#include <memory>

void LocpInterfererEntry::Add(BLocpMessage& message, const BLocpValuePolicies& policies,
                              const SnmpInterferer& interferer, const uint8_t* deviceAddress, uint8_t stateByte,
                              uint32_t ageMs, const uint8_t* sensorMac)
{
    auto address = std::make_shared<BLocpMsgElmtMacAddress>();
    address->SetAddress(deviceAddress);
    message.AddElement(address);

    auto state = std::make_shared<BLocpMsgElmtDevUpdateState>();
    state->SetStateByte(stateByte);
    state->SetValue(ageMs);
    message.AddElement(state);

    auto element = std::make_shared<BLocpMsgElmtInterferer>();
    // The category is translated and becomes 9 when unmapped, while the classifier id below goes
    // out unchanged.
    element->SetCategory(policies.GetLocpCategory(interferer.categoryId));
    element->SetValue(interferer.classifierId);
    element->SetChannelMask(policies.GetChannelMask(&interferer));
    element->SetBand(policies.GetBand(&interferer));
    element->SetDutyCycle(static_cast<uint8_t>(interferer.dutyCycle ? LocpNearestInt(*interferer.dutyCycle) : 0));
    element->SetSeverity(interferer.severity);
    message.AddElement(element);

    auto rssi = std::make_shared<BLocpMsgElmtAPRssiMsmts>();
    BLocpMsgElmtAPRssiMsmts::Entry entry;
    // sensorMac must point to at least as many bytes as the entry's address holds; when it is null
    // the address keeps its initial content.
    if (sensorMac)
        std::copy_n(sensorMac, entry.address.size(), entry.address.begin());
    // The power travels as one signed byte, so it has to lie between -128 and 127.
    entry.power = static_cast<int8_t>(LocpNearestInt(interferer.avgPower));
    entry.ageMs = ageMs;
    rssi->AddEntry(entry);
    message.AddElement(rssi);
}
