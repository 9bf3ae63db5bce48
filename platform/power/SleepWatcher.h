#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

namespace platform::power {

// Tells when the computer is about to sleep: the login manager's PrepareForSleep(true) on a bus
// (the system bus; tests give a private one). The announcement arrives on the thread that owns the
// watcher, through its event loop.
class SleepWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPath = "/org/freedesktop/login1";
    static constexpr const char* kInterface = "org.freedesktop.login1.Manager";
    static constexpr const char* kSignal = "PrepareForSleep";

    explicit SleepWatcher(std::function<void()> goingToSleep, QObject* parent = nullptr);
    ~SleepWatcher() override;
    SleepWatcher(const SleepWatcher&) = delete;
    SleepWatcher& operator=(const SleepWatcher&) = delete;

    // Listens on the system bus; false when there is none (or it refuses the subscription).
    bool StartOnSystemBus();
    // Listens on the bus at a D-Bus address (for example a private test bus).
    bool StartOnBus(const QString& address);
    // Why the last start failed; empty after a success.
    const QString& Error() const { return error_; }

private slots:
    void OnPrepareForSleep(bool start);

private:
    bool Subscribe(QDBusConnection connection);

    std::function<void()> goingToSleep_;
    QString connectionName_; // a connection this watcher opened, closed with it
    QString error_;
};

} // namespace platform::power
