#pragma once

#include <cstdint>
#include <string>

class NetworkDevice;
class QObject;

// What the devices view and the device pane need of the device finder view: start it on one of
// their devices, and know whether it follows one of theirs so that the name it shows follows
// the row's. The finder view implements this and publishes itself while it exists; the windows
// that start it open it through the frame's view command first.
class DeviceFinder {
public:
    static constexpr int kViewCommand = 32811;
    static constexpr std::uint64_t kNoDevice = ~std::uint64_t{0};

    // The row menu's "find this device": absent when the finder is not allowed, greyed for an
    // inactive device or one that cannot be found.
    enum class Command { Absent, Greyed, Enabled };
    static Command CommandState(bool allowed, const NetworkDevice& record, bool findable);
    // Whether the finder may run: not for a sensor at an address other than the local daemon's
    // alias, not for a slave connection, not in playback.
    static bool Allowed(int sensorMode, const std::wstring& remoteIP, bool slave, int state);

    DeviceFinder() = default;
    DeviceFinder(const DeviceFinder&) = delete;
    DeviceFinder& operator=(const DeviceFinder&) = delete;
    virtual ~DeviceFinder();

    // The published finder, or null.
    static DeviceFinder* GetCurrent();

    // Follows a device (kind 0 network, 1 interferer) for the window that asked, showing the
    // name given. The record is read during the call only; its geigerId is the target.
    virtual void StartFinding(const QObject* owner, const std::wstring& name, int kind,
                              const NetworkDevice& record) = 0;
    // The window that started the finder (null when none) and the followed finder id
    // (kNoDevice when none).
    virtual const QObject* GetOwnerWnd() const = 0;
    virtual std::uint64_t GetDeviceId() const = 0;
    // The followed device's name changed where it was picked.
    virtual void SetTargetName(const std::wstring& name) = 0;

protected:
    // The first finder constructed publishes itself (call from the constructor); the destructor
    // withdraws it.
    void Publish();
};
