#include "DaemonRecording.h"

#include "serverLib/Orvex/libsrc/CaptureInfo.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/Orvex/libsrc/OrvexEntryPoints.h"
#include "serverLib/Orvex/libsrc/RfRange.h"
#include "serverLib/testsupport/LocalDaemon.h"
#include "serverLib/testsupport/RecordingNotification.h"

#include <chrono>
#include <fstream>
#include <memory>

bool recordFromDaemon(const std::filesystem::path& folder, const std::filesystem::path& file)
{
    using namespace std::chrono_literals;
    LocalDaemon daemon(folder);
    if (daemon.port() == 0)
        return false;
    Orvex* orvex = initOrvex(std::make_shared<RecordingNotification>(), nullptr);
    if (!orvex)
        return false;
    bool ok = false;
    bool master = false;
    if (orvex->startSensor(&master, nullptr, nullptr, 0, nullptr) == 0) {
        orvex::RfRange ranges[2] = {{2400000000LL, 2483500000LL, L"2.4 GHz"},
                                    {5150000000LL, 5850000000LL, L"5 GHz"}};
        const std::filesystem::path settings = folder / "settings.xml";
        std::ofstream(settings) << "<s/>";
        if (orvex->monitorBands(ranges, 2) &&
            orvex->startRecording(file.wstring().c_str(), settings.wstring().c_str(), 0, 0, 0, nullptr) == 0) {
            // Two seconds of recording time at least, however loaded the machine.
            waitUntil(
                [&] {
                    CaptureInfo info;
                    return orvex->getCaptureInfo(&info) && info.currentTime >= info.startTime + 2;
                },
                60s);
            orvex->stopRecordOrPlayback();
            ok = std::filesystem::exists(file);
        }
        orvex->stopSensor();
    }
    shutdownOrvex(orvex);
    return ok;
}
