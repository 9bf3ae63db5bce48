#include "serverLib/Qeb/session/QebSensorLog.h"

#include "common/TextCodec.h"

#include <algorithm>

namespace qeb {

QebSensorLog::~QebSensorLog()
{
    if (file_)
        std::fclose(file_);
}

void QebSensorLog::setTarget(std::wstring_view logsFolder, std::wstring_view sensorName)
{
    folder_ = logsFolder.empty() ? std::string(".") : common::TextCodec::toUtf8(logsFolder);
    sensorName_ = common::TextCodec::toUtf8(sensorName);
    // The name becomes part of a file name; it must not lead elsewhere.
    std::replace(sensorName_.begin(), sensorName_.end(), '/', '_');
    hasTarget_ = true;
}

} // namespace qeb
