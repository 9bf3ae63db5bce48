/*
 * Exercises the small value types and the notification path, with a recording callback standing
 * where a client's would be. The value tests pin down where text is cut, how halves are rounded
 * and how a wide unsigned number is widened. The relay and list tests send something through and
 * then read back from seen() the status, code, message, data and payload that arrived. Each test
 * builds its own objects, so none relies on another having run.
 */
#include "serverLib/Orvex/libsrc/streams/CallbackList.h"
#include "serverLib/Orvex/libsrc/MonitoredBand.h"
#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Orvex/libsrc/front/NotificationRelay.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Qeb/QebEvent.h"
#include "serverLib/Qeb/records/StreamMsg.h"
#include "serverLib/testsupport/RecordingNotification.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(RfRangeTest, NameIsCutTo31CharactersAndNullNameIsEmpty)
{
    // Forty characters exceed the 31 that are kept. Building a wstring from the name reads up to
    // the first NUL, so the comparison checks the terminator as well as the cut.
    const std::wstring forty(40, L'x');
    orvex::RfRange range(1, 2, forty.c_str());
    EXPECT_EQ(std::wstring(range.name), std::wstring(31, L'x'));
    orvex::RfRange unnamed(1, 2, nullptr);
    EXPECT_EQ(std::wstring(unnamed.name), L"");
    orvex::RfRange copy;
    copy = range;
    EXPECT_EQ(std::wstring(copy.name), std::wstring(31, L'x'));
    EXPECT_EQ(copy.low, 1);
}

// The ends sum to 4,883,500,001, which needs 64 bits; half of it is 2,441,750,000.5 and the .5 is
// dropped. The range from -3 to 0 sums to -3, where a shift gives -2 but a division by two would
// give -1.
TEST(RfRangeTest, CentreDropsTheOddHalfAndSpanIsTheDifference)
{
    orvex::RfRange range(2'400'000'000LL, 2'483'500'001LL, L"2.4");
    EXPECT_EQ(range.centerFrequency(), 2'441'750'000LL);
    EXPECT_EQ(range.frequencySpan(), 83'500'001LL);
    // Arithmetic shift: a negative sum rounds down.
    EXPECT_EQ(orvex::RfRange(-3, 0, nullptr).centerFrequency(), -2);
}

TEST(ValueRecordTest, ResolutionBandwidthIsTakenUnsigned)
{
    // A 32-bit bandwidth with its top bit set must not turn negative in the 64-bit field.
    orvex::MonitoredBand band(-1, 512, 2000, -100, -10, 0xFFFFFFFFu, 5'150'000'000LL, 5'850'000'000LL, L"5 GHz");
    EXPECT_EQ(band.getId(), -1);
    // Widened as a signed number, the same bits would give -1 instead of 4,294,967,295.
    EXPECT_EQ(band.resBWHz, 0xFFFFFFFFLL);
}

TEST(NotificationCallbackTest, SetMsgKeeps1023CharactersAndANul)
{
    RecordingNotification callback;
    const std::wstring long2000(2000, L'm');
    callback.setMsg(long2000.c_str());
    EXPECT_EQ(std::wstring(callback.msg).size(), 1023u);
    EXPECT_EQ(callback.msg[1023], L'\0');
    callback.setMsg(L"short");
    EXPECT_EQ(std::wstring(callback.msg), L"short");
    // Index 5 holds the terminator of "short", so index 6 is the first place where an 'm' of the
    // long text could remain.
    EXPECT_EQ(callback.msg[6], L'\0'); // the rest of the old text is cleared
    callback.setMsg(nullptr);
    EXPECT_EQ(std::wstring(callback.msg), L"");
}

TEST(NotificationRelayTest, SensorLinkLevelsMapToStatuses)
{
    const struct {
        qeb::NotificationType level;
        int status;
    } cases[] = {{qeb::QEB_INFO, 3}, {qeb::QEB_WARNING, 2}, {qeb::QEB_ERROR, 1}, {qeb::QEB_DEBUG, 0}};
    auto callback = std::make_shared<RecordingNotification>();
    NotificationRelay relay(callback);
    for (const auto& c : cases) {
        // Adding the status gives each case its own code, for example 0x20000002 for the warning,
        // so a code left from an earlier case would be noticed.
        QebEvent event(c.level, 0x20000000u + c.status);
        relay.postQebEvent(event);
        // The callback gathers records over all the cases, so the newest one is at the back; the
        // assertion stops the test before back() is called on an empty list.
        ASSERT_FALSE(callback->seen().empty());
        EXPECT_EQ(callback->seen().back().status, c.status) << "level " << c.level;
        EXPECT_EQ(callback->seen().back().code, static_cast<int>(0x20000000u + c.status));
        EXPECT_EQ(callback->seen().back().msg, L"Qeb event");
    }
}

TEST(NotificationRelayTest, ReboundRelayPostsOnlyToTheNewCallback)
{
    auto first = std::make_shared<RecordingNotification>();
    auto second = std::make_shared<RecordingNotification>();
    NotificationRelay relay(first);
    relay.setCallback(second);
    relay.post(2, 0x8010000, L"Band not found");
    EXPECT_TRUE(first->seen().empty());
    // ASSERT rather than EXPECT, because the next line indexes the first record.
    ASSERT_EQ(second->seen().size(), 1u);
    EXPECT_EQ(second->seen()[0].msg, L"Band not found");
    // An empty relay posts nowhere and does not fail.
    relay.setCallback(nullptr);
    relay.post(3, 0, L"nobody");
}

TEST(CallbackListTest, AnnouncesInPositionOrderWithDataAndPayload)
{
    std::vector<std::string> order;
    auto a = std::make_shared<RecordingNotification>();
    auto b = std::make_shared<RecordingNotification>();
    auto c = std::make_shared<RecordingNotification>();
    // The lambdas hold order by reference; it is declared before the callbacks and so outlives
    // them.
    a->onNotify = [&] { order.push_back("a"); };
    b->onNotify = [&] { order.push_back("b"); };
    c->onNotify = [&] { order.push_back("c"); };
    CallbackList list;
    // The list grows as a, then b a, then b a c. The null entry is not taken in, which leaves the
    // count at 3.
    list.add(a, CallbackList::Back);
    list.add(b, CallbackList::Front);
    list.add(c, CallbackList::Back);
    list.add(nullptr, CallbackList::Back);
    EXPECT_EQ(list.count(), 3);

    int item = 7;
    auto record = std::make_shared<StreamMsg>(1234);
    list.announce(&item, record);
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "c"}));
    ASSERT_EQ(a->seen().size(), 1u);
    EXPECT_EQ(a->seen()[0].status, 3);
    EXPECT_EQ(a->seen()[0].code, 0);
    EXPECT_EQ(a->seen()[0].msg, L"data available");
    // Compares addresses: the list must pass on the caller's own pointer, not a copy of the item.
    EXPECT_EQ(a->seen()[0].data, &item);
    EXPECT_EQ(a->seen()[0].payload, record);
}

TEST(CallbackListTest, RemoveDropsEveryEntryOfThatCallbackEvenFromInsideNotify)
{
    auto a = std::make_shared<RecordingNotification>();
    auto b = std::make_shared<RecordingNotification>();
    CallbackList list;
    list.add(a, CallbackList::Back);
    list.add(b, CallbackList::Back);
    list.add(a, CallbackList::Back);
    // a takes b off while the list is being announced: the walk goes on safely.
    a->onNotify = [&] { list.remove(b); };
    // The list starts as a, b, a. The first a removes b, leaving the two entries of a, and
    // removing b again must do no harm.
    list.announce(nullptr, nullptr);
    EXPECT_EQ(list.count(), 2);
    // One call must take out both entries of a.
    list.remove(a);
    EXPECT_EQ(list.count(), 0);
    // Adds an entry first so that clear has something to drop.
    list.add(b, CallbackList::Back);
    list.clear();
    EXPECT_EQ(list.count(), 0);
}

} // namespace
