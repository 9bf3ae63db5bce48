#pragma once

#include "serverLib/Orvex/libsrc/capture/CaptureHeader.h"
#include "serverLib/Orvex/libsrc/capture/PlaybackMonitoredBand.h"
#include "serverLib/Orvex/libsrc/capture/PlaybackRadioBand.h"
#include "serverLib/Qeb/QebNSIConfigParams.h"
#include "serverLib/Qeb/SensorStatus.h"
#include "serverLib/Qeb/WifiNICs.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A private folder for one test's files, removed with the fixture.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    std::filesystem::path file(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A small file system of its own for one test, mounted under a unique folder and unmounted with
// the object; mounted() is false where the test may not mount.
class TmpfsMount {
public:
    explicit TmpfsMount(const std::string& size);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool mounted() const { return mounted_; }
    std::filesystem::path file(const std::string& name) const { return std::filesystem::path(path_) / name; }

private:
    std::string path_;
    bool mounted_ = false;
};

// Writes into path until the file system is full; false when the file could not be made.
bool fillUp(const std::filesystem::path& path);

// A small session to record: one client, one radio band (2.4 to 2.5 GHz), two monitored bands
// (one centred on the radio band's upper edge, one outside every radio band), a settings file,
// one spectrum-view file, and one stream with an init block "I" and one message "xy" at time 300.
struct SmallSession {
    SmallSession();

    QebNSIConfigParams nsi;
    WifiNICs nics;
    SensorStatus status;
    PlaybackRadioBand radio;
    PlaybackRadioBand masterRadio;
    PlaybackMonitoredBand onEdge;
    PlaybackMonitoredBand outside;
    CaptureHeader header;

    // Writes the capture (header, end time 400, the stream as id 0x1FE02) and returns its bytes.
    std::vector<uint8_t> write(const std::filesystem::path& path);
};

std::vector<uint8_t> readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
void putU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v);
uint32_t getU32(const std::vector<uint8_t>& bytes, size_t at);

// What capinfo printed (standard error joined to standard output) and its exit status.
struct ToolRun {
    int status;      // exit status, -1 when it did not exit
    std::string out; // its output
};
ToolRun runCapinfo(const std::filesystem::path& path);
// A program run with the arguments (each quoted), its output read whole.
ToolRun runTool(const std::string& program, const std::vector<std::string>& args);
