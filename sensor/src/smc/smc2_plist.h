#pragma once
// Pulse lists: classifiers follow pulses through list headers, entries and tags, and keep each
// pulse's dwell held through the dwell's priority mask. Transmitters found by the classifiers
// move through Up, Update and Down events, reported as device-event records (0x221E) to every
// NSI connection. Runs on the SMC L2 task.

#include <cstdint>

#include "sensor/src/kernel/pe_types.h"

#include "sensor/src/hal/smc0_pool.h"
#include "sensor/src/smc/smc2_class.h"

struct smcEngine_t;

struct smc0dwell_t;
struct dspm_call_t;
struct smc2plistHdr_t;

// A list hook: (header, entry or tag).
typedef void (*smc2plistHook_t)(smc2plistHdr_t* hdr, void* obj);

// Pulse-list header (L2_PHDR block), owned by a classifier.
struct smc2plistHdr_t {
    smc2plistEnt_t* First;         // oldest entry
    smc2plistEnt_t* Last;          // newest entry
    uint32_t Count;                // entries
    uint32_t Owner;                // owner's word
    smc2plistHook_t AddHook;       // (header, entry) after an add
    smc2plistHook_t DelHook;       // (header, entry) before the entry is freed
    smc2plistHook_t NoticeHook;    // (header, entry) pulse notice
    smc2plistHook_t TagAddHook;    // (header, tag) a tag was added to a listed pulse
    smc2plistHook_t TagDelHook;    // (header, tag) a tag is being deleted
    smc2plistHook_t OwnerHook;     // owner's own use
    smcEngine_t* Engine;           // the engine whose pools hold its entries (smc2plist_NewHdr)
    void* Self;                    // the owner's record: its hooks and its calls' completions reach it here
};

// Pulse-list entry (L2_PENT block).
struct smc2plistEnt_t {
    smc2plistEnt_t* next;          // in its list
    pdPulse_t* Pulse;              // the pulse
    smc2plistEnt_t* SameNext;      // next entry of the same pulse
    smc2plistHdr_t* Hdr;           // its list
    dspm_call_t* Calls;            // attached DSP calls, newest first
    uint8_t Pri;                   // 0..7
    uint8_t Deleted;               // marked for deletion
    uint16_t Walk;                 // walks and hooks standing on the entry
    uint32_t User[2];              // owner data
};

// Pulse tag (L2_TAGS block, 256 bytes).
struct smc2plistTag_t {
    smc2plistTag_t* next;          // in its pulse's chain, ascending keys
    pdPulse_t* Pulse;              // the pulse
    uint32_t Key;                  // sort key
    uint8_t Data[236];             // owner data
};
static_assert(sizeof(smc2plistTag_t) == 256, "a tag fills its pool block");

// Creates the tag, entry and header pools once (1024 tags and entries, 256 headers).
void smc2plist_Init(smcEngine_t& engine);
// A list header from the engine's header pool, bound to the engine; null when the pool is empty.
smc2plistHdr_t* smc2plist_NewHdr(smcEngine_t& engine);
// A tag from the engine's tag pool; null when the pool is empty.
smc2plistTag_t* smc2plist_NewTag(smcEngine_t& engine);

smc2plistEnt_t* smc2plist_Add(smc2plistHdr_t* hdr, pdPulse_t* pd, int pri);
void smc2plist_Del(smc2plistHdr_t* hdr, pdPulse_t* pd);
void smc2plist_Claim(smc2plistHdr_t* hdr, pdPulse_t* pd);
smc0dwell_t* smc2plist_SetPri(smc2plistEnt_t* ent, int pri);
void smc2plist_ForEach(smc2plistHdr_t* hdr, void (*fn)(smc2plistHdr_t* hdr, smc2plistEnt_t* ent));
void smc2plist_TagAdd(smcEngine_t& engine, pdPulse_t* pd, smc2plistTag_t* tag);
// Unlinks the tag and gives it back to the engine's tag pool.
void smc2plist_TagDel(smcEngine_t& engine, smc2plistTag_t* tag);
smc2plistTag_t* smc2plist_FindTag(pdPulse_t* pd, uint32_t key);
uint32_t smc2plist_BandOverlap(smcEngine_t& engine, uint32_t lo, uint32_t hi);

// Transmitters.
void smc2plist_SetInstId(smcEngine_t& engine, class_xmit_t* xmit);
void smc2plist_XmitEvent(smcEngine_t& engine, class_xmit_t* xmit, uint8_t event);
void smc2plist_XmitSetGroup(smcEngine_t& engine, class_xmit_t* xmit, class_xgrp_t* grp);
bool smc2plist_CanReport(smcEngine_t& engine, class_xmit_t* xmit);
void smc2plist_DwellFree(smc0dwell_t* dwell);
void smc2plist_Report(smcEngine_t& engine, uint64_t now);

// The DSP call manager's view of pulse-list entries: fills those entries of its interface.
struct dspm_env_t;
void smc2plist_DspmEnv(dspm_env_t* env);

// The pulse lists' part of the engine: their pools, the transmitters' event list and the
// device-event message being filled.
struct smc2plistState_t {
    smc0pool_t pool_L2_TAGS = {};
    smc0pool_t pool_L2_PENT = {};
    smc0pool_t pool_L2_PHDR = {};
    class_xmit_t* smc2plist_EvtHead = nullptr;  // event list, newest due first
    class_xgrp_t* smc2plist_GrpHead = nullptr;  // groups with reported members
    class_xmit_t* evtTail = nullptr;
    uint32_t nextInstId = 1;
    peMsgHandle_t evtMsg = 0;   // device-event message being filled by a report pass
    uint8_t* evtData = nullptr;
    uint32_t evtUsed = 0;       // bytes up to the end of the last record
    uint32_t evtNext = 0;       // where the next record starts (4-byte aligned)
};
// Gives the pools back and drops the message being filled (the engine's end).
void smc2plist_Release(smcEngine_t& engine);

// Size limits of device-event records and their messages.
constexpr int SMC2PLIST_EVT_MAX = 256;
constexpr int SMC2PLIST_MSG_SIZE = 2044;
