// Result streams: registration, deletion with children, stream-closed records and SetAntenna.

#include "sensor/src/smc/smc2_strm.h"
#include "sensor/src/smc/tests/L2Fixture.h"

#include <deque>

namespace {

// Pairs a registered stream with the last control byte its callback received. A ctrl of -1 means
// the callback has not run; a uint8_t argument cannot produce that value.
struct TestStream {
    smc2strm_t s{};
    int ctrl = -1;
};

class L2StreamTest : public L2Fixture {
protected:
    void SetUp() override
    {
        L2Fixture::SetUp();
    }
    void TearDown() override
    {
        L2Fixture::TearDown();
    }
    // Registers a Monitor stream held in the pool. Owner points back at its TestStream, so a
    // control callback can record what it got, and DeleteCb frees the stream when the engine
    // deletes it.
    smc2strm_t* add(int32_t id, uint32_t conn, smc2strm_t* parent = nullptr)
    {
        pool.emplace_back();
        smc2strm_t* s = &pool.back().s;
        s->Id = id;
        s->Conn = conn;
        s->Type = smc2strm_type_Monitor;
        s->Ref = parent;
        s->Owner = &pool.back();
        s->DeleteCb = [](smcEngine_t& e, smc2strm_t* st) { smc2strm_Free(e, st); };
        EXPECT_EQ(smc2strm_Add(engine(), s), 0) << id;
        return s;
    }
    // Stream ids follow an 8-byte header, 4 bytes each; an incomplete tail is not read.
    std::vector<uint32_t> ids(const L2Sent& r)
    {
        std::vector<uint32_t> out;
        for (size_t at = 8; at + 4 <= r.data.size(); at += 4)
            out.push_back(r.u32(at));
        return out;
    }
    // A deque, because the engine and the tests hold pointers into it: emplace_back leaves
    // existing elements where they are, while a growing vector would move them.
    std::deque<TestStream> pool;
};

TEST_F(L2StreamTest, SeventyClosesGiveAFullRecordAtOnceAndTheRestOnTheFlush)
{
    std::vector<smc2strm_t*> s;
    add(1000, 3);  // stays open and parks the record
    for (int i = 1; i <= 70; ++i)
        s.push_back(add(i, 3));
    // The 64th close fills a record, which goes out at once; the other six wait for the flush.
    for (smc2strm_t* st : s)
        smc2strm_Delete(engine(), st);
    ASSERT_EQ(sent().size(), 1u);
    const L2Sent full = sent()[0];
    EXPECT_EQ(full.type(), 0x2112);
    EXPECT_EQ(full.u16(0), 8 + 4 * 64);
    EXPECT_EQ(full.u16(4), 0);
    EXPECT_EQ(full.conn, 3u);
    std::vector<uint32_t> first = ids(full);
    ASSERT_EQ(first.size(), 64u);
    EXPECT_EQ(first.front(), 1u);
    EXPECT_EQ(first.back(), 64u);

    smc2strm_FlushClosed(engine());  // the 50 ms timer
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[1].u16(0), 8 + 4 * 6);
    EXPECT_EQ(ids(sent()[1]), (std::vector<uint32_t>{65, 66, 67, 68, 69, 70}));
    smc2strm_FlushClosed(engine());
    EXPECT_EQ(sent().size(), 2u);  // nothing parked any more
}

TEST_F(L2StreamTest, ClosingTheLastStreamOfAConnectionSendsAtOnce)
{
    smc2strm_t* a = add(5, 7);
    add(6, 8);  // another connection does not park it
    smc2strm_Delete(engine(), a);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(ids(sent()[0]), std::vector<uint32_t>{5});
    EXPECT_EQ(sent()[0].conn, 7u);
}

TEST_F(L2StreamTest, ChildrenAreDeletedAndReportedBeforeTheirParent)
{
    smc2strm_t* parent = add(10, 1);
    add(11, 1, parent);
    add(12, 1, parent);
    // Each child added with this Ref counts once on the parent.
    EXPECT_EQ(parent->RefCnt, 2);
    smc2strm_DeleteConn(engine(), 1);
    ASSERT_EQ(sent().size(), 1u);
    // Only the parent's place is checked, last of the three; the order of the two children is left
    // open.
    std::vector<uint32_t> got = ids(sent()[0]);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got.back(), 10u);
    EXPECT_EQ(smc2strm_Find(engine(), 10, 1, 0), nullptr);
}

TEST_F(L2StreamTest, RegistrationRefusesBadAndDuplicateIds)
{
    add(4, 2);
    // Zero, a negative id, and the id already registered on connection 2.
    for (int32_t id : {0, -3, 4}) {
        smc2strm_t s{};
        s.Id = id;
        s.Conn = 2;
        s.Type = smc2strm_type_HwFft;
        EXPECT_EQ(smc2strm_Add(engine(), &s), 0x2F10) << id;
        EXPECT_EQ(s.Type, smc2strm_reg_refused);
        smc2strm_Free(engine(), &s);  // a refused stream is ignored
    }
    smc2strm_t other{};
    other.Id = 4;
    other.Conn = 9;  // same id, other connection
    other.Type = smc2strm_type_HwFft;
    EXPECT_EQ(smc2strm_Add(engine(), &other), 0);
    // The type filter decides here: with any connection allowed, id 4 also names the Monitor
    // stream on connection 2.
    EXPECT_EQ(smc2strm_Find(engine(), 4, smc2strm_conn_any, smc2strm_type_HwFft), &other);
    EXPECT_TRUE(sent().empty());
    smc2strm_t bad{};
    bad.Id = 1;
    // The type must lie above smc2strm_reg_delete, so the value itself already trips the check.
    bad.Type = smc2strm_reg_delete;
    EXPECT_FATAL(smc2strm_Add(engine(), &bad), "strm->Type > smc2strm_reg_delete");
}

TEST_F(L2StreamTest, SetAntennaReachesOneStreamOrEveryStreamOfTheConnection)
{
    auto ctrl = [](smcEngine_t&, smc2strm_t* s, uint8_t c) { static_cast<TestStream*>(s->Owner)->ctrl = c; };
    smc2strm_t* a = add(1, 4);
    smc2strm_t* b = add(2, 4);
    add(3, 4);  // no control callback
    smc2strm_t* other = add(4, 5);
    a->CtrlCb = ctrl;
    b->CtrlCb = ctrl;
    other->CtrlCb = ctrl;
    // The body is the id, the control byte and padding; the record's 4-byte header makes up the
    // rest of len. With len 12 the body is 8 bytes, while len 8 cuts it to the id alone and drops
    // the control byte.
    auto setAntenna = [&](uint32_t conn, uint32_t id, uint8_t c, uint16_t len = 12) {
        std::vector<uint8_t> body;
        putBe32(body, id);
        body.push_back(c);
        body.resize(len - 4);
        auto out = run(smc2strm_Ctrl, request(conn, 0x201A, body));
        EXPECT_EQ(out.size(), 1u);
        return out.empty() ? L2Sent{} : out[0];
    };
    // Id 0 addresses the whole connection. Stream 3 has no callback, yet the status stays 0, and
    // connection 5 is not touched.
    L2Sent r = setAntenna(4, 0, 0x81);
    EXPECT_EQ(r.type(), 0x211A);
    EXPECT_EQ(r.u16(0), 12);
    EXPECT_EQ(r.u16(4), 0);
    EXPECT_EQ(static_cast<TestStream*>(a->Owner)->ctrl, 0x81);
    EXPECT_EQ(static_cast<TestStream*>(b->Owner)->ctrl, 0x81);
    EXPECT_EQ(static_cast<TestStream*>(other->Owner)->ctrl, -1);

    r = setAntenna(4, 2, 0x02);
    EXPECT_EQ(r.u16(4), 0);
    EXPECT_EQ(static_cast<TestStream*>(b->Owner)->ctrl, 0x02);
    EXPECT_EQ(setAntenna(4, 3, 1).u16(4), 0x2F10);  // found, no callback
    EXPECT_EQ(setAntenna(4, 99, 1).u16(4), 0x2F10);
    EXPECT_EQ(setAntenna(4, 4, 1).u16(4), 0x2F10);  // another connection's stream
    // Stream 1 exists and has a callback, so this status comes from the short record alone.
    EXPECT_EQ(setAntenna(4, 1, 1, 8).u16(4), 0x0F07);
}

}  // namespace
