#pragma once

#include <array>
#include <cstdint>
#include <string>

class PlaybackData;
namespace platform {
class ResourceModule;
}

// What the capture-file property page shows of one capture file: texts only, each empty where
// the header says nothing (a file that is no readable capture shows its name alone).
struct CaptureInfoPage {
    std::wstring fileName;       // the path after its last '/'
    std::wstring timeZone;       // the recording's zone name at its start
    std::wstring startTime;
    std::wstring endTime;
    std::wstring duration;
    std::wstring size;
    std::wstring consoleVersion; // of the console that recorded it
    std::wstring fileVersion;    // of the capture format
    std::wstring sensorSerial;
    std::wstring bands;          // one line per monitored band

    struct Field {
        std::uint32_t control;                // the page's control id
        std::uint32_t label;                  // string id of its label
        std::wstring CaptureInfoPage::*text;  // the text shown
    };
    // The page's fields in the order they are shown.
    static const std::array<Field, 10>& fields();

    bool operator==(const CaptureInfoPage&) const = default;
};

// Reads the capture's header and formats what it says with the strings of the language module.
CaptureInfoPage fillCaptureInfoPage(const std::wstring& capturePath, const platform::ResourceModule& strings);
// The same for a header already read, given the status its reading ended with.
CaptureInfoPage fillCaptureInfoPage(const PlaybackData& header, int status, const platform::ResourceModule& strings);
