/*
 * Checks keyed MD5 digests against published HMAC-MD5 results and pins the order of calls on a
 * chain. The key is set first, data is fed in one or more pieces, finish gives the digest, and
 * restart is needed before the chain takes data again. The one-shot and the incremental path are
 * held to the same digest for the same key and message.
 */
#include "serverLib/Qeb/wire/HmacMd5Chain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qeb::HmacMd5Chain;

namespace {

std::string hex(const HmacMd5Chain::Digest& d)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : d) {
        // High nibble first, and leading zeros stay: 0x0b becomes "0b".
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

} // namespace

TEST(HmacMd5Chain, Rfc2202Vectors)
{
    // The bytes 0x01 to 0x19 in order.
    std::vector<uint8_t> key4;
    for (int i = 1; i <= 25; ++i)
        key4.push_back(static_cast<uint8_t>(i));
    // The 80-byte keys exceed MD5's 64-byte block, so HMAC hashes them down to 16 bytes first;
    // shorter keys are padded with zeros.
    struct Case {
        std::vector<uint8_t> key;
        std::vector<uint8_t> data;
        const char* mac;
    } cases[] = {
        {std::vector<uint8_t>(16, 0x0b), bytes("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d"},
        {bytes("Jefe"), bytes("what do ya want for nothing?"), "750c783e6ab0b503eaa86e310a5db738"},
        {std::vector<uint8_t>(16, 0xaa), std::vector<uint8_t>(50, 0xdd), "56be34521d144c88dbb8c733f0e8b3f6"},
        {key4, std::vector<uint8_t>(50, 0xcd), "697eaf0aca3a3aea3a75164746ffaa79"},
        {std::vector<uint8_t>(16, 0x0c), bytes("Test With Truncation"), "56461ef2342edc00f9bab995690efd4c"},
        {std::vector<uint8_t>(80, 0xaa), bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {std::vector<uint8_t>(80, 0xaa),
         bytes("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "6f630fad67cda0ee1fb1f562db3aa53e"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex(HmacMd5Chain::compute(c.key, {c.data})), c.mac);
}

TEST(HmacMd5Chain, RestartGoesBackToTheKeyedStart)
{
    HmacMd5Chain chain;
    chain.setKey(bytes("Jefe"));
    // These bytes must leave no trace in the digest: restart drops the data but keeps the key.
    chain.update(bytes("something else first"));
    chain.restart();
    // Fed in pieces after a restart, the result is that of the whole message.
    chain.update(bytes("what do ya "));
    chain.update(bytes("want for nothing?"));
    EXPECT_EQ(hex(chain.finish()), "750c783e6ab0b503eaa86e310a5db738");
    // No second setKey: the key outlives finish as well.
    chain.restart();
    chain.update(bytes("what do ya want for nothing?"));
    EXPECT_EQ(hex(chain.finish()), "750c783e6ab0b503eaa86e310a5db738");
}

TEST(HmacMd5Chain, FinishedChainMustBeRestarted)
{
    HmacMd5Chain chain;
    // Without a key there is no keyed start to feed from.
    EXPECT_THROW(chain.update(bytes("x")), std::logic_error);
    chain.setKey(bytes("k"));
    // An empty message is allowed. The digest is ignored because only the finished state matters
    // here.
    chain.finish();
    EXPECT_THROW(chain.update(bytes("x")), std::logic_error);
}
