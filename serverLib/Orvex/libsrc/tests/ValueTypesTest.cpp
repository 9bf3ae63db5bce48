#include "serverLib/Orvex/libsrc/CallbackList.h"
#include "serverLib/Orvex/libsrc/Channel.h"
#include "serverLib/Orvex/libsrc/DeviceCategory.h"
#include "serverLib/Orvex/libsrc/MonitoredBand.h"
#include "serverLib/Orvex/libsrc/NotificationCallback.h"
#include "serverLib/Orvex/libsrc/NotificationRelay.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/Qeb/QebEvent.h"
#include "serverLib/Qeb/StreamMsg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Remembers every notification as it was at the call.
class RecordingCallback : public NotificationCallback {
public:
    struct Seen {
        int status;
        int code;
        std::wstring msg;
        void* data;
        std::shared_ptr<StreamMsg> payload;
    };
    explicit RecordingCallback(std::vector<std::string>* order = nullptr, std::string name = "")
        : order_(order), name_(std::move(name)) {}
    void notify() override
    {
        seen.push_back({status, code, msg, data, payload});
        if (order_ != nullptr) order_->push_back(name_);
        if (onNotify) onNotify();
    }
    std::vector<Seen> seen;
    std::function<void()> onNotify;

private:
    std::vector<std::string>* order_;
    std::string name_;
};

TEST(RfRangeTest, NameIsCutTo31CharactersAndNullNameIsEmpty)
{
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

TEST(RfRangeTest, CentreDropsTheOddHalfAndSpanIsTheDifference)
{
    orvex::RfRange range(2'400'000'000LL, 2'483'500'001LL, L"2.4");
    EXPECT_EQ(range.centerFrequency(), 2'441'750'000LL);
    EXPECT_EQ(range.frequencySpan(), 83'500'001LL);
    // Arithmetic shift: a negative sum rounds down.
    EXPECT_EQ(orvex::RfRange(-3, 0, nullptr).centerFrequency(), -2);
}

TEST(ValueRecordTest, DefaultsAreZeroAndConstructorsKeepTheirFields)
{
    orvex::MonitoredBand empty;
    EXPECT_EQ(empty.getId(), 0);
    EXPECT_EQ(empty.numPoints, 0u);
    EXPECT_EQ(empty.updateMs, 0u);
    EXPECT_EQ(empty.minRefAmplitude, 0);
    EXPECT_EQ(empty.maxRefAmplitude, 0);
    EXPECT_EQ(empty.resBWHz, 0);
    EXPECT_EQ(empty.low, 0);
    EXPECT_EQ(empty.high, 0);
    EXPECT_EQ(std::wstring(empty.name), L"");

    // The resolution bandwidth is unsigned on the way in: its upper half stays 0.
    orvex::MonitoredBand band(-1, 512, 2000, -100, -10, 0xFFFFFFFFu, 5'150'000'000LL, 5'850'000'000LL, L"5 GHz");
    EXPECT_EQ(band.getId(), -1);
    EXPECT_EQ(band.resBWHz, 0xFFFFFFFFLL);

    Channel channel(3, 11, 2'451'000'000LL, 2'473'000'000LL, L"11");
    EXPECT_EQ(channel.getId(), 3);
    EXPECT_EQ(channel.getChannelNumber(), 11);

    orvex::DeviceCategory category;
    EXPECT_EQ(category.id, 0);
    EXPECT_EQ(std::wstring(category.name), L"");
}

TEST(NotificationCallbackTest, SetMsgKeeps1023CharactersAndANul)
{
    RecordingCallback callback;
    const std::wstring long2000(2000, L'm');
    callback.setMsg(long2000.c_str());
    EXPECT_EQ(std::wstring(callback.msg).size(), 1023u);
    EXPECT_EQ(callback.msg[1023], L'\0');
    callback.setMsg(L"short");
    EXPECT_EQ(std::wstring(callback.msg), L"short");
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
    auto callback = std::make_shared<RecordingCallback>();
    NotificationRelay relay(callback);
    for (const auto& c : cases) {
        QebEvent event(c.level, 0x20000000u + c.status);
        relay.postQebEvent(event);
        ASSERT_FALSE(callback->seen.empty());
        EXPECT_EQ(callback->seen.back().status, c.status) << "level " << c.level;
        EXPECT_EQ(callback->seen.back().code, static_cast<int>(0x20000000u + c.status));
        EXPECT_EQ(callback->seen.back().msg, L"Qeb event");
    }
}

TEST(NotificationRelayTest, ReboundRelayPostsOnlyToTheNewCallback)
{
    auto first = std::make_shared<RecordingCallback>();
    auto second = std::make_shared<RecordingCallback>();
    NotificationRelay relay(first);
    relay.setCallback(second);
    relay.post(2, 0x8010000, L"Band not found");
    EXPECT_TRUE(first->seen.empty());
    ASSERT_EQ(second->seen.size(), 1u);
    EXPECT_EQ(second->seen[0].msg, L"Band not found");
    // An empty relay posts nowhere and does not fail.
    relay.setCallback(nullptr);
    relay.post(3, 0, L"nobody");
}

TEST(CallbackListTest, AnnouncesInPositionOrderWithDataAndPayload)
{
    std::vector<std::string> order;
    auto a = std::make_shared<RecordingCallback>(&order, "a");
    auto b = std::make_shared<RecordingCallback>(&order, "b");
    auto c = std::make_shared<RecordingCallback>(&order, "c");
    CallbackList list;
    list.add(a, CallbackList::Back);
    list.add(b, CallbackList::Front);
    list.add(c, CallbackList::Back);
    list.add(nullptr, CallbackList::Back);
    EXPECT_EQ(list.count(), 3);

    int item = 7;
    auto record = std::make_shared<StreamMsg>(1234);
    list.announce(&item, record);
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "c"}));
    ASSERT_EQ(a->seen.size(), 1u);
    EXPECT_EQ(a->seen[0].status, 3);
    EXPECT_EQ(a->seen[0].code, 0);
    EXPECT_EQ(a->seen[0].msg, L"data available");
    EXPECT_EQ(a->seen[0].data, &item);
    EXPECT_EQ(a->seen[0].payload, record);
}

TEST(CallbackListTest, RemoveDropsEveryEntryOfThatCallbackEvenFromInsideNotify)
{
    auto a = std::make_shared<RecordingCallback>();
    auto b = std::make_shared<RecordingCallback>();
    CallbackList list;
    list.add(a, CallbackList::Back);
    list.add(b, CallbackList::Back);
    list.add(a, CallbackList::Back);
    // a takes b off while the list is being announced: the walk goes on safely.
    a->onNotify = [&] { list.remove(b); };
    list.announce(nullptr, nullptr);
    EXPECT_EQ(list.count(), 2);
    list.remove(a);
    EXPECT_EQ(list.count(), 0);
    list.add(b, CallbackList::Back);
    list.clear();
    EXPECT_EQ(list.count(), 0);
}

} // namespace
