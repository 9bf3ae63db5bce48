#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Bss;
class Classifier;
class DeviceSources;
class Interferer;

// The texts under which the console shows a device: labels, kinds, details, channel lists,
// rates and spans. Plain functions over the record copies; the texts come from the language
// module.
namespace DeviceTexts {

// The network's SSID (trimmed), or its BSSID in parentheses; then, when the catalogue knows its
// channel, string 742 with the channel's short name.
std::wstring GetDeviceLabel(const Bss& network, const DeviceSources& sources);
// "AA:BB:CC:DD:EE:FF".
std::wstring BssidText(const Bss& network);
// The SSID (at most 32 bytes, trimmed).
std::wstring SsidText(const Bss& network);
// String 596 for role 1, 597 for role 2, else 598 with the transmitter index + 1.
std::wstring GetDeviceKindText(const Interferer& device);
// The interferer's network address as hex pairs joined by ':'; empty without one.
std::wstring GetNetworkText(const Interferer& device);
// One transmitter of a network (its group), as opposed to a device on its own.
bool IsNetworkMember(const Interferer& device);
// Appends the instance number, the modulation and the centre frequency as the classifier's
// flags say. True (and the record's category set to -5) for modulation types 2 to 4.
bool AppendDeviceDetails(std::wstring& text, Interferer& device, const Classifier& classifier, bool network);
// The device-type text under which the management services report an interferer: its
// classifier's category, the library's name of category -5 where the details re-assign it (a
// device of its own with modulation type 2 to 4), string 592 when the classifier is unknown.
std::wstring GetDeviceCategoryText(const Interferer& device, const DeviceSources& sources);
// Modulation text of the lists (types 0, 1, 5..10); empty for the others.
std::wstring ModulationText(int type);

// A channel list: runs of following channels as "first 405 last", runs joined by 406; string
// 360 for unknown channels (count -1), the empty-list text for none. Appends each written
// channel's start frequency to keys when given. Ids the catalogue does not resolve are skipped.
std::wstring ChannelListText(int count, const int* ids, const DeviceSources& sources,
                             std::vector<std::uint64_t>* keys = nullptr);
// Supported rates ("1, 2, 5.5, 11 Mbit/s" forms); empty without rates.
std::wstring RatesText(const std::uint8_t* rates, int count);
// A span in seconds through a format of %D (days), %H, %M, %S (two digits) and %%.
std::wstring FormatSpan(const std::wstring& format, std::int64_t seconds);

} // namespace DeviceTexts
