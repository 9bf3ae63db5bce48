/*
 * Names the event type and moves per-transmitter values between the record's current fields and
 * its list.
 */
#include "serverLib/Qeb/records/InterfererEventData.h"

const wchar_t* InterfererEventData::getIntrfEventType() const
{
    switch (eventType) {
    case 1: return L"Up";
    case 2: return L"Down";
    case 3: return L"Update";
    default: return L"BadEvent";
    }
}

qeb::TxData* InterfererEventData::getTxData(unsigned i) const
{
    if (i >= txList.size())
        return nullptr;
    return new qeb::TxData(txList[i]);
}

bool InterfererEventData::setTxData(unsigned i)
{
    // Entries skipped by the growth are default-constructed: storing entry 2 in an empty list
    // makes three.
    if (txList.size() < static_cast<size_t>(i) + 1)
        txList.resize(static_cast<size_t>(i) + 1);
    // The reference is taken after the resize, which may move the entries.
    qeb::TxData& t = txList[i];
    t.hasPower = hasTxPower;
    t.power = txPower;
    t.hasValue2 = hasTxValue2;
    t.value2 = txValue2;
    t.hasValue3 = hasTxValue3;
    t.value3 = txValue3;
    t.value4 = txValue4;
    return true;
}
