/*
 * Keeps the fixed message buffer and the fields around it copyable for implementations. A copy
 * shares ownership of payload, but data is copied as a bare pointer.
 */
#include "serverLib/Orvex/libsrc/NotificationCallback.h"

#include "serverLib/Qeb/records/StreamMsg.h"

#include <algorithm>

NotificationCallback::NotificationCallback() : msg{}, status(0), code(0), data(nullptr) {}

NotificationCallback::NotificationCallback(const NotificationCallback& other)
    : msg{}, status(other.status), code(other.code), data(other.data), payload(other.payload)
{
    std::copy(other.msg, other.msg + MAX_MSG_LN, msg);
}

NotificationCallback& NotificationCallback::operator=(const NotificationCallback& other)
{
    std::copy(other.msg, other.msg + MAX_MSG_LN, msg);
    status = other.status;
    code = other.code;
    data = other.data;
    payload = other.payload;
    return *this;
}

NotificationCallback::~NotificationCallback() = default;

void NotificationCallback::setMsg(const wchar_t* text)
{
    int i = 0;
    if (text != nullptr) {
        for (; i < MAX_MSG_LN - 1 && text[i] != L'\0'; ++i) msg[i] = text[i];
    }
    // Clears leftovers of a longer earlier message and ends the text: 1023 copied characters leave
    // i at 1023, so the last cell still becomes zero.
    std::fill(msg + i, msg + MAX_MSG_LN, L'\0');
}
