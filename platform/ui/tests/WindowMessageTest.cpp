/*
 * Follows window messages from post or send to a receiving object that records what it saw. Posts
 * are delivered only when the test runs the event loop, so a test can destroy the target in
 * between. Payloads count their live instances, which shows whether each path, taken, ignored,
 * refused or undeliverable, frees them. The tests need the application object registered by the
 * included test environment.
 */
#include "platform/ui/WindowMessage.h"
#include "platform/ui/testing/QtTestApplication.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>

#include <atomic>
#include <thread>
#include <vector>

namespace platform {
namespace {

constexpr std::uint32_t kMessage = 0x8065;

// Counts live copies, as a window's copy of a record would be.
struct Payload {
    // Atomic because the cross-thread tests create payloads on the poster's thread while others
    // are freed on the application's thread.
    static inline std::atomic<int> alive{0};
    explicit Payload(int v) : value(v) { ++alive; }
    ~Payload() { --alive; }
    int value;
};

// Records each message and answers with wParam + 1, so a sent 41 must return 42. With takePayload
// off it leaves the payload in the message, whose destruction then has to free it.
class Receiver : public QObject {
public:
    struct Seen {
        std::uint32_t message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        int payload; // -1 without
    };
    std::vector<Seen> seen;
    bool takePayload = true;

protected:
    void customEvent(QEvent* event) override {
        WindowMessage* m = WindowMessage::Cast(event);
        ASSERT_NE(m, nullptr);
        int value = -1;
        if (takePayload) {
            if (auto p = m->TakePayload<Payload>()) value = p->value;
        }
        seen.push_back({m->Message(), m->WParam(), m->LParam(), value});
        m->SetResult(static_cast<std::intptr_t>(m->WParam()) + 1);
    }
};

// The ten-second limit turns a lost message into a failed check after the call instead of a hang.
void processUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(WindowMessage, PostedMessagesArriveInOrderWithTheirNumberAndParameters) {
    Receiver receiver;
    QPointer<QObject> target(&receiver);
    EXPECT_TRUE(PostWindowMessage(target, kMessage, 7, -3));
    EXPECT_TRUE(PostWindowMessage(target, 0x89E5, 100, 42));
    EXPECT_TRUE(receiver.seen.empty()); // posted, not sent
    QCoreApplication::processEvents();
    ASSERT_EQ(receiver.seen.size(), 2u);
    EXPECT_EQ(receiver.seen[0].message, kMessage);
    EXPECT_EQ(receiver.seen[0].wParam, 7u);
    EXPECT_EQ(receiver.seen[0].lParam, -3);
    EXPECT_EQ(receiver.seen[1].message, 0x89E5u);
    EXPECT_EQ(receiver.seen[1].lParam, 42);
}

TEST(WindowMessage, SentMessageAnswersAtOnce) {
    Receiver receiver;
    EXPECT_EQ(SendWindowMessage(&receiver, kMessage, 41, 0), 42);
    ASSERT_EQ(receiver.seen.size(), 1u);
    EXPECT_EQ(SendWindowMessage(nullptr, kMessage, 41, 0), 0);
}

TEST(WindowMessage, NumbersOutsideTheUserRangeAreRefused) {
    Receiver receiver;
    QPointer<QObject> target(&receiver);
    EXPECT_FALSE(PostWindowMessage(target, 999, 0, 0));
    // The check must see the full 32-bit number: cut to the event type's 16 bits, 70000 would
    // become 4464, which lies inside the accepted range.
    EXPECT_FALSE(PostWindowMessage(target, 70000, 0, 0));
    EXPECT_EQ(SendWindowMessage(&receiver, 12, 1, 0), 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(receiver.seen.empty());
    EXPECT_TRUE(WindowMessage::IsMessageNumber(0x8065));
    EXPECT_TRUE(WindowMessage::IsMessageNumber(32867));
}

TEST(WindowMessage, PayloadReachesTheWindowOrIsFreed) {
    Payload::alive = 0;
    {
        Receiver receiver;
        QPointer<QObject> target(&receiver);
        EXPECT_TRUE(PostWindowMessage(target, 0x80C8, 1, std::make_unique<Payload>(5)));
        QCoreApplication::processEvents();
        ASSERT_EQ(receiver.seen.size(), 1u);
        EXPECT_EQ(receiver.seen[0].payload, 5);

        // A receiver that leaves it: freed with the message.
        receiver.takePayload = false;
        EXPECT_TRUE(PostWindowMessage(target, 0x80C8, 1, std::make_unique<Payload>(6)));
        QCoreApplication::processEvents();
        EXPECT_EQ(Payload::alive, 0);
    }
    // Posted to a window already gone.
    QPointer<QObject> dead;
    {
        Receiver gone;
        dead = &gone;
    }
    // The pointer cleared itself when the receiver died, so the post is refused and the message,
    // still owned by the call, is freed with its payload.
    EXPECT_FALSE(PostWindowMessage(dead, 0x80C8, 1, std::make_unique<Payload>(7)));
    EXPECT_EQ(Payload::alive, 0);

    // The window dies while the message waits in the queue.
    auto doomed = std::make_unique<Receiver>();
    EXPECT_TRUE(PostWindowMessage(QPointer<QObject>(doomed.get()), 0x80C8, 1, std::make_unique<Payload>(8)));
    EXPECT_EQ(Payload::alive, 1);
    // Qt drops the events still queued for an object when that object is destroyed, so the payload
    // is gone before the loop runs again.
    doomed.reset();
    EXPECT_EQ(Payload::alive, 0);
    QCoreApplication::processEvents();
}

TEST(WindowMessage, PayloadOfAnotherTypeIsNotHandedOut) {
    WindowMessage m(kMessage, 0, 0);
    m.SetPayload(std::make_unique<int>(3));
    // A request for the wrong type returns null and leaves the payload in place, so the right type
    // can still be taken afterwards.
    EXPECT_EQ(m.TakePayload<Payload>(), nullptr);
    EXPECT_TRUE(m.HasPayload());
    auto p = m.TakePayload<int>();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, 3);
    EXPECT_FALSE(m.HasPayload());
}

TEST(WindowMessage, PostsFromAnotherThreadArriveOnTheWindowsThreadInOrder) {
    Payload::alive = 0;
    Receiver receiver;
    QPointer<QObject> target(&receiver);
    std::thread poster([target]() {
        for (int i = 0; i < 50; ++i) PostWindowMessage(target, kMessage, static_cast<std::uintptr_t>(i), std::make_unique<Payload>(i));
    });
    // All 50 posts are queued before this thread runs the loop, so the payload values 0 to 49 show
    // that queue order is kept.
    poster.join();
    processUntil([&] { return receiver.seen.size() == 50; });
    ASSERT_EQ(receiver.seen.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(receiver.seen[static_cast<std::size_t>(i)].payload, i);
    EXPECT_EQ(Payload::alive, 0);
}

TEST(WindowMessage, PostFromAnotherThreadToAWindowThatDiesBeforeDeliveryFreesThePayload) {
    Payload::alive = 0;
    auto receiver = std::make_unique<Receiver>();
    QPointer<QObject> target(receiver.get());
    std::thread poster([target]() { PostWindowMessage(target, 0x80C9, 0, std::make_unique<Payload>(1)); });
    poster.join();
    // The message is waiting on the application object, not on the receiver, so this does not free
    // it. The queued call later finds its weak pointer null, skips delivery and releases the
    // message with its payload.
    receiver.reset();
    processUntil([&] { return Payload::alive == 0; });
    EXPECT_EQ(Payload::alive, 0);
}

} // namespace
} // namespace platform
