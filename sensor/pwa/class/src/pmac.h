#pragma once
// Transmitter instances and groups: their pools (L2_INST, L2_XGRP), the list of every live
// instance (oldest first), and the PMAC field each device event carries. SMC L2 task only.

#include <cstdint>

#include "sensor/pwa/class/src/class_inst.h"

constexpr int PMAC_NINST = 256;
constexpr int PMAC_NXGRP = 256;

// Creates both pools and installs their triage hooks.
void pmac_Init();
// Gives both pools back (the framework's end).
void pmac_Release();

// A zeroed instance linked at the tail of the list, or null when the pool is empty.
class_inst_t* pmac_InstAlloc();
// Unlinks and frees an instance; returns the one that followed it.
class_inst_t* pmac_InstFree(class_inst_t* inst);
class_xgrp_t* pmac_XgrpAlloc();
void pmac_XgrpFree(class_xgrp_t* grp);

// The oldest live instance and the count.
class_inst_t* pmac_InstFirst();
int pmac_InstCount();

// Creating a transmitter as every classifier does it: a group (the given one, else a new one),
// an instance in state 1 joined to it, the group's template, name and flags set when new. Null
// when a pool is empty (a group taken for it is given back).
class_inst_t* pmac_XmitCreate(class_xgrp_t* grp, int32_t tmpl, const char* name, uint8_t grpFlags);
// Drops a candidate never reported: its group reference (fatal when already 0), the group when
// no instance refers to it any more, and the instance. Returns the instance that followed it.
class_inst_t* pmac_InstDrop(class_inst_t* inst);

// Fills the PMAC of `fields` from the instance owning `xmit` (after every other field is set).
void pmac_EvtPmac(class_xmit_t* xmit, class_evtFields_t* fields);

// The pools' triage hooks: log and free nothing.
int instTriage(int pri, int need);
int xgrpTriage(int pri, int need);
