#pragma once
// 802.11 scanning: component 12 "PRT" reads the host's Wi-Fi adapters (platform/wlan) and reports
// the networks around the sensor over NSI module 4: the scanner status (ProtoInfo 0x4000), the
// channels to watch (ProtoMonitor 0x4001, master only), the current list (APList 0x4005), and to
// every connection BSS detected/lost events (0x4202), periodic station summaries (0x4203) and the
// channels the adapters see (0x4204). Everything runs on the Main Task.

#include "platform/wlan/WlanApi.h"
#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/pe_types.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <list>
#include <memory>
#include <string>
#include <vector>

constexpr peComponentId_t PRT_COMP_ID = 12;
constexpr int PRT_MAX_CHANNELS = 128;
constexpr uint32_t PRT_BATCH_BYTES = 2044;
constexpr uint32_t PRT_NO_CONN = 0xFFFFFFFF;
constexpr uint32_t PRT_LOST_AFTER_S = 13;

// The channels (MHz) that may be monitored, in the order ProtoInfo lists them.
extern const uint16_t prt_Supported[42];

// Monitor settings, set by ProtoMonitor.
struct prtMonitor_t {
    uint8_t flags = 0;              // 0x80 networks, 0x40 summaries, 0x20 channel lists
    std::vector<uint16_t> channels; // monitored, MHz
    uint32_t reportInterval = 0;    // s, 0 none
    uint32_t scanPeriod = 0;        // s
    uint32_t getPeriod = 0;         // s
    uint32_t scanCd = 0, getCd = 0, summaryCd = 0;
    uint32_t conn = PRT_NO_CONN;    // the connection that set them
    int32_t seq = 0;                // summary sequence number
    bool chanListPending = false;
};

struct prtAdapter_t {
    platform::WlanAdapterInfo info;
    bool present = false;
    std::vector<uint16_t> channels;  // seen, in order of first sight, at most 128
    bool listFailLogged = false;
};

struct prtNetwork_t {
    uint32_t lastSeen = 0;           // s since 1970
    uint16_t channel = 0;            // MHz
    uint8_t flags = 0;               // 0x01 seen in this scan, 0x02 ad hoc, 0x04 privacy
    uint8_t ssidLen = 0;
    std::array<uint8_t, 32> ssid{};
    std::array<uint8_t, 6> bssid{};
    std::array<uint8_t, 6> adapter{};
    std::array<uint8_t, 8> rates{};
    uint16_t beacon = 0;             // 0xFFFF when above 65535
    int8_t rssiMax = 0, rssiMin = 0;
    int32_t rssiSum = 0;
    uint32_t rssiCount = 0;
    int8_t lastAvg = 0;
};

struct nsiCtx_t;

// What the component uses of the daemon; unset entries take the daemon's own functions.
struct prtEnv_t {
    nsiCtx_t* nsi = nullptr;                        // the NSI server; null: nothing counted
    uint32_t (*now)() = nullptr;                    // seconds since 1970
    bool (*isMaster)(uint32_t conn) = nullptr;      // nsi_IsMaster
    void (*sleepMs)(uint32_t ms) = nullptr;         // between retries of a summary record
};

struct prtCtx_t {
    prtEnv_t env;
    std::unique_ptr<platform::WlanApi> wlan;        // null: no adapter access
    peComponentId_t comp = PRT_COMP_ID;
    prtMonitor_t mon;
    std::list<prtAdapter_t> adapters;               // newest first
    std::vector<uint16_t> seen;                     // channels of present adapters, ascending
    std::list<prtNetwork_t> networks;               // newest first
    peMsgHandle_t batch = 0;                        // records being collected for every connection
    uint8_t* batchData = nullptr;
    uint32_t batchLen = 0;
    bool scanDenialLogged = false;
    peTimerHandle_t timer = 0;
};

// The module log "PRT" (levels Status, ShowAP, ShowSTA), kept by the running kernel.
deLog2Module_t* prt_Log();

// The component's context over a Wi-Fi access (may be null: no adapters).
prtCtx_t* prtCreate(std::unique_ptr<platform::WlanApi> wlan, const prtEnv_t& env = {});
void prtDestroy(prtCtx_t* ctx);
// Component 12 "PRT" on the Main Task (task 0), message pool 3.
void prtRegister(prtCtx_t* ctx);

int prt_Init(peComponentId_t compId, void* context);
void prt_MsgRcv(peComponentId_t compId, void* context, peMsgHandle_t msg);
void prt_Timeout(peComponentId_t compId, void* context, peTimerHandle_t timer);

// One scan of every adapter (with a scan request when asked), then the batch goes out.
void prt_Scan(prtCtx_t* ctx, bool requestScan);
// The station summary of the networks seen in this scan.
void prt_SendSummary(prtCtx_t* ctx);
// Updates the network list with a candidate from an adapter.
void prt_UpdateBss(prtCtx_t* ctx, prtNetwork_t cand);
bool prt_Monitored(const prtCtx_t* ctx, uint16_t channel);

// Records (network order); each returns its length.
uint32_t prt_BssRecord(const prtNetwork_t& n, bool detected, uint8_t* out);
uint32_t prt_StaRecord(const prtNetwork_t& n, int32_t seq, int8_t avg, uint8_t* out);
// Queues a record in the batch for every connection; false when no message could be had.
bool prt_Queue(prtCtx_t* ctx, const uint8_t* rec, uint32_t len);
void prt_SendBatch(prtCtx_t* ctx);
// The SSID as a log shows it: bytes outside blank to '~' as '~', none as "(null)".
std::string prt_SsidText(const uint8_t* ssid, uint8_t len);
