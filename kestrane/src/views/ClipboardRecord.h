#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace views {

// The clipboard record of copied graphs: "TELLUM|" + "WIFI=" or "RFID=" + the transfer file's
// path, as NUL-terminated UTF-16LE text under the console's own clipboard type.
class ClipboardRecord {
public:
    static constexpr const char* kMimeType = "application/x-kestrane-graphs";
    static constexpr const wchar_t* kMarker = L"TELLUM|";

    // Band mode 1 (Wi-Fi capable bands) copies under "WIFI", any other under "RFID".
    static std::wstring BandPrefix(int bandMode);
    // The record's bytes: marker, prefix, path, a NUL.
    static std::vector<std::uint8_t> Encode(int bandMode, const std::wstring& path);
    // The text after the marker; empty when the block is 16 bytes or less, does not start with the
    // marker or is not whole UTF-16.
    static std::wstring Decode(const std::vector<std::uint8_t>& block);
    // The transfer file's path when the text was copied under this band mode; empty otherwise.
    static std::wstring PathFor(const std::wstring& text, int bandMode);
};

} // namespace views
