/*
 * Turns a transfer file's path into a clipboard block and back. Decode checks and strips the
 * marker, and PathFor works on the text that remains, giving the path only when the prefix fits
 * the band mode, so graphs copied under one prefix are not taken under the other.
 */
#include "kestrane/src/views/ClipboardRecord.h"

#include "common/TextCodec.h"

namespace views {

std::wstring ClipboardRecord::BandPrefix(int bandMode) { return bandMode == 1 ? L"WIFI=" : L"RFID="; }

std::vector<std::uint8_t> ClipboardRecord::Encode(int bandMode, const std::wstring& path)
{
    const std::string bytes = common::TextCodec::toUtf16le(std::wstring(kMarker) + BandPrefix(bandMode) + path);
    std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
    out.push_back(0);
    out.push_back(0);
    return out;
}

std::wstring ClipboardRecord::Decode(const std::vector<std::uint8_t>& block)
{
    if (block.size() <= 16)
        return {};
    // The text ends at the first NUL unit (or the block's end).
    std::size_t end = 0;
    // Compares whole two-byte units, so the zero byte inside a character does not end the text:
    // "T" is stored as 54 00.
    while (end + 1 < block.size() && (block[end] != 0 || block[end + 1] != 0))
        end += 2;
    const std::wstring text = common::TextCodec::fromUtf16le(block.data(), end);
    const std::wstring marker = kMarker;
    if (text.compare(0, marker.size(), marker) != 0)
        return {};
    return text.substr(marker.size());
}

std::wstring ClipboardRecord::PathFor(const std::wstring& text, int bandMode)
{
    const std::wstring prefix = BandPrefix(bandMode);
    if (text.compare(0, prefix.size(), prefix) != 0)
        return {};
    return text.substr(prefix.size());
}

} // namespace views
