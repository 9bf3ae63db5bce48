/*
 * Copies the record while the library's call still keeps it valid, then posts the copy to the
 * target as a window message.
 */
#include "kestrane/src/devices/DeviceRecordCallback.h"

#include "platform/ui/WindowMessage.h"
#include "serverLib/Orvex/libsrc/Bss.h"
#include "serverLib/Orvex/libsrc/Interferer.h"

#include <memory>
#include <new>

template <class Record, std::uint32_t Message>
void DeviceRecordCallback<Record, Message>::notify() {
    if (data == nullptr || target_.isNull()) return;
    std::unique_ptr<Record> copy;
    try {
        copy = std::make_unique<Record>(*static_cast<const Record*>(data));
    } catch (const std::bad_alloc&) {
        // Dropped: the window shows the device again at its next update or reload.
        return;
    }
    platform::PostWindowMessage(target_, Message, 0, std::move(copy));
}

// The header declares these two extern, so notify is instantiated here, where both record types
// are complete.
template class DeviceRecordCallback<Bss, WM_DATA_UPDATE>;
template class DeviceRecordCallback<Interferer, WM_INTERFERER_UPDATE>;
