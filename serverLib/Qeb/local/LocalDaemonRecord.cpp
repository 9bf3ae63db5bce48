#include "serverLib/Qeb/local/LocalDaemonRecord.h"

#include "common/TextCodec.h"
#include "platform/process/Process.h"
#include "serverLib/Qeb/session/QebLog.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace qeb {

using namespace std::chrono_literals;

namespace {

struct Note {
    pid_t daemon = 0;          // the daemon's process id
    uint64_t daemonStart = 0;  // and start time
    pid_t client = 0;          // the process that started it
    uint64_t clientStart = 0;  // and its start time
};

std::optional<Note> readNote(const std::string& path)
{
    std::ifstream in(path);
    Note n;
    long daemon = 0, client = 0;
    if (!(in >> daemon >> n.daemonStart >> client >> n.clientStart) || daemon <= 0 || client <= 0)
        return std::nullopt;
    n.daemon = static_cast<pid_t>(daemon);
    n.client = static_cast<pid_t>(client);
    return n;
}

bool runsAsNoted(pid_t pid, uint64_t start)
{
    const auto now = LocalDaemonRecord::startTime(pid);
    return now && *now == start;
}

} // namespace

std::string LocalDaemonRecord::path(const std::wstring& logsFolder, uint16_t port)
{
    std::string folder = common::TextCodec::toUtf8(logsFolder.empty() ? L"." : logsFolder);
    if (folder.back() != '/')
        folder += '/';
    return folder + "localDaemon-" + std::to_string(port) + ".pid";
}

std::optional<uint64_t> LocalDaemonRecord::startTime(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat))
        return std::nullopt;
    // The name in parentheses may hold anything: the fields follow its last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    fields >> state;
    if (state == "Z" || state == "X")
        return std::nullopt;
    std::string skip;
    for (int field = 4; field < 22; ++field) // ppid .. itrealvalue
        fields >> skip;
    uint64_t start = 0;
    if (!(fields >> start))
        return std::nullopt;
    return start;
}

void LocalDaemonRecord::write(const std::string& path, pid_t daemon, pid_t client)
{
    if (client <= 0)
        client = ::getpid();
    const auto daemonStart = startTime(daemon);
    // A client that has gone already is noted with a start time no process has.
    const uint64_t clientStart = startTime(client).value_or(0);
    if (!daemonStart)
        return;
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << daemon << ' ' << *daemonStart << ' ' << client << ' ' << clientStart << '\n';
        if (!out)
            return;
    }
    std::rename(temporary.c_str(), path.c_str());
}

void LocalDaemonRecord::remove(const std::string& path, pid_t daemon)
{
    const auto note = readNote(path);
    if (note && note->daemon == daemon)
        std::remove(path.c_str());
}

bool LocalDaemonRecord::endLeftover(const std::string& path, std::chrono::milliseconds grace, QebSensorLog* log)
{
    const auto note = readNote(path);
    if (!note)
        return false;
    if (!runsAsNoted(note->daemon, note->daemonStart)) {
        std::remove(path.c_str()); // the daemon has gone: the note is stale
        return false;
    }
    if (runsAsNoted(note->client, note->clientStart))
        return false; // in use by the program that started it
    QebLog::write(log, QEB_WARNING, 0, L"Local daemon (process %d) outlived the program that started it (process %d)",
                  static_cast<int>(note->daemon), static_cast<int>(note->client));
    // It ends itself once it sees its client gone; give it that moment, then end it.
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (runsAsNoted(note->daemon, note->daemonStart) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    if (runsAsNoted(note->daemon, note->daemonStart)) {
        platform::Process::kill(note->daemon);
        // A killed daemon is sure to end, but while it frees its memory it still holds the port, and
        // on a loaded machine that takes seconds.
        const auto killed = std::chrono::steady_clock::now() + 10s;
        while (runsAsNoted(note->daemon, note->daemonStart) && std::chrono::steady_clock::now() < killed)
            std::this_thread::sleep_for(20ms);
        if (runsAsNoted(note->daemon, note->daemonStart)) {
            QebLog::write(log, QEB_ERROR, 0, L"Could not end the leftover local daemon (process %d)",
                          static_cast<int>(note->daemon));
            return false;
        }
        QebLog::write(log, QEB_INFO, 0, L"Ended the leftover local daemon (process %d)", static_cast<int>(note->daemon));
    } else {
        QebLog::write(log, QEB_INFO, 0, L"The leftover local daemon (process %d) has ended",
                      static_cast<int>(note->daemon));
    }
    std::remove(path.c_str());
    return true;
}

} // namespace qeb
