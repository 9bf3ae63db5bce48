#pragma once
// Transmitter instances and groups: their pools (L2_INST, L2_XGRP), the list of every live
// instance (oldest first), and the PMAC field each device event carries. SMC L2 task only.

#include <cstdint>

#include "sensor/pwa/class/src/class_inst.h"

struct classCtx_t;

constexpr int PMAC_NINST = 256;
constexpr int PMAC_NXGRP = 256;

// Creates the framework's two pools and installs their triage hooks.
void pmac_Init(classCtx_t& c);
// Gives both pools back (the framework's end).
void pmac_Release(classCtx_t& c);

// A zeroed instance linked at the tail of the list, or null when the pool is empty.
class_inst_t* pmac_InstAlloc(classCtx_t& c);
// Unlinks and frees an instance; returns the one that followed it.
class_inst_t* pmac_InstFree(classCtx_t& c, class_inst_t* inst);
class_xgrp_t* pmac_XgrpAlloc(classCtx_t& c);
void pmac_XgrpFree(classCtx_t& c, class_xgrp_t* grp);

// The oldest live instance and the count.
class_inst_t* pmac_InstFirst(const classCtx_t& c);
int pmac_InstCount(const classCtx_t& c);

// Creating a transmitter as every classifier does it: a group (the given one, else a new one),
// an instance in state 1 joined to it, the group's template, name and flags set when new. Null
// when a pool is empty (a group taken for it is given back).
class_inst_t* pmac_XmitCreate(classCtx_t& c, class_xgrp_t* grp, int32_t tmpl, const char* name, uint8_t grpFlags);
// Drops a candidate never reported: its group reference (fatal when already 0), the group when
// no instance refers to it any more, and the instance. Returns the instance that followed it.
class_inst_t* pmac_InstDrop(classCtx_t& c, class_inst_t* inst);

// Fills the PMAC of `fields` from the instance owning `xmit` (after every other field is set).
void pmac_EvtPmac(const classCtx_t& c, class_xmit_t* xmit, class_evtFields_t* fields);

// The pools' triage hooks: log and free nothing.
int instTriage(void* self, int pri, int need);
int xgrpTriage(void* self, int pri, int need);
