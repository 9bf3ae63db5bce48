#pragma once

#include "platform/power/SleepWatcher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

// A message bus of a test's own: dbus-daemon started with the session configuration, ended with
// the object. Empty address when the program is not installed or did not start.
class PrivateBus {
public:
    PrivateBus() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty()) return;
        daemon_.start(program, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted(10000)) return;
        // The address is its first line, written once it listens.
        QByteArray line;
        while (!line.contains('\n') && daemon_.waitForReadyRead(10000)) line += daemon_.readAllStandardOutput();
        address_ = QString::fromUtf8(line).trimmed();
    }
    ~PrivateBus() {
        QDBusConnection::disconnectFromBus(QStringLiteral("kestrane-announcer"));
        if (daemon_.state() == QProcess::NotRunning) return;
        daemon_.kill();
        daemon_.waitForFinished(10000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const QString& Address() const { return address_; }

    // Sends PrepareForSleep(start) on the bus as the login manager would (it leaves once the event
    // loop runs); false when not sent.
    bool AnnounceSleep(bool start) const {
        const QString name = QStringLiteral("kestrane-announcer");
        QDBusConnection sender = QDBusConnection::connectToBus(address_, name);
        QDBusMessage signal = QDBusMessage::createSignal(
            QString::fromLatin1(platform::power::SleepWatcher::kPath), QString::fromLatin1(platform::power::SleepWatcher::kInterface),
            QString::fromLatin1(platform::power::SleepWatcher::kSignal));
        signal << start;
        const bool sent = sender.isConnected() && sender.send(signal);
        return sent;
    }

private:
    QProcess daemon_;
    QString address_;
};
