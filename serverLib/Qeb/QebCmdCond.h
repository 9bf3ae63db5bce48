#pragma once

#include "platform/sync/Event.h"

namespace qeb {

// Completion signal of a command someone waits for (manual reset, starts unset).
class QebCmdCond {
public:
    QebCmdCond() = default;
    QebCmdCond(const QebCmdCond&) = delete;
    QebCmdCond& operator=(const QebCmdCond&) = delete;
    virtual ~QebCmdCond() = default;

    platform::Event completed{true, false};
};

} // namespace qeb
