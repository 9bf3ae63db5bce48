#include "platform/ui/WindowMessage.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace platform {

bool WindowMessage::IsMessageNumber(std::uint32_t message) {
    return message >= static_cast<std::uint32_t>(QEvent::User) && message <= static_cast<std::uint32_t>(QEvent::MaxUser);
}

WindowMessage::WindowMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
    : QEvent(static_cast<QEvent::Type>(message)), message_(message), wParam_(wParam), lParam_(lParam) {}

WindowMessage::~WindowMessage() = default;

WindowMessage* WindowMessage::Cast(QEvent* event) {
    if (!event || !IsMessageNumber(static_cast<std::uint32_t>(event->type()))) return nullptr;
    return dynamic_cast<WindowMessage*>(event);
}

WindowMessage* WindowMessage::Cast(QEvent* event, std::uint32_t message) {
    WindowMessage* m = Cast(event);
    return m && m->Message() == message ? m : nullptr;
}

bool PostWindowMessage(const QPointer<QObject>& target, std::unique_ptr<WindowMessage> message) {
    if (!message || !WindowMessage::IsMessageNumber(message->Message())) return false;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || target.isNull()) return false;
    if (QThread::currentThread() == app->thread()) {
        // On the windows' own thread the check above cannot go stale before the post.
        QCoreApplication::postEvent(target.data(), message.release());
        return true;
    }
    // Another thread must not touch the window; the application object outlives every window, so
    // the message goes there and meets its target on the application's thread, in posting order.
    std::shared_ptr<WindowMessage> carried(message.release());
    QPointer<QObject> weak = target;
    return QMetaObject::invokeMethod(
        app,
        [weak, carried]() {
            if (QObject* receiver = weak.data()) QCoreApplication::sendEvent(receiver, carried.get());
        },
        Qt::QueuedConnection);
}

bool PostWindowMessage(const QPointer<QObject>& target, std::uint32_t message, std::uintptr_t wParam,
                       std::intptr_t lParam) {
    return PostWindowMessage(target, std::make_unique<WindowMessage>(message, wParam, lParam));
}

std::intptr_t SendWindowMessage(QObject* target, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (!target || !WindowMessage::IsMessageNumber(message)) return 0;
    WindowMessage m(message, wParam, lParam);
    QCoreApplication::sendEvent(target, &m);
    return m.Result();
}

} // namespace platform
