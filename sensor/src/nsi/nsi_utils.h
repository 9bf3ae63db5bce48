#pragma once
// NSI configuration table, key lookup, MAC, clock, byte order, the random pool, its seed file
// and the HMAC-MD5 contexts of the signing chains.

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int NSI_CONFIG_SIZE = 104;
constexpr int NSI_KEY_ENTRIES = 4;
constexpr int NSI_KEY_SIZE = 16;
constexpr uint16_t NSI_DEFAULT_PORT = 37540;
constexpr uint32_t NSI_DEFAULT_KEY_ID = 0x01234567;
constexpr uint8_t NSI_KEY_FLAG_UNPRIV = 0x80;
constexpr int NSI_SEED_SIZE = 64;

// One key entry of nsi_Config (24 bytes in the file).
struct nsiKeyEntry_t {
    uint8_t key[NSI_KEY_SIZE]; // pre-shared key
    uint32_t keyId;            // key id, also the outbound client's IPv4 address
    uint16_t port;             // outbound client's port, 0 = no outbound connection
    uint8_t flags;             // 0x80: connections with this key are not privileged
    uint8_t unused;
};

// The nsi_Config table (104 bytes, little-endian in the file).
struct nsiConfig_t {
    nsiKeyEntry_t entry[NSI_KEY_ENTRIES]; // key entries 0 to 3
    uint16_t retrySecs;                   // retry interval of outbound connections
    uint16_t port;                        // NSI port (TCP and UDP)
    uint8_t outboundMode;                 // 1 = connect over TCP, else advertise over UDP
    uint8_t unused[3];
};

// The installation's default key (15 ASCII characters and a NUL); a setting, never logged.
void nsi_DefaultKey(uint8_t out[NSI_KEY_SIZE]);
// Initial table: default key in entry 0, retry 15 s, port 37540, advertise mode.
void nsi_ConfigDefaults(nsiConfig_t* cfg);
// Little-endian table image and back; decode overlays only the bytes given.
void nsi_ConfigEncode(const nsiConfig_t* cfg, uint8_t out[NSI_CONFIG_SIZE]);
void nsi_ConfigDecode(nsiConfig_t* cfg, const uint8_t* in, int length);
// Reads "<cfgDir>nsi_Config" into cfg over the initial table, then applies the nsiClient override.
// Returns the bytes read from the file (-1 when it could not be opened).
int nsi_ReadConfig(nsiConfig_t* cfg, const std::string& cfgDir, const char* nsiClientEnv);
// Writes the table as "<cfgDir>nsi_Config" with owner-only access (installation and tests;
// the daemon itself never writes it).
bool nsi_WriteConfig(const std::string& cfgDir, const nsiConfig_t* cfg);
// Applies an "a.b.c.d:clientPort:nsiPort" override; false when it has fewer than four numbers.
bool nsi_ApplyClientOverride(nsiConfig_t* cfg, const char* text);
// The key entry of cfg for a CONNCMD's key id, or null.
const nsiKeyEntry_t* nsi_KeyFind(const nsiConfig_t* cfg, uint32_t keyId);

// Sensor MAC: the card's serial when given, else the first network adapter's address.
void nsi_GetMac(const uint8_t* cardSerial, uint8_t mac[6]);

// Microseconds on the steady clock.
uint64_t nsi_SteadyUsecs();
void nsi_SleepUs(uint32_t usecs);

uint16_t nsi_Htons(uint16_t v);
uint32_t nsi_Htonl(uint32_t v);
// The 8 network-order bytes of high << 32 | low.
void nsi_Htonll(uint32_t low, uint32_t high, uint8_t out[8]);
// Big-endian field access at a byte pointer.
uint16_t nsi_Get16(const uint8_t* p);
uint32_t nsi_Get32(const uint8_t* p);
void nsi_Put16(uint8_t* p, uint16_t v);
void nsi_Put32(uint8_t* p, uint32_t v);

// Random pool.
void nsi_RandInit();
void nsi_RandStir(const void* data, int length);
void nsi_RandBytes(void* dest, int length);
uint32_t nsi_Rand32();
uint16_t nsi_Rand16();
uint8_t nsi_Rand8();
// Output blocks made so far (tests follow the block rule through it).
uint32_t nsi_RandCounter();
// Seed file "<dumpDir>CSPRNG": save 0 reads and stirs, save 1 rewrites it once. Returns false
// when the file could not be opened or written (the caller logs the path).
void nsi_RandSetSeedFolder(const std::string& dumpDir);
bool nsi_RandSeedFile(int save, std::string* failedPath);

// HMAC-MD5 context: running state plus the keyed start it restarts from.
struct nsiHmac_t {
    void* keyed = nullptr;   // state right after the key (inner pad absorbed)
    void* running = nullptr; // state being fed
};
void nsi_HmacKey(nsiHmac_t* h, const uint8_t* key, int length);
void nsi_HmacRestart(nsiHmac_t* h);
void nsi_HmacUpdate(nsiHmac_t* h, const void* data, size_t length);
// Finishes into 16 bytes (stirred into the pool); restart before feeding again.
void nsi_HmacFinal(nsiHmac_t* h, uint8_t out[16]);
void nsi_HmacFree(nsiHmac_t* h);
// Restarts a chain from a signature: restart, absorb the 12 bytes and the counter (big-endian).
void nsi_HmacChain(nsiHmac_t* h, const uint8_t sig[12], uint32_t counter);
