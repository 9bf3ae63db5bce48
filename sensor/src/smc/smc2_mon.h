#pragma once
// Monitor requests of NSI module 2: the radio list, monitor bands, closing streams, hardware-FFT
// streams cut out of a monitor's bins, the channel set, snapshot captures, the antenna test and
// the Geiger counter; and the monitor-list and channel-list broadcasts. SMC L2 task only.

#include <cstdint>

#include "sensor/src/kernel/pe_types.h"
#include "sensor/src/smc/smc2_mon_types.h"

struct smcEngine_t;

struct class_xmit_t;
struct smc1sched_t;

// Request handlers: each takes the request message (connection id in its head room) and
// answers by re-using it, or frees it.
void smc2mon_RadioInfo(smcEngine_t& engine, peMsgHandle_t hMsg);
void smc2mon_MonitorBand(smcEngine_t& engine, peMsgHandle_t hMsg);
void smc2mon_CloseStream(smcEngine_t& engine, peMsgHandle_t hMsg);
void smc2mon_HwFFT(smcEngine_t& engine, peMsgHandle_t hMsg);
void smc2mon_Geiger(smcEngine_t& engine, peMsgHandle_t hMsg);
void smc2mon_TestAntenna(smcEngine_t& engine, peMsgHandle_t hMsg);
void smc2mon_Snapshot(smcEngine_t& engine, peMsgHandle_t hMsg);
void smc2mon_SetChannels(smcEngine_t& engine, peMsgHandle_t hMsg);

// Connection notices (after the connection's streams were deleted for a close).
void smc2mon_ConnUp(smcEngine_t& engine, uint32_t conn);
void smc2mon_ConnDown(smcEngine_t& engine, uint32_t conn);

// Broadcasts; conn 0xFFFFFFFF or 0x1FF address every connection or every slave.
void smc2mon_SendMonList(smcEngine_t& engine, uint32_t conn);
void smc2mon_SendChanList(smcEngine_t& engine, uint32_t conn);
// The 500 ms tick: counts the monitor-list delay down and sends the list when it runs out.
void smc2mon_Tick500(smcEngine_t& engine);

// Geiger counter.
void smc2mon_GeigerRecord(smcEngine_t& engine, uint64_t now);
// A released dwell's mean pulse level of a transmitter (the pulse lists call this).
void smc2mon_GeigerDwell(smcEngine_t& engine, class_xmit_t* xmit, int16_t level, uint64_t dwellStart);
// A transmitter reported Down.
void smc2mon_GeigerDown(smcEngine_t& engine, class_xmit_t* xmit);

// A trigger level word (1/128 dBm in 32 bits) of an open request: the 16-bit level either
// zero-extended (as the sensor link sends it) or sign-extended; false for anything wider.
bool smc2mon_TriggerLevel(uint32_t word, int32_t* level);
