#pragma once
// The tags FSK packet analysis leaves on a pulse: keys in their sorting order and the payload
// every tag of this classifier carries in its owner data.

#include <cstddef>
#include <cstdint>

#include "sensor/src/smc/smc2_plist.h"

struct dspm_call_t;

constexpr uint32_t KFH_TAG_RX_OUT = 261;      // FSK receive call outstanding
constexpr uint32_t KFH_TAG_CORR_OUT = 264;    // correlation call outstanding
constexpr uint32_t KFH_TAG_CORR_DONE = 265;   // correlation finished: the result tag
constexpr uint32_t KFH_TAG_ZB_OUT = 270;      // ZB receive call outstanding
constexpr uint32_t KFH_TAG_ZB_DONE = 271;     // ZB receive finished
constexpr uint32_t KFH_TAG_RS_OUT = 273;      // DECT resample call outstanding
constexpr uint32_t KFH_TAG_RS_DONE = 274;     // DECT resample finished, or a correlation below threshold

constexpr int16_t KFH_STATUS_NONE = 100;

struct kfhTagData_t {
    dspm_call_t* Call;       // the engine call the tag refers to, null once done
    uint32_t TmplId;         // the kind's template id
    int16_t Result;          // 0 decoded, -1 no correlation peak, -2 peak below threshold
    int16_t Status;          // per kind (100: nothing decoded)
    int16_t SyncPol;         // +1 or -1 once a correlation passed, else 0
    int16_t RefIndex;        // reference index
    int16_t SyncAt;          // the correlation peak, samples from the window's start (once passed)
    const int16_t* Ref;      // the sync reference used
    uint32_t InstId;         // instance that chose the reference
    uint32_t Bits[20];       // sliced bits (BT, BTi)
    uint32_t Code[20];       // regenerated access code (BT, BTi)
    uint32_t FhAddr[4];      // two address pairs (FH)
    int16_t ZbAddrLen;       // bits (ZB)
    uint32_t ZbAddr[2];
    uint32_t AField[2];      // DECT A-field words
};
// The payload sits at the first 8-byte boundary of the tag's owner data.
constexpr size_t KFH_TAG_DATA_AT = (8 - offsetof(smc2plistTag_t, Data) % 8) % 8;
static_assert(KFH_TAG_DATA_AT + sizeof(kfhTagData_t) <= sizeof(smc2plistTag_t::Data), "the payload fits a tag");

inline kfhTagData_t* kfhTag(smc2plistTag_t* t) { return reinterpret_cast<kfhTagData_t*>(t->Data + KFH_TAG_DATA_AT); }
