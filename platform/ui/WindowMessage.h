#pragma once

#include <QEvent>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <typeinfo>

class QObject;

namespace platform {

// A private window message: a Qt event whose type is the message number, carrying the two message
// parameters and, for messages that hand over a copy of some data, an owned payload. A window
// receives it in customEvent()/event() and reads it with WindowMessage::Cast.
class WindowMessage : public QEvent {
public:
    // Message numbers must lie in Qt's user event range (1000..65535); 0x8000-based numbers do.
    static bool IsMessageNumber(std::uint32_t message);

    WindowMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
    ~WindowMessage() override;

    // The event as a message, or null when it is none (any message number).
    static WindowMessage* Cast(QEvent* event);
    // The event as this message, or null.
    static WindowMessage* Cast(QEvent* event, std::uint32_t message);

    std::uint32_t Message() const { return message_; }
    std::uintptr_t WParam() const { return wParam_; }
    std::intptr_t LParam() const { return lParam_; }

    // What a sent message answers; 0 unless the receiver sets it.
    std::intptr_t Result() const { return result_; }
    void SetResult(std::intptr_t result) { result_ = result; }

    template <class T>
    void SetPayload(std::unique_ptr<T> payload) {
        payload_ = Owned(payload.release(), [](void* p) { delete static_cast<T*>(p); });
        payloadType_ = &typeid(T);
    }
    bool HasPayload() const { return payload_ != nullptr; }
    // The payload, now owned by the caller; null when there is none or it is of another type.
    // A payload nobody takes is freed with the message.
    template <class T>
    std::unique_ptr<T> TakePayload() {
        if (!payload_ || *payloadType_ != typeid(T)) return nullptr;
        payloadType_ = nullptr;
        return std::unique_ptr<T>(static_cast<T*>(payload_.release()));
    }

private:
    using Owned = std::unique_ptr<void, void (*)(void*)>;

    std::uint32_t message_; // as given: the event type is only 16 bits wide
    std::uintptr_t wParam_;
    std::intptr_t lParam_;
    std::intptr_t result_ = 0;
    Owned payload_{nullptr, [](void*) {}};
    const std::type_info* payloadType_ = nullptr;
};

// Queues a message for a window that lives on the application's thread. Callable from any thread;
// from another thread the message is handed to the application's thread first, where the target is
// checked, so a window being destroyed meanwhile is never touched. False (and the message with its
// payload freed) when the target is gone or the number is not a message number; a target that
// dies while the message waits frees it too.
bool PostWindowMessage(const QPointer<QObject>& target, std::unique_ptr<WindowMessage> message);
bool PostWindowMessage(const QPointer<QObject>& target, std::uint32_t message, std::uintptr_t wParam = 0,
                       std::intptr_t lParam = 0);
template <class T>
bool PostWindowMessage(const QPointer<QObject>& target, std::uint32_t message, std::uintptr_t wParam,
                       std::unique_ptr<T> payload) {
    auto m = std::make_unique<WindowMessage>(message, wParam, 0);
    m->SetPayload(std::move(payload));
    return PostWindowMessage(target, std::move(m));
}

// Delivers a message at once, on the calling thread (which must be the target's), and returns the
// receiver's result; 0 for a null target or a number that is not a message number.
std::intptr_t SendWindowMessage(QObject* target, std::uint32_t message, std::uintptr_t wParam = 0,
                                std::intptr_t lParam = 0);

} // namespace platform
