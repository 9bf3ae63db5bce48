#include "platform/power/SleepWatcher.h"

#include <QDBusError>

#include <atomic>

namespace platform::power {

SleepWatcher::SleepWatcher(std::function<void()> goingToSleep, QObject* parent)
    : QObject(parent), goingToSleep_(std::move(goingToSleep)) {}

SleepWatcher::~SleepWatcher() {
    if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
}

bool SleepWatcher::StartOnSystemBus() { return Subscribe(QDBusConnection::systemBus()); }

bool SleepWatcher::StartOnBus(const QString& address) {
    static std::atomic<int> counter{0};
    connectionName_ = QStringLiteral("kestrane-sleep-%1").arg(counter.fetch_add(1));
    return Subscribe(QDBusConnection::connectToBus(address, connectionName_));
}

bool SleepWatcher::Subscribe(QDBusConnection connection) {
    if (!connection.isConnected()) {
        error_ = connection.lastError().message();
        if (error_.isEmpty()) error_ = QStringLiteral("no bus");
        return false;
    }
    // Any sender: logind owns the name on a real system bus; a test bus has no such name.
    if (!connection.connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                            QString::fromLatin1(kSignal), this, SLOT(OnPrepareForSleep(bool)))) {
        error_ = connection.lastError().message();
        if (error_.isEmpty()) error_ = QStringLiteral("the subscription was refused");
        return false;
    }
    error_.clear();
    return true;
}

void SleepWatcher::OnPrepareForSleep(bool start) {
    // false: the computer woke up again; nothing to do then.
    if (start && goingToSleep_) goingToSleep_();
}

} // namespace platform::power
