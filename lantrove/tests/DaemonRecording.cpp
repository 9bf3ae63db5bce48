/*
 * Takes a live analysis session from opening to a finished recording: the session must be ready,
 * open, started and monitoring before a recording is asked for. The capture's own clock, polled
 * through getCaptureInfo, then decides when to stop.
 */
#include "DaemonRecording.h"

#include "serverLib/Orvex/libsrc/CaptureInfo.h"
#include "serverLib/Orvex/libsrc/Orvex.h"
#include "serverLib/testsupport/LiveOrvex.h"
#include "serverLib/testsupport/RecordingNotification.h"

#include <chrono>
#include <fstream>
#include <memory>

bool recordFromDaemon(const std::filesystem::path& folder, const std::filesystem::path& file)
{
    using namespace std::chrono_literals;
    LiveOrvex live("lantrove_recording");
    if (!live.ready() || !live.open(std::make_shared<RecordingNotification>()) || live.start() != 0 ||
        !live.monitor(LiveOrvex::wifiBands()))
        return false;
    const std::filesystem::path settings = folder / "settings.xml";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // startRecording gets its path.
    std::ofstream(settings) << "<s/>";
    Orvex* orvex = live.orvex;
    if (orvex->startRecording(file.wstring().c_str(), settings.wstring().c_str(), 0, 0, 0, nullptr) != 0)
        return false;
    // Two seconds of recording time at least, however loaded the machine.
    waitUntil(
        [&] {
            CaptureInfo info;
            // With a startTime of 100 the wait ends once currentTime reaches 102.
            return orvex->getCaptureInfo(&info) && info.currentTime >= info.startTime + 2;
        },
        60s);
    orvex->stopRecordOrPlayback();
    return std::filesystem::exists(file);
}
