/*
 * Turns numeric record types and response statuses into readable text through two constant tables.
 * Both lookups scan from the top, return the first match and fall back to four hex digits, so an
 * unknown value still yields something printable.
 */
#include "serverLib/Qeb/wire/NsiNames.h"

#include <array>
#include <cstdio>
#include <utility>

namespace qeb {

namespace {

struct TypeRow {
    uint16_t key;
    const char* name;
};

// Keys have bits 8 to 11 clear, because nsiTypeName() masks them out before comparing; a row with
// any of them set would never match. Rows need not be sorted. The array size must follow the row
// count: too small does not compile, too large leaves zeroed rows with a null name.
constexpr std::array<TypeRow, 43> typeNames{{
    {0x0000, "Poll"},         {0x0003, "Ping"},         {0x0005, "ClientList"},
    {0x0006, "KickOrMaster"}, {0x1010, "Restart"},      {0x1011, "IPConfig"},
    {0x1012, "Discovery"},    {0x1013, "SetKey"},       {0x1014, "DwnldOpen"},
    {0x1015, "DwnldSend"},    {0x1016, "DwnldClose"},   {0x1017, "PltfrmInfo"},
    {0x1018, "Debug"},        {0x1019, "PutZip"},       {0x101A, "GetZip"},
    {0x4000, "ProtoInfo"},    {0x4001, "ProtoMonitor"}, {0x4002, "BSSRecord"},
    {0x4003, "STARecord"},    {0x4004, "NICStatus"},    {0x4005, "APList"},
    {0x2010, "RadioInfo"},    {0x2011, "MonitorBand"},  {0x2012, "CloseStream"},
    {0x2013, "HwFFT"},        {0x2014, "PulseHist"},    {0x2015, "AQ"},
    {0x2016, "PulseEvent"},   {0x2017, "SpctrlMask"},   {0x2018, "ClassInfo"},
    {0x2019, "Interferer"},   {0x2020, "PVF"},          {0x2021, "PVT"},
    {0x2022, "HoldStream"},   {0x2023, "ArmStream"},    {0x2024, "TemplateList"},
    {0x201A, "SetAntenna"},   {0x201B, "Wifi802Detect"}, {0x201C, "GeigerCntr"},
    {0x201D, "TestAntenna"},  {0x201F, "SnapshotBuffer"}, {0x2025, "SetChannels"},
    {0x2026, "FastRss"},
}};

struct StatusRow {
    uint16_t status;
    const char* text;
};

constexpr std::array<StatusRow, 35> statusTexts{{
    {0x0000, "Command accepted"},
    {0x0F00, "Command unknown/unsupported"},
    {0x0F01, "Session limit exceeded"},
    {0x0F02, "Hardware failure"},
    {0x0F03, "Unspecified error"},
    {0x0F04, "Authentication Failure"},
    {0x0F05, "Unsupported NSI Version"},
    {0x0F06, "Service unknown/unsupported"},
    {0x0F07, "Invalid Length"},
    {0x0F08, "Kicked Off"},
    {0x0F09, "Insufficient Privileges"},
    {0x0F0A, "Excessive NSI Backlog"},
    {0x1F00, "Unknown image type"},
    {0x1F01, "Bad image size"},
    {0x1F02, "No resource"},
    {0x1F03, "Incomplete download"},
    {0x1F04, "Unexpected send"},
    {0x1F05, "Write error"},
    {0x1F06, "Bad sequence number"},
    {0x1F07, "Bad parameters"},
    {0x1F08, "Bad checksum"},
    {0x1F09, "Bad version"},
    {0x1F0A, "Bad hardware ID"},
    {0x1F0B, "Bad BIOS header"},
    {0x2F10, "Invalid Stream ID"},
    {0x2F11, "Invalid Monitor ID"},
    {0x2F12, "Unsupported Frequency"},
    {0x2F13, "Out of Resources"},
    {0x2F14, "Invalid Value"},
    {0x2F15, "Invalid Pulse Filter"},
    {0x2F16, "Invalid Framework ID"},
    {0x2F17, "Invalid Template ID"},
    {0x2F18, "Invalid Template"},
    {0x2F19, "Invalid Instance ID"},
    {0xFFFF, "Connection Closed"},
}};

std::string hex4(uint16_t v)
{
    // A 16-bit value prints as exactly four digits, so these and the terminator fit.
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(v));
    return buf;
}

} // namespace

std::string nsiTypeName(uint16_t type, std::string* classText)
{
    if (classText) {
        switch ((type >> 8) & 0xF) {
        case 0: *classText = "Command"; break;
        case 1: *classText = "Response"; break;
        case 2: *classText = "Stream"; break;
        default: *classText = "????"; break;
        }
    }
    // Drops the class and keeps the top four bits and the low byte: 0x4005, 0x4105 and 0x4205 all
    // become 0x4005, "APList". The hex fallback prints this masked key, not the type passed in.
    const uint16_t key = type & 0xF0FF;
    for (const auto& row : typeNames)
        if (row.key == key)
            return row.name;
    return hex4(key);
}

// Unlike types, statuses are compared whole, with no masking: 0x0F04 gives "Authentication
// Failure", and 0x0F0B, which has no row, gives "0F0B".
std::string nsiStatusText(uint16_t status)
{
    for (const auto& row : statusTexts)
        if (row.status == status)
            return row.text;
    return hex4(status);
}

} // namespace qeb
