/*
 * Starts the local daemon that serves the sensor card and ends it again. The constructor reads the
 * chip version, creates a named event, launches the daemon with that name and waits for the event
 * to be posted. On success pid_ holds the process and, if a record path is set, a note of it is
 * written; a failed launch or start-up leaves its reason in failure_. end() undoes a start by way
 * of pid_ and recordPath_.
 */
#include "serverLib/Qeb/local/TarnwickProcess.h"

#include "common/TextCodec.h"
#include "platform/process/Process.h"
#include "platform/sync/NamedEvent.h"
#include "serverLib/Qeb/local/LocalDaemonRecord.h"
#include "serverLib/Qeb/session/QebLog.h"
#include "serverLib/Qeb/local/ZUrNCardDetector.h"

#include <cerrno>
#include <ctime>
#include <memory>

namespace qeb {

using namespace std::chrono_literals;

namespace {

// An empty folder becomes ".", so that appending "/tarnwick2" gives a relative path and not one at
// the root.
std::string utf8(const std::wstring& s) { return common::TextCodec::toUtf8(s.empty() ? L"." : s); }

} // namespace

std::unique_ptr<platform::NamedEvent> TarnwickProcess::createEvent(int64_t seconds, std::string& name)
{
    // Two starts within one second (in this program or another) must not share, or replace,
    // one semaphore: the name is taken by creating it exclusively.
    for (int i = 0; i < 1000; ++i) {
        // If the name for second 1000 is taken, the next try is Tellum1001; name is left holding
        // the one that was created.
        name = "Tellum" + std::to_string(static_cast<uint32_t>(seconds + i));
        if (auto event = platform::NamedEvent::createNew(name))
            return event;
    }
    return nullptr;
}

TarnwickProcess::TarnwickProcess(const QebFolders& folders, CardAccess& card, const Settings& settings,
                                 QebSensorLog* log)
{
    chipVersion_ = ZUrNCardDetector::detectZUrNCard(card, log, &firstChipVersion_);
    const uint32_t gen = ZUrNCardDetector::generation(chipVersion_);
    // No card, an upset card, or generation 1 or 2: no daemon is started, and failure_ is not set
    // here.
    if (chipVersion_ == 0 || chipVersion_ == ZUrNCardDetector::esdVersion || gen == 1 || gen == 2)
        return;

    const std::string configFolder = utf8(folders[1]);
    const std::string logsFolder = utf8(folders[0]);
    program_ = settings.program.empty() ? configFolder + "/tarnwick2" : settings.program;
    std::string event;
    auto startup = createEvent(static_cast<int64_t>(std::time(nullptr)), event);
    if (!startup) {
        // Read at once, since a later call could overwrite the errno left by the last attempt.
        failure_ = QebLog::formatSysError(errno);
        return;
    }
    // The event's name goes along after -e, as the daemon has to post that same event.
    arguments_ = {"-r", "-l", "-c", configFolder, "-w", logsFolder, "-d", logsFolder, "-e", event};
    QebLog::write(log, QEB_INFO, 0, L"Logs Folder %ls", folders[0].c_str());

    const std::string& program = program_;
    std::string error;
    const auto pid = platform::Process::startDetached(program, arguments_, configFolder + "/..", settings.realTime, &error);
    if (!pid) {
        failure_ = common::TextCodec::fromUtf8(error);
        // Nobody will post the event now, and its name would outlast this process.
        platform::NamedEvent::unlink(event);
        return;
    }
    pid_ = *pid;
    QebLog::write(log, QEB_INFO, 0, L"Waiting for tarnwick to startup");
    // Slices so that a daemon that dies at once is noticed before the time-out.
    bool posted = false;
    // A steady clock, so setting the system time neither shortens nor extends the wait.
    const auto deadline = std::chrono::steady_clock::now() + settings.startTimeout;
    while (!posted) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            break;
        // With 250 ms left, the waits are about 100, 100 and 50 ms.
        posted = startup->wait(std::min<std::chrono::milliseconds>(left, 100ms));
        if (!posted && !platform::Process::isRunning(pid_))
            break;
    }
    // The value 0x102 covers both a time-out and a daemon that died early; the branches below tell
    // them apart.
    QebLog::write(log, QEB_INFO, 0, L"Tarnwick wait returned %08x", posted ? 0u : 0x102u);
    // Noted only after the signal, so a failed start leaves no note behind.
    if (posted && !settings.recordPath.empty()) {
        recordPath_ = settings.recordPath;
        LocalDaemonRecord::write(recordPath_, pid_);
    }
    if (!posted) {
        if (platform::Process::isRunning(pid_)) {
            failure_ = L"The daemon did not signal its start-up in time";
            end();
        } else {
            failure_ = L"The daemon ended during its start-up"; // already reaped
            // Cleared so that a later end() cannot kill an unrelated process that was given the
            // same id.
            pid_ = 0;
        }
    }
    startup.reset();
    // Both sides are done with the event by now, whether the start worked or not.
    platform::NamedEvent::unlink(event);
}

void TarnwickProcess::end()
{
    // Makes a repeated call, or one without a running daemon, do nothing.
    if (pid_ <= 0)
        return;
    platform::Process::kill(pid_);
    // A killed daemon holds its port until it has freed its memory, which on a loaded machine
    // takes seconds; the next start needs that port.
    platform::Process::waitFor(pid_, 10s);
    // Needs pid_, since the note is removed only if it still names this daemon; hence pid_ is
    // cleared last.
    if (!recordPath_.empty())
        LocalDaemonRecord::remove(recordPath_, pid_);
    pid_ = 0;
}

} // namespace qeb
