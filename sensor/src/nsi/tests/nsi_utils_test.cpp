/*
 * Exercises the NSI helpers through their public calls: the configuration table and its file,
 * byte-order conversion, the random generator and the keyed MD5 hash. Each configuration test
 * fills a table of its own, so what one test changes cannot reach the next. The generator keeps
 * its state behind the nsi_Rand calls, so its tests begin with nsi_RandInit and judge block use by
 * the difference between two counter readings. Tests that write files do so in a fresh folder
 * under /tmp and remove it as their last step.
 */
#include "sensor/src/nsi/nsi_utils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::string tempFolder()
{
    // mkdtemp replaces the X characters in place, so the template must be a writable array. The
    // slash is added because the tests append file names directly to the folder.
    char tmpl[] = "/tmp/nsi_utils_XXXXXX";
    return std::string(mkdtemp(tmpl)) + "/";
}

} // namespace

TEST(NsiConfig, InitialTableHoldsTheDefaultKeyInEntryZero)
{
    nsiConfig_t cfg;
    nsi_ConfigDefaults(&cfg);
    // The literal has 15 characters, so the 16 bytes compared include its terminating zero.
    EXPECT_EQ(0, std::memcmp(cfg.entry[0].key, "kestrane-sensor", 16));
    EXPECT_EQ(NSI_DEFAULT_KEY_ID, cfg.entry[0].keyId);
    EXPECT_EQ(0, cfg.entry[1].keyId);
    EXPECT_EQ(15, cfg.retrySecs);
    EXPECT_EQ(37540, cfg.port);
    EXPECT_EQ(0, cfg.outboundMode);
}

TEST(NsiConfig, ClientOverrideSetsEntryThree)
{
    struct Case {
        const char* text;
        bool applied;
        uint32_t keyId;
        uint16_t clientPort;
        uint16_t nsiPort;
    } cases[] = {
        {"10.1.2.3:5000", true, 0x0A010203, 5000, 37540},
        {"10.1.2.3", true, 0x0A010203, 0, 37540},
        {"192.168.0.9:7:4000", true, 0xC0A80009, 7, 4000},
        {"10.1.2", false, 0, 0, 37540},
    };
    for (const Case& c : cases) {
        nsiConfig_t cfg;
        nsi_ConfigDefaults(&cfg);
        // Set beforehand to show that the override leaves the flags alone, whether the text is
        // accepted or refused.
        cfg.entry[3].flags = 0x80;
        EXPECT_EQ(c.applied, nsi_ApplyClientOverride(&cfg, c.text)) << c.text;
        EXPECT_EQ(c.keyId, cfg.entry[3].keyId) << c.text;
        EXPECT_EQ(c.clientPort, cfg.entry[3].port) << c.text;
        EXPECT_EQ(c.nsiPort, cfg.port) << c.text;
        EXPECT_EQ(0x80, cfg.entry[3].flags) << c.text;
        if (c.applied) {
            EXPECT_EQ(0, std::memcmp(cfg.entry[3].key, cfg.entry[0].key, 16));
        }
    }
}

TEST(NsiConfig, KeyFindByIndexOrId)
{
    nsiConfig_t cfg;
    // The folder does not exist, so the lookups below run on the initial table.
    nsi_ReadConfig(&cfg, "/nonexistent-folder/", nullptr);
    EXPECT_EQ(&cfg.entry[0], nsi_KeyFind(&cfg, 0));
    EXPECT_EQ(&cfg.entry[0], nsi_KeyFind(&cfg, 0x01234567));
    EXPECT_EQ(nullptr, nsi_KeyFind(&cfg, 1)); // key id field 0: no key
    EXPECT_EQ(nullptr, nsi_KeyFind(&cfg, 5));
}

TEST(NsiConfig, FileOverlaysOnlyItsBytesAndIsWrittenOwnerOnly)
{
    std::string dir = tempFolder();
    nsiConfig_t cfg;
    nsi_ConfigDefaults(&cfg);
    cfg.entry[1].keyId = 0x0A000001;
    cfg.entry[1].port = 6000;
    cfg.entry[1].flags = 0x80;
    std::memcpy(cfg.entry[1].key, "0123456789abcdef", 16);
    cfg.port = 40000;
    cfg.outboundMode = 1;
    ASSERT_TRUE(nsi_WriteConfig(dir, &cfg));
    struct stat st {};
    ASSERT_EQ(0, stat((dir + "nsi_Config").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);

    // The result is the number of bytes taken from the file, here a complete image.
    EXPECT_EQ(104, nsi_ReadConfig(&cfg, dir, nullptr));
    EXPECT_EQ(0x0A000001u, cfg.entry[1].keyId);
    EXPECT_EQ(6000, cfg.entry[1].port);
    EXPECT_EQ(0x80, cfg.entry[1].flags);
    EXPECT_EQ(40000, cfg.port);
    EXPECT_EQ(1, cfg.outboundMode);
    EXPECT_EQ(&cfg.entry[1], nsi_KeyFind(&cfg, 0x0A000001));

    // A short file replaces only its first bytes: the port stays the initial one.
    uint8_t image[NSI_CONFIG_SIZE];
    nsi_ConfigEncode(&cfg, image);
    {
        // The inner block closes the stream, so the 48 bytes are in the file before it is read
        // back.
        std::ofstream f(dir + "nsi_Config", std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(image), 48);
    }
    EXPECT_EQ(48, nsi_ReadConfig(&cfg, dir, "10.0.0.2:99"));
    EXPECT_EQ(0x0A000001u, cfg.entry[1].keyId);
    // cfg held 40000 before this read, so 37540 shows that reading starts from the initial values
    // and then lays the file's bytes over them.
    EXPECT_EQ(37540, cfg.port);
    EXPECT_EQ(0x0A000002u, cfg.entry[3].keyId);
    EXPECT_EQ(99, cfg.entry[3].port);
    std::filesystem::remove_all(dir);
}

TEST(NsiBytes, Htonll)
{
    uint8_t out[8];
    // The first argument is the low word and the second the high word: the output starts with 25
    // 4E 53 49, taken from the second.
    nsi_Htonll(0x91CE5762, 0x254E5349, out);
    const uint8_t want[8] = {0x25, 0x4E, 0x53, 0x49, 0x91, 0xCE, 0x57, 0x62};
    EXPECT_EQ(0, std::memcmp(want, out, 8));
    EXPECT_EQ(0x3412, nsi_Htons(0x1234));
    EXPECT_EQ(0x78563412u, nsi_Htonl(0x12345678));
}

TEST(NsiRand, ThirteenBytesTakeTwoOutputBlocks)
{
    nsi_RandInit();
    uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
    nsi_RandStir(mac, 6);
    // Read after the stir, so the differences below count the draws alone.
    uint32_t before = nsi_RandCounter();
    uint8_t a[13];
    // Two blocks of 12 bytes give 24, of which 13 are used here.
    nsi_RandBytes(a, 13);
    EXPECT_EQ(before + 2, nsi_RandCounter());
    // The 11 bytes left of the second block come next without a new block.
    uint8_t b[11];
    nsi_RandBytes(b, 11);
    EXPECT_EQ(before + 2, nsi_RandCounter());
    nsi_RandBytes(b, 1);
    EXPECT_EQ(before + 3, nsi_RandCounter());
    // A zero or negative length must neither draw a block nor move the counter.
    nsi_RandBytes(b, 0);
    nsi_RandBytes(b, -1);
    EXPECT_EQ(before + 3, nsi_RandCounter());
}

TEST(NsiRand, DrawsDifferAndStirsChangeTheKey)
{
    nsi_RandInit();
    uint8_t x[16], y[16];
    nsi_RandBytes(x, 16);
    nsi_RandBytes(y, 16);
    EXPECT_NE(0, std::memcmp(x, y, 16));
    nsi_RandStir("abc", 3);
    nsi_RandBytes(y, 16);
    EXPECT_NE(0, std::memcmp(x, y, 16));
}

TEST(NsiRand, SeedFileIsCreatedOwnerOnlyAndRewrittenOnce)
{
    std::string dir = tempFolder();
    nsi_RandInit();
    nsi_RandSetSeedFolder(dir);
    std::string failed;
    // Mode 0 creates the file empty; the first call with mode 1 fills it with 64 bytes.
    EXPECT_TRUE(nsi_RandSeedFile(0, &failed));
    struct stat st {};
    ASSERT_EQ(0, stat((dir + "CSPRNG").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    EXPECT_EQ(0, st.st_size);
    EXPECT_TRUE(nsi_RandSeedFile(1, &failed));
    auto read = [&] {
        std::ifstream f(dir + "CSPRNG", std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(f), {});
    };
    std::vector<char> first = read();
    EXPECT_EQ(64u, first.size());
    EXPECT_TRUE(nsi_RandSeedFile(1, &failed)); // only stirs now
    EXPECT_EQ(first, read());

    nsi_RandSetSeedFolder("/nonexistent-folder/");
    failed.clear();
    EXPECT_FALSE(nsi_RandSeedFile(0, &failed));
    EXPECT_EQ("/nonexistent-folder/CSPRNG", failed);
    std::filesystem::remove_all(dir);
}

TEST(NsiHmac, MatchesThePublishedVectorAndRestartsFromTheKey)
{
    // RFC 2202 test case 1.
    uint8_t key[16];
    std::memset(key, 0x0b, 16);
    nsiHmac_t h;
    nsi_HmacKey(&h, key, 16);
    nsi_HmacUpdate(&h, "Hi There", 8);
    uint8_t out[16];
    nsi_HmacFinal(&h, out);
    const uint8_t want[16] = {0x92, 0x94, 0x72, 0x7a, 0x36, 0x38, 0xbb, 0x1c,
                              0x13, 0xf4, 0x8e, 0xf8, 0x15, 0x8b, 0xfc, 0x9d};
    EXPECT_EQ(0, std::memcmp(want, out, 16));
    // The restart returns to the state just after the key was set, so the key is not passed again.
    // Splitting the text into 3 and 5 bytes must not alter the digest.
    nsi_HmacRestart(&h);
    nsi_HmacUpdate(&h, "Hi ", 3);
    nsi_HmacUpdate(&h, "There", 5);
    nsi_HmacFinal(&h, out);
    EXPECT_EQ(0, std::memcmp(want, out, 16));
    nsi_HmacFree(&h);
}
