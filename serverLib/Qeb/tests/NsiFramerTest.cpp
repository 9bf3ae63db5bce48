/*
 * Feeds byte streams cut at awkward places to the framer and checks that whole records come out
 * unchanged and in order. A record starts with a 4-byte header, a 16-bit length that counts the
 * header and then a 16-bit type, both high byte first. The tests append bytes, then call next
 * until it stops returning records; what is incomplete stays buffered for the next append.
 */
#include "serverLib/Qeb/wire/NsiFramer.h"

#include "serverLib/Qeb/wire/NsiBytes.h"

#include <gtest/gtest.h>

#include <vector>

using qeb::NsiFramer;

namespace {

// The length covers the header, so a 10-byte body gives 14. The body may have at most 65531 bytes,
// or the 16-bit length would wrap.
std::vector<uint8_t> rec(uint16_t type, size_t bodyBytes, uint8_t fill)
{
    std::vector<uint8_t> r(4 + bodyBytes, fill);
    qeb::NsiBytes::putU16(r.data(), static_cast<uint16_t>(r.size()));
    qeb::NsiBytes::putU16(r.data() + 2, type);
    return r;
}

// Copies each record before asking for the next, so the result does not depend on how long the
// span stays valid. The loop stops at the first result that is not a record, and last tells a bad
// length from a mere lack of data.
std::vector<std::vector<uint8_t>> drain(NsiFramer& f, NsiFramer::Result* last = nullptr)
{
    std::vector<std::vector<uint8_t>> out;
    std::span<const uint8_t> r;
    NsiFramer::Result res;
    while ((res = f.next(r)) == NsiFramer::Result::Record)
        out.emplace_back(r.begin(), r.end());
    if (last)
        *last = res;
    return out;
}

} // namespace

TEST(NsiFramer, TwoAndAHalfRecordsInOneRead)
{
    const auto a = rec(0x2213, 10, 1), b = rec(0x0103, 4, 2), c = rec(0x2215, 30, 3);
    std::vector<uint8_t> stream;
    for (const auto* r : {&a, &b, &c})
        stream.insert(stream.end(), r->begin(), r->end());
    // The records take 14, 8 and 34 bytes, so the first read is 39 bytes and ends 17 bytes into
    // the third.
    const size_t firstRead = a.size() + b.size() + c.size() / 2;

    NsiFramer f;
    f.append(stream.data(), firstRead);
    auto got = drain(f);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], a);
    EXPECT_EQ(got[1], b);
    EXPECT_EQ(f.buffered(), c.size() / 2);

    f.append(stream.data() + firstRead, stream.size() - firstRead);
    got = drain(f);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], c);
    EXPECT_EQ(f.buffered(), 0u);
}

TEST(NsiFramer, RecordArrivingOneByteAtATime)
{
    const auto a = rec(0x2213, 300, 7);
    NsiFramer f;
    // Stops one byte short: none of the first 303 bytes may yield a record, not even while the
    // header itself is incomplete.
    for (size_t i = 0; i + 1 < a.size(); ++i) {
        f.append(&a[i], 1);
        EXPECT_TRUE(drain(f).empty()) << i;
    }
    f.append(&a.back(), 1);
    const auto got = drain(f);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], a);
}

TEST(NsiFramer, LargestRecordFitsBehindLeftovers)
{
    // A full-size record behind a partial one must still fit once the buffer is compacted.
    const auto small = rec(0x0103, 4, 1), big = rec(0x221F, 65535 - 4, 9);
    NsiFramer f;
    f.append(small.data(), small.size());
    size_t at = 0;
    std::vector<std::vector<uint8_t>> got = drain(f);
    while (at < big.size()) {
        // append may take fewer bytes than offered, so its return value moves the position.
        // Draining after each call makes room for the rest.
        at += f.append(big.data() + at, big.size() - at);
        auto more = drain(f);
        got.insert(got.end(), more.begin(), more.end());
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], big);
}

TEST(NsiFramer, LengthBelowHeaderIsReportedNotLoopedOn)
{
    // A record cannot be shorter than its own 4-byte header, and a length of 0 would never move
    // the reader forward.
    for (uint16_t len : {0, 1, 2, 3}) {
        NsiFramer f;
        const auto good = rec(0x0103, 4, 0);
        f.append(good.data(), good.size());
        uint8_t bad[6] = {0, static_cast<uint8_t>(len), 0x22, 0x13, 0, 0};
        f.append(bad, sizeof bad);
        NsiFramer::Result last;
        const auto got = drain(f, &last);
        // The good record ahead of the bad one is still delivered.
        EXPECT_EQ(got.size(), 1u);
        EXPECT_EQ(last, NsiFramer::Result::BadLength) << len;
        // Asking again gives the same answer instead of skipping ahead silently.
        std::span<const uint8_t> r;
        EXPECT_EQ(f.next(r), NsiFramer::Result::BadLength);
    }
}
