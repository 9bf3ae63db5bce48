/*
 * Creates and ends live sensor sessions through free functions. initQeb opens the library log
 * before anything is written to it, then builds the session from the folders, options and archive.
 * The raw pointer it returns is owned by the caller until it is given to shutdownQeb. The ending
 * functions recognise a live session by dynamic_cast, so null and other kinds of Qeb are ignored.
 */
#include "serverLib/Qeb/QebEntryPoints.h"

#include "common/TextCodec.h"
#include "serverLib/Qeb/session/QebLog.h"
#include "serverLib/Qeb/session/SensorQebImpl.h"

#include <pwd.h>
#include <unistd.h>

#include <span>
#include <string>
#include <thread>

namespace {

std::wstring userName()
{
    // The strings of pw point into this buffer, so the name must be copied out before returning.
    // An entry that does not fit makes the call fail and the name empty.
    char buf[512];
    passwd pw{};
    passwd* result = nullptr;
    // The call also returns 0 when no entry matches, with result left null. The cut at 256 counts
    // UTF-8 bytes, before decoding.
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &result) == 0 && result && result->pw_name)
        return common::TextCodec::fromUtf8(std::string(result->pw_name).substr(0, 256));
    return L"";
}

} // namespace

Qeb* initQeb(const QebFolders* folders, QebCallback* callback, const wchar_t* clientName, uint16_t archiveSize,
             const uint8_t* archive)
{
    return initQeb(folders, callback, clientName, archiveSize, archive, qeb::SessionOptions{});
}

Qeb* initQeb(const QebFolders* folders, QebCallback* callback, const wchar_t* clientName, uint16_t archiveSize,
             const uint8_t* archive, const qeb::SessionOptions& options)
{
    // Works on a copy, so the "." entries never reach the caller's array.
    QebFolders f = folders ? *folders : QebFolders{};
    for (auto& p : f)
        if (p.empty())
            p = L".";
    qeb::QebLog::openLibraryLog(f[0]);
    if (!callback)
        return nullptr;
    wchar_t version[14];
    getQebVersionString(version, _qebVerNo);
    qeb::QebLog::write(nullptr, qeb::QEB_INFO, 0, L"Initializing QEB version %ls", version);
    qeb::QebLog::write(nullptr, qeb::QEB_INFO, 0, L"initQeb(\"%ls\", %ls)",
                       folders ? (*folders)[3].c_str() : L"(null)", L"*cb");
    qeb::QebLog::logHostInfo();
    // Size and pointer must both be set; otherwise the session gets an empty archive.
    const std::span<const uint8_t> image =
        (archiveSize != 0 && archive) ? std::span<const uint8_t>(archive, archiveSize) : std::span<const uint8_t>();
    auto* session = new qeb::SensorQebImpl(callback, f, options, image);
    // Only a null name falls back to the system user; an empty one is passed on as it is.
    session->setClientName(clientName ? std::wstring(clientName) : userName());
    return session;
}

void shutdownQeb(Qeb* qeb)
{
    auto* session = dynamic_cast<qeb::SensorQebImpl*>(qeb);
    if (!session)
        return;
    // SensorQeb::shutdown closes the connection, joins the threads and destroys the session.
    qeb::SensorQeb::shutdown(session);
}

void killTarnwick(Qeb* qeb)
{
    if (auto* session = dynamic_cast<qeb::SensorQebImpl*>(qeb))
        session->killDaemon();
}
