#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace qeb {

// The rotating log files of one sensor session. Until the session has a sensor name its lines
// go to the library log.
class QebSensorLog {
public:
    QebSensorLog() = default;
    ~QebSensorLog();
    QebSensorLog(const QebSensorLog&) = delete;
    QebSensorLog& operator=(const QebSensorLog&) = delete;

    // Folder of the log files and the name that goes into the file names ("local" or the
    // address text). Lines go to the per-sensor files from then on.
    void setTarget(std::wstring_view logsFolder, std::wstring_view sensorName);
    bool hasTarget() const { return hasTarget_; }
    const std::string& fileName() const { return fileName_; }

private:
    friend class QebLog;
    bool hasTarget_ = false;
    std::string folder_;     // logs folder, UTF-8
    std::string sensorName_; // UTF-8
    int generation_ = 0;     // 0 not split off yet, 1 or 2 the running file
    FILE* file_ = nullptr;
    size_t count_ = 0;
    std::string fileName_;   // the digit-0 name; the digit is swapped in place
    size_t digitPos_ = 0;
};

} // namespace qeb
