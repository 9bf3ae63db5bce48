/*
 * Support code for the NSI server: the stored configuration with its key table, the MAC lookup,
 * byte order, random numbers and HMAC-MD5 signing. Configuration is built in layers, with defaults
 * first, then the file, then the client override. The random pool is one process-wide state under
 * its own lock; stirring collects input in an open digest, and the next read turns that into a new
 * key. Signing contexts feed the pool too, since each finished signature is stirred in.
 */
#include "sensor/src/nsi/nsi_utils.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <thread>
#include <vector>


namespace {

// The installation's default pre-shared key; the sensor link uses the same value.
constexpr char kDefaultKey[NSI_KEY_SIZE] = "kestrane-sensor";
// The 16 bytes include the terminating NUL, which nsi_DefaultKey copies as part of the key.
static_assert(sizeof kDefaultKey == 16);

// Little-endian helpers for the configuration image and the random pool; nsi_Get16, nsi_Put16 and
// their 32-bit forms are the big-endian counterparts.
uint16_t getLe16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t getLe32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
void putLe16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
void putLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

uint64_t steadyUsecs()
{
    return (uint64_t)std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Random pool state; key, counter, time sample and block form the 40 bytes of an output block.
struct RandPool {
    std::mutex lock;
    EVP_MD_CTX* pool = nullptr;
    uint8_t key[16] = {};
    uint32_t counter = 0;
    uint32_t timeSample = 0;
    uint8_t block[16] = {};
    int readPos = 0;
    // Also the pool's state: -1 while a stir digest is open, 0 when the block is used up,
    // otherwise the unread bytes of the block.
    int bytesLeft = 0;
    std::string seedPath;
    std::string seedFolder;
    // Opened by nsi_RandSeedFile(0) and kept for the save, which takes it over and closes it.
    int seedFd = -1;
    bool seedOpened = false;
};
RandPool rp;

void md5Update(EVP_MD_CTX* c, const void* d, size_t n)
{
    if (n)
        EVP_DigestUpdate(c, d, n);
}

uint64_t perfCounter()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

// Fetched once on first use and shared by all signing contexts; it is not freed.
EVP_MAC* hmacAlgorithm()
{
    static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return mac;
}

} // namespace

void nsi_DefaultKey(uint8_t out[NSI_KEY_SIZE]) { std::memcpy(out, kDefaultKey, NSI_KEY_SIZE); }

void nsi_ConfigDefaults(nsiConfig_t* cfg)
{
    std::memset(cfg, 0, sizeof *cfg);
    nsi_DefaultKey(cfg->entry[0].key);
    cfg->entry[0].keyId = NSI_DEFAULT_KEY_ID;
    cfg->retrySecs = 15;
    cfg->port = NSI_DEFAULT_PORT;
    cfg->outboundMode = 0;
}

// Each entry takes 24 bytes: key at 0, key id at 16, port at 20, flags at 22 and a spare byte at
// 23. Four entries fill bytes 0 to 95, and the common settings follow from 96. The little-endian
// layout is the file format, so offsets must match nsi_ConfigDecode.
void nsi_ConfigEncode(const nsiConfig_t* cfg, uint8_t out[NSI_CONFIG_SIZE])
{
    std::memset(out, 0, NSI_CONFIG_SIZE);
    for (int i = 0; i < NSI_KEY_ENTRIES; i++) {
        uint8_t* e = out + 24 * i;
        std::memcpy(e, cfg->entry[i].key, NSI_KEY_SIZE);
        putLe32(e + 16, cfg->entry[i].keyId);
        putLe16(e + 20, cfg->entry[i].port);
        e[22] = cfg->entry[i].flags;
        e[23] = cfg->entry[i].unused;
    }
    putLe16(out + 96, cfg->retrySecs);
    putLe16(out + 98, cfg->port);
    out[100] = cfg->outboundMode;
    std::memcpy(out + 101, cfg->unused, 3);
}

void nsi_ConfigDecode(nsiConfig_t* cfg, const uint8_t* in, int length)
{
    uint8_t image[NSI_CONFIG_SIZE];
    // Starting from the current settings lets a short image change only the bytes it has. With 98
    // bytes the entries and retrySecs are replaced, while port and outboundMode keep their values.
    nsi_ConfigEncode(cfg, image);
    std::memcpy(image, in, (size_t)std::clamp(length, 0, NSI_CONFIG_SIZE));
    for (int i = 0; i < NSI_KEY_ENTRIES; i++) {
        const uint8_t* e = image + 24 * i;
        std::memcpy(cfg->entry[i].key, e, NSI_KEY_SIZE);
        cfg->entry[i].keyId = getLe32(e + 16);
        cfg->entry[i].port = getLe16(e + 20);
        cfg->entry[i].flags = e[22];
        cfg->entry[i].unused = e[23];
    }
    cfg->retrySecs = getLe16(image + 96);
    cfg->port = getLe16(image + 98);
    cfg->outboundMode = image[100];
    std::memcpy(cfg->unused, image + 101, 3);
}

// Needs at least the four leading numbers; with fewer it returns false and leaves cfg untouched. A
// fifth number sets the entry's port and a sixth the server's own port.
bool nsi_ApplyClientOverride(nsiConfig_t* cfg, const char* text)
{
    if (!text)
        return false;
    int v[6] = {};
    int n = std::sscanf(text, "%d.%d.%d.%d:%d:%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    if (n < 4)
        return false;
    nsiKeyEntry_t& e = cfg->entry[3];
    nsi_DefaultKey(e.key);
    // The numbers 1, 2, 3 and 4 give key id 0x01020304; each is cut to its low 8 bits.
    e.keyId = (uint32_t)(v[0] & 0xFF) << 24 | (uint32_t)(v[1] & 0xFF) << 16 | (uint32_t)(v[2] & 0xFF) << 8 |
              (uint32_t)(v[3] & 0xFF);
    if (n >= 5)
        e.port = (uint16_t)v[4];
    if (n >= 6)
        cfg->port = (uint16_t)v[5];
    return true;
}

// Returns the number of bytes read, or -1 when the file cannot be opened, in which case the
// defaults stand. The override comes last so that it wins over the file. cfgDir is joined to the
// name without a separator, so it must end with a slash.
int nsi_ReadConfig(nsiConfig_t* cfg, const std::string& cfgDir, const char* nsiClientEnv)
{
    nsi_ConfigDefaults(cfg);
    int got = -1;
    std::string path = cfgDir + "nsi_Config";
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t image[NSI_CONFIG_SIZE];
        got = (int)std::fread(image, 1, sizeof image, f);
        std::fclose(f);
        nsi_ConfigDecode(cfg, image, got);
    }
    nsi_ApplyClientOverride(cfg, nsiClientEnv);
    return got;
}

bool nsi_WriteConfig(const std::string& cfgDir, const nsiConfig_t* cfg)
{
    std::string path = cfgDir + "nsi_Config";
    // The file holds the pre-shared keys: only the owner may read it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The mode given to open counts only when the file is created; this narrows an existing file
    // before the keys are written.
    fchmod(fd, 0600);
    uint8_t image[NSI_CONFIG_SIZE];
    nsi_ConfigEncode(cfg, image);
    bool ok = ::write(fd, image, sizeof image) == (ssize_t)sizeof image;
    ::close(fd);
    return ok;
}

// A small keyId is an index into the table and a larger one is searched for among the entries'
// ids, where the first match wins. Thus 2 gives entry[2], or null if that entry's id is 0, which
// marks it as empty.
const nsiKeyEntry_t* nsi_KeyFind(const nsiConfig_t* cfg, uint32_t keyId)
{
    if (keyId < NSI_KEY_ENTRIES)
        return cfg->entry[keyId].keyId != 0 ? &cfg->entry[keyId] : nullptr;
    for (const nsiKeyEntry_t& e : cfg->entry)
        if (e.keyId == keyId)
            return &e;
    return nullptr;
}

// Without a serial or a suitable adapter, mac keeps what the caller put there.
void nsi_GetMac(const uint8_t* cardSerial, uint8_t mac[6])
{
    if (cardSerial) {
        std::memcpy(mac, cardSerial, 6);
        return;
    }
    // No card serial: the first adapter (by name) with a non-zero hardware address.
    std::vector<std::string> names;
    if (DIR* d = opendir("/sys/class/net")) {
        while (dirent* de = readdir(d))
            if (de->d_name[0] != '.' && std::strcmp(de->d_name, "lo") != 0)
                names.emplace_back(de->d_name);
        closedir(d);
    }
    // readdir gives no fixed order; sorting makes the choice repeatable for the same set of
    // adapters.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        FILE* f = std::fopen(("/sys/class/net/" + n + "/address").c_str(), "r");
        if (!f)
            continue;
        unsigned b[6];
        int got = std::fscanf(f, "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
        std::fclose(f);
        // Adapters whose address does not parse as six hex numbers, or is all zero, are passed
        // over.
        if (got == 6 && (b[0] | b[1] | b[2] | b[3] | b[4] | b[5])) {
            for (int i = 0; i < 6; i++)
                mac[i] = (uint8_t)b[i];
            return;
        }
    }
}

uint64_t nsi_SteadyUsecs() { return steadyUsecs(); }

void nsi_SleepUs(uint32_t usecs)
{
    // Rounds up to whole milliseconds, so 1 µs sleeps at least 1 ms and 1500 µs at least 2 ms. The
    // 64-bit sum cannot wrap for large values.
    std::this_thread::sleep_for(std::chrono::milliseconds(((uint64_t)usecs + 999) / 1000));
}

uint16_t nsi_Htons(uint16_t v) { return (uint16_t)(v >> 8 | v << 8); }
uint32_t nsi_Htonl(uint32_t v) { return __builtin_bswap32(v); }

// The high word goes first: low 2 and high 1 give 00 00 00 01 00 00 00 02.
void nsi_Htonll(uint32_t low, uint32_t high, uint8_t out[8])
{
    nsi_Put32(out, high);
    nsi_Put32(out + 4, low);
}

uint16_t nsi_Get16(const uint8_t* p) { return (uint16_t)(p[0] << 8 | p[1]); }
uint32_t nsi_Get32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
void nsi_Put16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}
void nsi_Put32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

// Drops unread output and any unfinished stir, but keeps the key, counter and last block.
void nsi_RandInit()
{
    std::lock_guard<std::mutex> g(rp.lock);
    if (!rp.pool)
        rp.pool = EVP_MD_CTX_new();
    rp.bytesLeft = 0;
    rp.readPos = 0;
}

void nsi_RandStir(const void* data, int length)
{
    std::lock_guard<std::mutex> g(rp.lock);
    if (!rp.pool)
        rp.pool = EVP_MD_CTX_new();
    // The first stir after a read opens a new digest with the old key and counter, so the next key
    // still depends on the earlier state. Further stirs just append until nsi_RandBytes closes it.
    if (rp.bytesLeft >= 0) {
        rp.counter++;
        rp.bytesLeft = -1;
        EVP_DigestInit_ex(rp.pool, EVP_md5(), nullptr);
        uint8_t kc[20];
        std::memcpy(kc, rp.key, 16);
        putLe32(kc + 16, rp.counter);
        md5Update(rp.pool, kc, sizeof kc);
    }
    rp.timeSample = (uint32_t)steadyUsecs();
    if (length > 0)
        md5Update(rp.pool, data, (size_t)length);
    uint8_t ts[4];
    putLe32(ts, rp.timeSample);
    md5Update(rp.pool, ts, 4);
}

void nsi_RandBytes(void* dest, int length)
{
    if (length <= 0)
        return;
    std::lock_guard<std::mutex> g(rp.lock);
    // Closes a pending stir: its digest becomes the new key, and setting bytesLeft to 0 forces a
    // fresh block.
    if (rp.bytesLeft < 0) {
        unsigned int n = 0;
        EVP_DigestFinal_ex(rp.pool, rp.key, &n);
        rp.bytesLeft = 0;
    }
    auto* out = static_cast<uint8_t*>(dest);
    while (length > 0) {
        if (rp.bytesLeft == 0) {
            rp.counter++;
            rp.timeSample = (uint32_t)steadyUsecs();
            uint8_t in[40];
            std::memcpy(in, rp.key, 16);
            putLe32(in + 16, rp.counter);
            putLe32(in + 20, rp.timeSample);
            // The previous block is hashed into the next one, which chains the output.
            std::memcpy(in + 24, rp.block, 16);
            unsigned int n = 0;
            EVP_Digest(in, sizeof in, rp.block, &n, EVP_md5(), nullptr);
            // Only 12 of the 16 bytes are handed out; the other four stay inside the pool. From an
            // empty block, a request for 16 takes 12 bytes, then 4 from a second block, and leaves
            // 8 for the next caller.
            rp.bytesLeft = 12;
            rp.readPos = 0;
        }
        int take = std::min(length, rp.bytesLeft);
        std::memcpy(out, rp.block + rp.readPos, (size_t)take);
        out += take;
        length -= take;
        rp.readPos += take;
        rp.bytesLeft -= take;
    }
}

uint32_t nsi_Rand32()
{
    uint8_t b[4];
    nsi_RandBytes(b, 4);
    return nsi_Get32(b);
}
uint16_t nsi_Rand16()
{
    uint8_t b[2];
    nsi_RandBytes(b, 2);
    return nsi_Get16(b);
}
uint8_t nsi_Rand8()
{
    uint8_t b;
    nsi_RandBytes(&b, 1);
    return b;
}

// The counter advances once for each output block and each newly opened stir, not for each call.
uint32_t nsi_RandCounter()
{
    std::lock_guard<std::mutex> g(rp.lock);
    return rp.counter;
}

void nsi_RandSetSeedFolder(const std::string& dumpDir)
{
    std::lock_guard<std::mutex> g(rp.lock);
    rp.seedFolder = dumpDir;
    // An empty path makes the next load rebuild it from the new folder, which must end with a
    // slash.
    rp.seedPath.clear();
    if (rp.seedFd >= 0)
        ::close(rp.seedFd);
    rp.seedFd = -1;
    rp.seedOpened = false;
}

// With save 0 the seed file is opened and stirred in, with 1 a new seed is written and the file
// closed; both also stir in the clock. A save without an open descriptor writes nothing and still
// returns true.
bool nsi_RandSeedFile(int save, std::string* failedPath)
{
    bool ok = true;
    if (save == 0) {
        int fd;
        {
            // The lock is not recursive and nsi_RandStir takes it as well, so it is held only in
            // short scopes around the shared fields.
            std::lock_guard<std::mutex> g(rp.lock);
            if (rp.seedPath.empty())
                rp.seedPath = rp.seedFolder + "CSPRNG";
            // Pool output is secret material: owner read and write only.
            fd = ::open(rp.seedPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0 && failedPath)
                *failedPath = rp.seedPath;
            ok = fd >= 0;
        }
        if (fd >= 0) {
            uint8_t seed[NSI_SEED_SIZE];
            ssize_t n = ::pread(fd, seed, sizeof seed, 0);
            // A newly created file is empty and adds nothing; that is not an error.
            if (n > 0)
                nsi_RandStir(seed, (int)n);
            std::lock_guard<std::mutex> g(rp.lock);
            if (rp.seedFd >= 0)
                ::close(rp.seedFd);
            rp.seedFd = fd;
        }
    }
    uint64_t pc = perfCounter();
    nsi_RandStir(&pc, sizeof pc);
    if (save == 1) {
        int fd;
        std::string path;
        {
            std::lock_guard<std::mutex> g(rp.lock);
            fd = rp.seedFd;
            // Taking the descriptor out under the lock means a second save finds -1 and cannot
            // close it twice.
            rp.seedFd = -1;
            path = rp.seedPath;
        }
        if (fd >= 0) {
            uint8_t seed[NSI_SEED_SIZE];
            nsi_RandBytes(seed, sizeof seed);
            if (::pwrite(fd, seed, sizeof seed, 0) != (ssize_t)sizeof seed) {
                ok = false;
                if (failedPath)
                    *failedPath = path;
            }
            ::close(fd);
        }
    }
    return ok;
}

// Keeps the keyed context as an untouched template and works on a copy, so a new signature needs
// no new key setup. The old contexts are freed first, so h must hold valid or null pointers.
void nsi_HmacKey(nsiHmac_t* h, const uint8_t* key, int length)
{
    nsi_HmacFree(h);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(hmacAlgorithm());
    char digest[] = "MD5";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    // An empty key still needs a non-null pointer, because EVP_MAC_init takes null as no key
    // given.
    static const uint8_t empty = 0;
    EVP_MAC_init(ctx, length > 0 ? key : &empty, (size_t)std::max(length, 0), params);
    h->keyed = ctx;
    nsi_HmacRestart(h);
}

void nsi_HmacRestart(nsiHmac_t* h)
{
    EVP_MAC_CTX_free(static_cast<EVP_MAC_CTX*>(h->running));
    h->running = h->keyed ? EVP_MAC_CTX_dup(static_cast<EVP_MAC_CTX*>(h->keyed)) : nullptr;
}

void nsi_HmacUpdate(nsiHmac_t* h, const void* data, size_t length)
{
    if (h->running && length)
        EVP_MAC_update(static_cast<EVP_MAC_CTX*>(h->running), static_cast<const unsigned char*>(data), length);
}

// Ends the running signature, so nsi_HmacRestart or nsi_HmacChain must come before further
// updates, which are otherwise ignored. Without a running context, out is 16 zero bytes.
void nsi_HmacFinal(nsiHmac_t* h, uint8_t out[16])
{
    std::memset(out, 0, 16);
    if (h->running) {
        size_t n = 0;
        EVP_MAC_final(static_cast<EVP_MAC_CTX*>(h->running), out, &n, 16);
        EVP_MAC_CTX_free(static_cast<EVP_MAC_CTX*>(h->running));
        h->running = nullptr;
    }
    nsi_RandStir(out, 16);
}

void nsi_HmacFree(nsiHmac_t* h)
{
    EVP_MAC_CTX_free(static_cast<EVP_MAC_CTX*>(h->running));
    EVP_MAC_CTX_free(static_cast<EVP_MAC_CTX*>(h->keyed));
    h->running = h->keyed = nullptr;
}

// Starts the next signature from the previous one: its first 12 bytes and the big-endian counter
// form the first 16 bytes hashed. Both ends must therefore process signatures in the same order.
void nsi_HmacChain(nsiHmac_t* h, const uint8_t sig[12], uint32_t counter)
{
    uint8_t seed[16];
    std::memcpy(seed, sig, 12);
    nsi_Put32(seed + 12, counter);
    nsi_HmacRestart(h);
    nsi_HmacUpdate(h, seed, sizeof seed);
}
