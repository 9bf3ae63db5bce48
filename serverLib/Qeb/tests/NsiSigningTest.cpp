/*
 * Checks key parsing, nonce creation, session key derivation and the running record signatures of
 * NsiSigning. Derived keys are compared with the output of the openssl command line tool, so that
 * test needs openssl on the path, while the chain test rebuilds the signed bytes by hand and uses
 * HmacMd5Chain::compute. In the chain test two objects play the two ends of one connection: both
 * are keyed, both start from the same CONN3 signature, and both must then see the same records in
 * the same order for a signature to verify.
 */
#include "serverLib/Qeb/wire/NsiSigning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

using qeb::NsiSigning;

namespace {

std::string hex(std::span<const uint8_t> d)
{
    std::string s;
    // Two hex digits plus the terminating NUL.
    char b[3];
    for (uint8_t v : d) {
        std::snprintf(b, sizeof b, "%02X", v);
        s += b;
    }
    return s;
}

// What the openssl tool computes for the same key and message.
std::string opensslHmacMd5(std::span<const uint8_t> key, const std::vector<uint8_t>& data)
{
    // mkstemp replaces the X characters in place, so the path must be a writable array. Its unique
    // name keeps parallel test runs from sharing an input file.
    char path[] = "/tmp/qeb_hmac_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fd);
    // The key travels as hex digits, so keys with zero or unprintable bytes reach the tool
    // unchanged.
    const std::string cmd = "openssl mac -digest MD5 -macopt hexkey:" + hex(key) + " -in " + path + " HMAC";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[128];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    unlink(path);
    // Removes the line end and any other white space, then switches to upper case, so the result
    // compares directly with hex(). If the tool can't run, the text stays empty and the caller's
    // comparison fails.
    out.erase(std::remove_if(out.begin(), out.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
              out.end());
    std::transform(out.begin(), out.end(), out.begin(), ::toupper);
    return out;
}

template <typename... Parts>
std::vector<uint8_t> concat(const Parts&... parts)
{
    std::vector<uint8_t> v;
    // Adds up the sizes of all parts first, so the copies that follow need no reallocation.
    v.reserve((std::size(parts) + ...));
    (std::copy(std::begin(parts), std::end(parts), std::back_inserter(v)), ...);
    return v;
}

} // namespace

TEST(NsiSigning, KeyTextRules)
{
    const NsiSigning::Key hexKey = NsiSigning::keyFromText(L"00112233445566778899aAbBcCdDeEfF");
    EXPECT_EQ(hex(hexKey), "00112233445566778899AABBCCDDEEFF");
    // 31 digits, or a non-digit among the first 32: the text itself, first 16 bytes.
    const NsiSigning::Key shortText = NsiSigning::keyFromText(L"0011223344556677889900112233445");
    EXPECT_EQ(std::string(shortText.begin(), shortText.end()), "0011223344556677");
    const NsiSigning::Key mixed = NsiSigning::keyFromText(L"secret");
    // The six characters of "secret" give 73 65 63 72 65 74, and the other ten key bytes are zero.
    EXPECT_EQ(hex(mixed), "73656372657400000000000000000000");
    // Longer texts are looked at only up to their first 32 characters.
    EXPECT_EQ(NsiSigning::keyFromText(L"00112233445566778899aabbccddeeffXYZ"), hexKey);
    const NsiSigning::Key def = NsiSigning::builtInDefaultKey();
    EXPECT_EQ(std::string(def.begin(), def.begin() + 15), "kestrane-sensor");
    EXPECT_EQ(def[15], 0);
}

TEST(NsiSigning, NoncesComeFreshFromTheSystem)
{
    const auto a = NsiSigning::makeClientNonce();
    const auto b = NsiSigning::makeClientNonce();
    EXPECT_NE(a, b);
    // An all-zero nonce would mean that the generator left the array untouched.
    EXPECT_NE(a, NsiSigning::Nonce{});
}

TEST(NsiSigning, SessionKeysMatchTheOpensslTool)
{
    const NsiSigning::Key shared = NsiSigning::builtInDefaultKey();
    const NsiSigning::Mac mac{0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    NsiSigning::Nonce cn{}, sn{};
    for (int i = 0; i < 16; ++i) {
        // The two nonces get different patterns (1, 8, 15 up to 106, and 240, 237 down to 195), so
        // swapping them in the derivation changes the digest.
        cn[i] = static_cast<uint8_t>(i * 7 + 1);
        sn[i] = static_cast<uint8_t>(0xF0 - i * 3);
    }
    NsiSigning::Digest kcs{}, ksc{};
    NsiSigning::deriveKeys(shared, mac, cn, sn, kcs, ksc);
    const std::string client = "nsi-client", provider = "nsi-provider";
    // The two directions differ in the label and also in the nonce order: the client key takes cn
    // before sn, the provider key sn before cn.
    EXPECT_EQ(hex(kcs), opensslHmacMd5(shared, concat(client, mac, cn, sn)));
    EXPECT_EQ(hex(ksc), opensslHmacMd5(shared, concat(provider, mac, sn, cn)));

    std::vector<uint8_t> connCmd(100, 0x5A);
    const auto sig1 = NsiSigning::expectedSig1(ksc, connCmd, sn);
    // The signature is the first 12 bytes of the 16-byte digest, which is 24 hex digits.
    EXPECT_EQ(hex(sig1), opensslHmacMd5(ksc, concat(connCmd, sn)).substr(0, 24));
}

TEST(NsiSigning, RunningSignaturesChainAcrossRecords)
{
    NsiSigning::Digest kcs{}, ksc{};
    kcs.fill(1);
    ksc.fill(2);
    NsiSigning client, sensorView;
    // The first argument keys the outbound chain and the second the inbound one.
    client.keyChains(kcs, ksc);
    // The sensor's inbound chain is keyed with the client's outbound key.
    sensorView.keyChains(ksc, kcs);
    NsiSigning::Signature conn3{};
    conn3.fill(0x33);
    client.startOutbound(conn3);
    sensorView.startInbound(conn3);

    // First SYSSIGN covers the CONN3 bytes, counter 1 and the records since.
    const std::vector<uint8_t> r1{0, 4, 0, 0}, r2{0, 8, 0, 3, 0, 0, 0, 0};
    client.feedOutbound(r1);
    client.feedOutbound(r2);
    auto s1 = client.nextOutboundSignature();
    // The signature record opens with a four-byte header: length 16 in its second byte and 2 in
    // its fourth. The 12 signature bytes follow, which is why the checks below start at offset 4.
    EXPECT_EQ(s1[0], 0);
    EXPECT_EQ(s1[1], 16);
    EXPECT_EQ(s1[3], 2);
    sensorView.feedInbound(r1);
    sensorView.feedInbound(r2);
    EXPECT_TRUE(sensorView.checkInbound(s1.data() + 4));
    // Producing a signature advances the counter, so the first one was made with 1 and the next
    // will use 2.
    EXPECT_EQ(client.outboundCounter(), 2u);

    // By hand: HMAC(kcs; conn3, 00000001, r1, r2).
    const std::vector<uint8_t> seed = concat(conn3, std::vector<uint8_t>{0, 0, 0, 1}, r1, r2);
    const auto expected = qeb::HmacMd5Chain::compute(kcs, {seed});
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 12, s1.begin() + 4));

    // The next one covers its predecessor's 12 bytes and the counter 2.
    auto s2 = client.nextOutboundSignature();
    const std::vector<uint8_t> seed2 = concat(std::vector<uint8_t>(s1.begin() + 4, s1.end()), std::vector<uint8_t>{0, 0, 0, 2});
    const auto expected2 = qeb::HmacMd5Chain::compute(kcs, {seed2});
    EXPECT_TRUE(std::equal(expected2.begin(), expected2.begin() + 12, s2.begin() + 4));
    EXPECT_TRUE(sensorView.checkInbound(s2.data() + 4));

    // A record the checker did not see breaks the chain.
    client.feedOutbound(r1);
    auto s3 = client.nextOutboundSignature();
    EXPECT_FALSE(sensorView.checkInbound(s3.data() + 4));
}
