#pragma once

#include "serverLib/Qeb/QebTypes.h"

#include <cstdint>

class QebStream;

// A session or stream notification handed to QebCallback::notify. It belongs to the library:
// the callee must not keep the pointer after notify returns.
class QebEvent {
public:
    QebEvent() = default;
    QebEvent(qeb::NotificationType level, uint32_t code) : level(level), code(code) {}
    virtual ~QebEvent() = default;

    qeb::NotificationType level = qeb::QEB_INFO; // -1 debug, 0 info, 1 warning, 2 error
    uint32_t code = 0;                           // event code
    QebStream* stream = nullptr;                 // the closed stream, for the stream-closed codes only
    wchar_t address[16] = {};                    // dotted IPv4 text of the kicker, else empty
    wchar_t name[33] = {};                       // the kicker's name, else empty
};
