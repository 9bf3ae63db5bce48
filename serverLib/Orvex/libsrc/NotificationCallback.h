#pragma once

#include <memory>

class StreamMsg;

// What the console implements to hear from the library. Senders fill the fields and then call
// notify on their own thread; an implementation copies what it keeps and returns quickly.
class NotificationCallback {
public:
    static constexpr int MAX_MSG_LN = 1024;

    NotificationCallback();
    NotificationCallback(const NotificationCallback& other);
    NotificationCallback& operator=(const NotificationCallback& other);
    virtual ~NotificationCallback();

    virtual void notify() = 0;

    // Copies at most MAX_MSG_LN - 1 characters; null gives an empty message.
    void setMsg(const wchar_t* text);

    wchar_t msg[MAX_MSG_LN];             // message text
    int status;                          // 1 failure, 2 warning or error with a code, 3 information
    int code;                            // the notification's code
    void* data;                          // the item notified about, valid during notify only
    std::shared_ptr<StreamMsg> payload;  // the record behind the notification, if any
};
