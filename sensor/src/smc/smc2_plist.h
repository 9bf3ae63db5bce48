#pragma once
// Pulse lists: classifiers follow pulses through list headers, entries and tags, and keep each
// pulse's dwell held through the dwell's priority mask. Transmitters found by the classifiers
// move through Up, Update and Down events, reported as device-event records (0x221E) to every
// NSI connection. Runs on the SMC L2 task.

#include <cstdint>

#include "sensor/src/kernel/pe_types.h"
#include "sensor/src/smc/smc2_plist_types.h"

struct smcEngine_t;

struct smc0dwell_t;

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

// Gives the pools back and drops the message being filled (the engine's end).
void smc2plist_Release(smcEngine_t& engine);
