#pragma once
// Pulse-list headers, entries and tags, and the pulse lists' part of the engine.
// Types only: the engine record (smc_engine.h) holds these without the part's functions.

#include <cstdint>

#include "sensor/src/hal/smc0_pool.h"
#include "sensor/src/kernel/pe_types.h"
#include "sensor/src/smc/smc2_class.h"

struct smcEngine_t;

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

// Size limits of device-event records and their messages.
constexpr int SMC2PLIST_EVT_MAX = 256;
constexpr int SMC2PLIST_MSG_SIZE = 2044;
