#pragma once

#include "kestrane/src/BLocp/LocpTimerService.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>

class QTimer;

// The LOCP manager's timers as the console's event loop runs them (user-interface thread).
class ConsoleLocpTimers : public QObject, public LocpTimerService {
public:
    explicit ConsoleLocpTimers(QObject* parent = nullptr) : QObject(parent) {}
    ~ConsoleLocpTimers() override;

    uint32_t StartTimer(uint32_t periodMs, std::function<void()> callback) override;
    void KillTimer(uint32_t id) override;

private:
    uint32_t nextId_ = 1;
    std::map<uint32_t, QTimer*> timers_;
};
