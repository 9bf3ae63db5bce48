/*
 * Replaces tuning defaults with numbers from a text file. A table pairs each field with its number
 * format, and the reader takes one line of the file per table entry, so the table order is the
 * file's layout. Values stored before the reading stops stay in place.
 */
#include "serverLib/Qeb/QebNSIConfigParams.h"

#include "platform/folders/Folders.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <variant>

namespace {

enum class Format { Decimal, Hex };

// The variant keeps the field's real width, so a store cannot spill into the neighbouring field.
struct Line {
    std::variant<uint32_t*, uint16_t*, uint8_t*> field;
    Format format;
};

// A hex value needs its prefix: "0x7FF" gives 2047, while "7FF" fails and ends the reading. Text
// after the number is ignored.
bool parseValue(const char* text, Format format, unsigned& value)
{
    return std::sscanf(text, format == Format::Decimal ? "%u" : "0x%x", &value) == 1;
}

} // namespace

void QebNSIConfigParams::readConfigFile(const std::string& path)
{
    // Lines carry no names, so moving or inserting an entry shifts the meaning of later lines in
    // existing files.
    const Line lines[] = {
        {&debugFlags, Format::Decimal},
        {&defaultUpdateMs, Format::Decimal},
        {&defaultUpdateMs5G, Format::Decimal},
        {&defaultDwellMs, Format::Decimal},
        {&defaultDwellMs5G, Format::Decimal},
        {&bandWord20Default, Format::Decimal},
        {&bandWord20Default5G, Format::Decimal},
        {&value8, Format::Decimal},
        {&value9, Format::Decimal},
        {&configValue, Format::Hex},
        {&aqFieldMask, Format::Hex},
        {&value12, Format::Decimal},
        {&value13, Format::Decimal},
        {&value14, Format::Decimal},
        {&bandByte44Default, Format::Decimal},
        {&bandByte44Default5G, Format::Decimal},
        {&hwFftByte21, Format::Decimal},
        {&pvtByte26, Format::Decimal},
        {&pvfByte22, Format::Decimal},
        {&pvtWord28, Format::Hex},
        {&pvfWord24Alt, Format::Hex},
        {&pvfWord24, Format::Hex},
        {&protoMonitorWord8, Format::Decimal},
        {&protoMonitorWord10, Format::Decimal},
        {&protoMonitorByte12, Format::Decimal},
        {&protoMonitorByte13, Format::Decimal},
        {&protoMonitorByte14, Format::Decimal},
        {&protoMonitorByte12Type1, Format::Decimal},
        {&protoMonitorWord10Type1, Format::Decimal},
        {&protoMonitorWord10Type1Alt, Format::Decimal},
        {&defaultUpdateMsSub2G, Format::Decimal},
        {&defaultDwellMsSub2G, Format::Decimal},
        {&bandWord20DefaultSub2G, Format::Decimal},
        {&value34, Format::Decimal},
        {&value35, Format::Decimal},
        {&bandByte44DefaultSub2G, Format::Decimal},
    };
    // Catches an added or dropped entry, but not a changed order.
    static_assert(sizeof lines / sizeof lines[0] == 36);

    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return;
    char buf[1024];
    for (const auto& line : lines) {
        // Lines should stay under 1023 characters, as fgets returns a longer one in pieces and
        // each piece counts as a line.
        if (!std::fgets(buf, sizeof buf, file))
            break;
        // As an example of the narrowing below, 300 read for the one-byte value14 is stored as 44.
        unsigned value = 0;
        if (!parseValue(buf, line.format, value))
            break;
        // Stored at the field's width; the low bits are kept.
        std::visit([value](auto* f) { *f = static_cast<std::remove_pointer_t<decltype(f)>>(value); },
                   line.field);
    }
    // Both early exits break out of the loop instead of returning, so the file is closed on every
    // path.
    std::fclose(file);
}

std::string QebNSIConfigParams::defaultConfigPath()
{
    return (platform::Folders::documentsFolder() / "Tellum" / "Brisvane" / "config" / "nsiconfig.txt").string();
}
