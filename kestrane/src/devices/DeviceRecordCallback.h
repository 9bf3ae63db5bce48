#pragma once

#include "serverLib/Orvex/libsrc/NotificationCallback.h"

#include <QObject>
#include <QPointer>

#include <cstdint>

class Bss;
class Interferer;

// Window messages that carry a record copy from the library's thread to a device window.
inline constexpr std::uint32_t WM_INTERFERER_UPDATE = 0x80C8;
inline constexpr std::uint32_t WM_DATA_UPDATE = 0x80C9;

// The library calls this on its own thread with its record valid for the call only: the
// callback copies the record and posts the copy to its window, which owns it from then on. It
// never touches the window itself; a copy that cannot be posted (window gone) is freed.
template <class Record, std::uint32_t Message>
class DeviceRecordCallback : public NotificationCallback {
public:
    explicit DeviceRecordCallback(QObject* target) : target_(target) {}
    void notify() override;

private:
    const QPointer<QObject> target_;
};

using BssCallback = DeviceRecordCallback<Bss, WM_DATA_UPDATE>;
using InterfererCallback = DeviceRecordCallback<Interferer, WM_INTERFERER_UPDATE>;

extern template class DeviceRecordCallback<Bss, WM_DATA_UPDATE>;
extern template class DeviceRecordCallback<Interferer, WM_INTERFERER_UPDATE>;
