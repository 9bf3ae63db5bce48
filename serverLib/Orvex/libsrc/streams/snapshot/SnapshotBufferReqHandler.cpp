/*
 * Runs one capture from start to finish: the constructor makes the target folder, opens the zip,
 * stores a description in it, builds one request per centre and starts the first. A finished
 * snapshot comes back through notifyRequest, which archives its file and starts the next, so one
 * stream at most is open at a time. Progress goes to the callbacks as status values in info_. Both
 * sides, the caller and the sensor link, share this state under lock_. Ending goes through
 * cleanUp, which detaches the requests before it closes the stream and the archive.
 */
#include "serverLib/Orvex/libsrc/streams/snapshot/SnapshotBufferReqHandler.h"

#include "common/LogMessages.h"
#include "common/TextCodec.h"
#include "serverLib/Orvex/libsrc/SnapshotBufferParams.h"
#include "serverLib/Orvex/libsrc/streams/ClosedRequests.h"
#include "serverLib/Orvex/libsrc/streams/snapshot/SnapshotBufferRequestImpl.h"
#include "serverLib/Qeb/Qeb.h"

#include <minizip/zip.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sys/stat.h>

namespace {

std::wstring printed(const wchar_t* format, ...)
{
    // Text that does not fit in 128 wide characters makes vswprintf return a negative number, and
    // the value comes out empty.
    wchar_t buffer[128] = {};
    va_list args;
    va_start(args, format);
    const int n = std::vswprintf(buffer, 128, format, args);
    va_end(args);
    return n < 0 ? std::wstring() : std::wstring(buffer);
}

std::string baseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

SnapshotBufferReqHandler::SnapshotBufferReqHandler(Qeb* qeb, const SnapshotBufferParams& params,
                                                   std::shared_ptr<NotificationCallback> callback, InfoText infoText,
                                                   Clock clock)
    : log_("bv.orvex"), qeb_(qeb)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    callbacks_.add(std::move(callback), CallbackList::Front);
    const std::wstring folder = params.folder ? params.folder : L"";
    folder_ = common::TextCodec::toUtf8(folder);
    // The folder's parent must exist; an existing folder is fine.
    std::string dir = folder_;
    // Only the copy for mkdir loses its trailing separators; folder_ must keep its own, as file
    // names are appended to it directly. A lone / stays.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    // For an empty folder, a null one included, mkdir is skipped and errno is still 0, so ENOENT
    // is reported.
    errno = 0;
    if (dir.empty() || (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)) {
        fail(6, errno != 0 ? errno : ENOENT);
        return;
    }
    info_.errorCode = 0;
    info_.status = 0;
    archivePath_ = folder_ + archiveName(clock ? clock() : std::time(nullptr));
    archive_ = zipOpen64(archivePath_.c_str(), APPEND_STATUS_CREATE);
    if (!archive_) {
        fail(5, errno != 0 ? errno : EIO);
        return;
    }
    sequence_ = 0;
    const std::string contents = folder_ + "RequestContents.txt";
    {
        // The block ends the stream's life before the file is read back below; text still in its
        // buffer would be missing from the archive. Binary mode leaves the UTF-16 bytes as they
        // are.
        std::ofstream out(contents, std::ios::binary | std::ios::trunc);
        out << common::TextCodec::toUtf16le(requestContents(params, infoText ? infoText() : std::wstring()));
        if (!out) {
            fail(5, errno != 0 ? errno : EIO);
            return;
        }
    }
    if (!addToArchive(contents)) {
        fail(5, errno != 0 ? errno : EIO);
        return;
    }

    for (uint32_t centre :
         centres(params.startCentreKHz, params.stopCentreKHz, params.stepCentreKHz, params.snapshotCount)) {
        ++sequence_;
        char name[64];
        // The counter keeps names apart when a centre repeats: buffer_2412000_1.sbc in the first
        // pass, buffer_2412000_4.sbc in the second.
        std::snprintf(name, sizeof name, "buffer_%u_%d.sbc", centre, sequence_);
        auto request = std::make_unique<SnapshotBufferRequestImpl>(folder_ + name, this);
        // Modes 0, 1 and 2 become 0, 2 and 3 in the request; another value leaves the request's
        // own default.
        switch (params.triggerMode) {
        case 0: request->triggerMode = 0; break;
        case 1: request->triggerMode = 2; break;
        case 2: request->triggerMode = 3; break;
        default: break;
        }
        request->centerFreqKHz = centre;
        // The casts keep the low bits: a sweep of 0x100000400 goes out as 0x400, and an amplitude
        // of 0x1E2 as the signed byte 0xE2, which is -30.
        request->sweepUsecs = static_cast<uint32_t>(params.sweepUsecs);
        request->referenceAmplitude = static_cast<int8_t>(params.referenceAmplitude);
        request->snapshotParam = static_cast<uint32_t>(params.requestWord);
        request->triggerValue = params.triggerValue;
        request->triggerDelayUsecs = static_cast<uint32_t>(params.triggerDelayUsecs);
        requests_.push_back(std::move(request));
    }
    info_.totalCount = static_cast<int32_t>(requests_.size());
    current_ = 0;
    // With no centres listed this closes the archive and reports status 2 at once, leaving a zip
    // with the description alone.
    startNext();
}

SnapshotBufferReqHandler::~SnapshotBufferReqHandler()
{
    cleanUp();
}

std::vector<uint32_t> SnapshotBufferReqHandler::centres(uint32_t start, uint32_t stop, uint32_t step, uint32_t count)
{
    std::vector<uint32_t> out;
    // A pass that lists nothing (start above stop) would never end.
    if (start > stop)
        return out;
    // Each pass adds at least start, so the loop ends. For 2412000 to 2462000 in steps of 25000
    // and a count of 5, the first pass lists three centres and the second stops after 2437000.
    while (out.size() < count) {
        // Counted in 64 bits: with stop near the top of the 32-bit range, a 32-bit sum would wrap
        // below stop and go on.
        for (uint64_t f = start; f <= stop && out.size() < count; f += step) {
            out.push_back(static_cast<uint32_t>(f));
            if (step == 0)
                break;
        }
    }
    return out;
}

std::string SnapshotBufferReqHandler::archiveName(time_t localTime)
{
    struct tm parts {};
    localtime_r(&localTime, &parts);
    char text[64] = {};
    std::strftime(text, sizeof text, "SensorBuffers_%Y_%m_%d__%H_%M_%S.zip", &parts);
    return text;
}

std::wstring SnapshotBufferReqHandler::requestContents(const SnapshotBufferParams& p, const std::wstring& sensorText)
{
    const wchar_t* crlf = L"\r\n";
    std::wstring t = L"Trigger Mode : ";
    switch (p.triggerMode) {
    case 0: t += L"No Trigger"; break;
    case 1: t += L"RSSI Trigger"; break;
    case 2: t += L"Classifier Trigger"; break;
    default: break;
    }
    t += crlf;
    t += L"Number of Snapshots : " + printed(L"%u", p.snapshotCount) + crlf;
    t += L"Sweep in Microseconds : " + printed(L"%u", static_cast<uint32_t>(p.sweepUsecs)) + crlf;
    t += L"Reference Amplitude : " + printed(L"%d", p.referenceAmplitude) + crlf;
    t += L"Start Center Frequency In KHz : " + printed(L"%u", p.startCentreKHz) + crlf;
    t += L"Stop Center Frequency In KHz : " + printed(L"%u", p.stopCentreKHz) + crlf;
    t += L"Step Center Frequency In KHz : " + printed(L"%u", p.stepCentreKHz) + crlf;
    t += L"Trigger Value : " + printed(L"%f", static_cast<double>(p.triggerValue)) + crlf;
    t += L"Trigger Delay (In Microseconds) : " + printed(L"%d", p.triggerDelayUsecs) + crlf;
    t += crlf;
    t += sensorText;
    return t;
}

bool SnapshotBufferReqHandler::addToArchive(const std::string& path)
{
    if (!archive_)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    zip_fileinfo info{};
    const time_t now = std::time(nullptr);
    struct tm parts {};
    localtime_r(&now, &parts);
    info.tmz_date.tm_sec = static_cast<uInt>(parts.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(parts.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(parts.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(parts.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(parts.tm_mon);
    // tm_year counts from 1900 and the zip date gets the full year: 123 becomes 2023.
    info.tmz_date.tm_year = static_cast<uInt>(parts.tm_year + 1900);
    const std::string name = baseName(path);
    bool ok = zipOpenNewFileInZip64(archive_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, bytes.size() >= 0xFFFFFFFFull ? 1 : 0) == ZIP_OK;
    // Written in pieces: zip's length argument is 32 bits.
    for (size_t at = 0; ok && at < bytes.size(); at += (1u << 30)) {
        const size_t n = std::min<size_t>(bytes.size() - at, 1u << 30);
        ok = zipWriteInFileInZip(archive_, bytes.data() + at, static_cast<unsigned>(n)) == ZIP_OK;
    }
    // The close stands first in the expression so that it also runs after a failed write;
    // otherwise the entry would stay open.
    ok = zipCloseFileInZip(archive_) == ZIP_OK && ok;
    // The source goes only once its entry is closed without error; after a failure it stays in the
    // folder.
    if (ok)
        std::remove(path.c_str());
    return ok;
}

void SnapshotBufferReqHandler::closeArchive()
{
    // zipClose writes the central directory, without which the zip cannot be listed. The null
    // handle afterwards makes a second call do nothing and addToArchive refuse.
    if (archive_)
        zipClose(archive_, nullptr);
    archive_ = nullptr;
}

void SnapshotBufferReqHandler::announce()
{
    // The callbacks get a pointer to the live info_ and run while lock_ is held, so they must copy
    // what they need before they return.
    callbacks_.announce(&info_, nullptr);
}

void SnapshotBufferReqHandler::fail(int status, int error)
{
    // The archive is left open here: cleanUp closes it, and the snapshots added before the failure
    // stay in it.
    stream_.reset();
    info_.status = status;
    info_.errorCode = error;
    // The capture is over: a later start may begin a new one.
    running_ = false;
    announce();
}

void SnapshotBufferReqHandler::startNext()
{
    if (current_ < requests_.size()) {
        SnapshotBufferRequestImpl& request = *requests_[current_];
        currentFile_ = request.path();
        if (!request.openFile()) {
            fail(5, errno != 0 ? errno : EIO);
            return;
        }
        stream_.reset(qeb_ ? qeb_->createEventStream(&request) : nullptr);
        if (!stream_) {
            request.deleteFile();
            closeArchive();
            info_.status = 4;
            running_ = false;
            announce();
        }
        return;
    }
    // Closed before the last announcement, so that a callback told of status 2 finds a finished
    // zip.
    closeArchive();
    running_ = false;
    info_.status = 2;
    announce();
}

void SnapshotBufferReqHandler::notifyRequest(QebEvent* event, int resultType, int systemError)
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    // A notice that comes in after a failure, a stop or the last snapshot has no effect.
    if (!running_)
        return;
    switch (resultType) {
    case 1:
        stream_.reset();
        if (!addToArchive(currentFile_)) {
            fail(5, errno != 0 ? errno : EIO);
            return;
        }
        // Counted only once the file is in the archive. A capture of two announces 1, 1, 2, the
        // last from startNext when no request is left.
        ++info_.completedCount;
        info_.status = 1;
        announce();
        ++current_;
        startNext();
        break;
    case 2:
        break;
    case 4:
        fail(5, systemError);
        break;
    default:
        // A sensor-link event ended the snapshot; the capture does not go on by itself.
        fail(4, 0);
        break;
    }
}

void SnapshotBufferReqHandler::stop(bool deleteArchive)
{
    // cleanUp closes the zip before it is removed here, and announces nothing. It also releases
    // lock_, so the lock is taken again below.
    cleanUp();
    if (deleteArchive) {
        std::lock_guard<platform::CriticalSection> guard(lock_);
        if (!archivePath_.empty())
            std::remove(archivePath_.c_str());
    }
}

void SnapshotBufferReqHandler::cleanUp()
{
    // The requests first, each under its own lock only: a request calls into the capture while
    // it holds its lock, so the capture's lock is not held meanwhile.
    for (auto& request : requests_)
        request->detachHandler();
    QebStreamPtr stream;
    {
        std::lock_guard<platform::CriticalSection> guard(lock_);
        stream = std::move(stream_);
        running_ = false;
    }
    // Closed outside the lock: the link waits for a record still on its way in, which may take it.
    stream.reset();
    std::lock_guard<platform::CriticalSection> guard(lock_);
    closeArchive();
    for (auto& request : requests_) {
        request->deleteFile();
        // The link may still be handing it a record: kept until the library ends.
        ClosedRequests::library().park(std::move(request));
    }
    // Drops the pointers already moved away; a second cleanUp, from the destructor after stop,
    // would otherwise use them.
    requests_.clear();
}

bool SnapshotBufferReqHandler::running()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return running_;
}

SnapShotCaptureInfo SnapshotBufferReqHandler::info()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return info_;
}

std::string SnapshotBufferReqHandler::archivePath()
{
    std::lock_guard<platform::CriticalSection> guard(lock_);
    return archivePath_;
}
