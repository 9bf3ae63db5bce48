#pragma once

#include "kestrane/src/testing/ConsoleEnvironment.h"
#include "platform/ui/WindowMessage.h"
#include "platform/ui/testing/QtTestApplication.h"

#include <QCoreApplication>
#include <QWidget>

#include <functional>
#include <vector>

namespace controls::test {

// A window that keeps every private message it gets (posted or sent).
class Recorder : public QWidget {
public:
    struct Message {
        std::uint32_t message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };
    std::vector<Message> messages;
    // Runs while a message is handled (the sender's objects are alive then).
    std::function<void(const Message&)> onMessage;

    std::size_t Count(std::uint32_t message) const {
        std::size_t n = 0;
        for (const auto& m : messages) n += m.message == message;
        return n;
    }

protected:
    void customEvent(QEvent* event) override {
        if (platform::WindowMessage* m = platform::WindowMessage::Cast(event)) {
            messages.push_back({m->Message(), m->WParam(), m->LParam()});
            if (onMessage) onMessage(messages.back());
            m->SetResult(1);
        }
    }
};

// Posted messages arrive.
inline void Deliver() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace controls::test
