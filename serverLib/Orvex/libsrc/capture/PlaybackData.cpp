/*
 * Opens a recorded capture file under a shared lock, loads the sensor state from its header into
 * memory and indexes the stream blocks that follow. parseHeader opens and locks the file, then
 * readHeader runs the part readers one after another on a single file position. No part is found
 * by an offset, so a reader that takes too few or too many bytes for the file's version shifts
 * everything after it. Messages are not loaded: the index keeps their file positions, and the file
 * stays open for reading them later. Embedded files are written to a temporary folder that belongs
 * to the object and goes with it, while a copy takes over the data but neither the open file nor
 * the folder.
 */
#include "serverLib/Orvex/libsrc/capture/PlaybackData.h"

#include "serverLib/Orvex/libsrc/capture/CaptureFormat.h"
#include "serverLib/Qeb/ChannelMap.h"
#include "serverLib/Qeb/classifiers/Classifier.h"
#include "serverLib/Qeb/records/RecordBodies.h"
#include "common/LogMessages.h"
#include "common/TextCodec.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Least bytes one body of each kind takes in a file: counts are held to what the rest can hold.
constexpr uint64_t kClientBytes = 111;
constexpr uint64_t kRadioBandBytes = 44;
constexpr uint64_t kMonitoredBandBytes = 38;
constexpr uint64_t kClassifierBytes = 1;
constexpr uint64_t kConfigFileBytes = 8;
// Four 32-bit fields: stream id, block size, init length and message count, with an empty init
// block and no messages.
constexpr uint64_t kStreamBlockBytes = 16;

// Gives readSensorState an object whose diskIO moves the file past one legacy classifier; what it
// read is dropped with it.
class DiscardedClassifier : public Classifier {};

// Writes bytes to path (a fresh file); false when it cannot be created or written.
bool writeFile(const std::filesystem::path& path, const uint8_t* bytes, size_t n)
{
    std::error_code ec;
    // O_EXCL below refuses an existing name, so an earlier file has to go first. The removal's own
    // error is ignored because the open fails if the name is still taken.
    std::filesystem::remove(path, ec);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < n) {
        // A write may take fewer bytes than asked, so the loop goes on from what was accepted; an
        // interrupted call is simply repeated.
        const ssize_t w = ::write(fd, bytes + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        done += static_cast<size_t>(w);
    }
    // close stands first so that the descriptor is released after a short write too. An error
    // reported only at closing also counts as a failed write.
    return ::close(fd) == 0 && done == n;
}

} // namespace

PlaybackData::PlaybackData(std::wstring path) : capturePath(std::move(path)), log("bv.orvex.playback") {}

PlaybackData::~PlaybackData()
{
    // Closing the stream also gives up the shared lock that parseHeader took on it.
    if (file)
        std::fclose(file);
    removeExtracted();
}

PlaybackData::PlaybackData(const PlaybackData& other) : log("bv.orvex.playback") { copyFrom(other); }

PlaybackData& PlaybackData::operator=(const PlaybackData& other)
{
    if (this != &other) {
        // copyFrom overwrites the file pointer and the folder's ownership without releasing
        // either, so both must be released before it runs.
        if (file)
            std::fclose(file);
        file = nullptr;
        removeExtracted();
        copyFrom(other);
    }
    return *this;
}

// Expects an object that holds no open file and no folder of its own. The copied settings and
// configuration paths still point into the source's folder, so they last only as long as that
// folder does.
void PlaybackData::copyFrom(const PlaybackData& o)
{
    major = o.major;
    minor = o.minor;
    capturePath = o.capturePath;
    settingsCopyPath = o.settingsCopyPath;
    file = nullptr;
    initTime = o.initTime;
    startTime = o.startTime;
    endTime = o.endTime;
    sizeKB = o.sizeKB;
    fileLength = o.fileLength;
    timezone = o.timezone;
    daylight = o.daylight;
    dstbias = o.dstbias;
    standardName = o.standardName;
    daylightName = o.daylightName;
    consoleVersion = o.consoleVersion;
    sensorMode = o.sensorMode;
    clients = o.clients;
    configFiles = o.configFiles;
    nsiConfig = o.nsiConfig;
    wifiNics = o.wifiNics;
    sensorStatus = o.sensorStatus;
    radioBands.clear();
    for (const auto& b : o.radioBands)
        radioBands.push_back(std::make_unique<PlaybackRadioBand>(*b));
    // An absent list and an empty one stay distinct: absent means no master bands were read, empty
    // means the file recorded none.
    masterBands.reset();
    if (o.masterBands) {
        masterBands.emplace();
        for (const auto& b : *o.masterBands)
            masterBands->push_back(std::make_unique<PlaybackRadioBand>(*b));
    }
    monitoredBands.clear();
    for (const auto& m : o.monitoredBands) {
        auto copy = std::make_unique<PlaybackMonitoredBand>(*m);
        // Rebind to this object's copy of the radio band.
        copy->setRadioBand(nullptr);
        // The radio bands were copied in order, so equal indexes match: a band bound to the
        // source's radioBands[2] gets this object's radioBands[2]. Without a match it keeps the
        // null set above rather than a pointer into the source.
        for (size_t i = 0; i < o.radioBands.size(); ++i)
            if (m->getRadioBand() == o.radioBands[i].get())
                copy->setRadioBand(radioBands[i].get());
        monitoredBands.push_back(std::move(copy));
    }
    streamIndex = o.streamIndex;
    ownsExtracted_ = false;
    tempFolder_.clear();
}

// Does nothing unless this object made the folder, which keeps a copy from deleting its source's
// files. Clearing the flag makes a second call harmless.
void PlaybackData::removeExtracted()
{
    if (!ownsExtracted_)
        return;
    std::error_code ec;
    std::filesystem::remove_all(tempFolder_, ec);
    ownsExtracted_ = false;
}

bool PlaybackData::makeTempFolder()
{
    // One folder serves the object until removeExtracted runs, so a repeated call keeps the
    // existing one.
    if (ownsExtracted_)
        return true;
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec)
        base = "/tmp";
    std::string templ = (base / "kestrane-capture-XXXXXX").string();
    // mkdtemp replaces the trailing X characters in place, which is why the template is a writable
    // string; its final text is the folder's path.
    if (!::mkdtemp(templ.data())) {
        logError(log, L"Cannot make a folder for the capture's embedded files (errno %d)", errno);
        return false;
    }
    tempFolder_ = templ;
    // Set only once the folder exists, since this flag is what allows removeExtracted to delete
    // tempFolder_ with all its contents.
    ownsExtracted_ = true;
    return true;
}

// Reduces a stored path to its last component in UTF-8, so that joining it to the temporary folder
// stays inside that folder. "views\a.xml" gives "a.xml"; "views/", "." and ".." give an empty
// string, which callers must treat as unusable. A name with an embedded null is refused too, as
// system calls would cut the path there.
std::string PlaybackData::bareName(const std::wstring& stored)
{
    // Files written on either platform: both separators end a folder.
    const size_t cut = stored.find_last_of(L"/\\");
    const std::wstring name = cut == std::wstring::npos ? stored : stored.substr(cut + 1);
    if (name.empty() || name == L"." || name == L".." || name.find(L'\0') != std::wstring::npos)
        return {};
    return common::TextCodec::toUtf8(name);
}

// Can be called again: a file still open from an earlier call is closed first. Up to fdopen each
// failure closes the bare descriptor itself; after it the stream owns the descriptor, and a header
// error leaves the stream open until the next call, an assignment or the destructor.
qeb::OpenStatus PlaybackData::parseHeader()
{
    logDebug(log, L"PlaybackData::parseHeader() for %ls", capturePath.c_str());
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
    const std::string path = common::TextCodec::toUtf8(capturePath);
    // Readers share the file; a recorder holds it exclusively while it writes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT) {
            logInfo(log, L"Playback file does not exist: %ls", capturePath.c_str());
            return capture::OPEN_FILE_NOT_FOUND;
        }
        logError(log, L"Attempt to open file for playback failed (errno %d): %ls", e, capturePath.c_str());
        return capture::OPEN_FILE_FAILED;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A successful fstat sets no error, so a folder or device may arrive here with errno at
        // zero; EINVAL then fills the log line. The value is saved before close can change it.
        const int e = errno ? errno : EINVAL;
        ::close(fd);
        logError(log, L"Attempt to open file for playback failed (errno %d): %ls", e, capturePath.c_str());
        return capture::OPEN_FILE_FAILED;
    }
    // LOCK_NB makes a file held by a recorder come back as busy at once instead of blocking the
    // caller. The lock lasts as long as this open file does.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) {
            logInfo(log, L"Playback file busy: %ls", capturePath.c_str());
            return capture::OPEN_FILE_BUSY;
        }
        logError(log, L"Attempt to open file for playback failed (errno %d): %ls", e, capturePath.c_str());
        return capture::OPEN_FILE_FAILED;
    }
    file = ::fdopen(fd, "rb");
    if (!file) {
        const int e = errno;
        ::close(fd);
        logError(log, L"Attempt to open file for playback failed (errno %d): %ls", e, capturePath.c_str());
        return capture::OPEN_FILE_FAILED;
    }
    fileLength = static_cast<uint64_t>(st.st_size);
    // Rounded to the nearest KB: 1500 bytes give 1, 1536 bytes give 2.
    sizeKB = static_cast<uint32_t>((fileLength + 512) / 1024);
    logDebug(log, L"JRF size = %d KB", static_cast<int>(sizeKB));
    return readHeader();
}

qeb::OpenStatus PlaybackData::readHeader()
{
    DiskIO d(std::fread, file);
    // Each part returns OPEN_OK to go on; they run in the file's order.
    qeb::OpenStatus s = readPreamble(d);
    // Computed after the preamble because that is where major and minor are read. If the preamble
    // failed, the value goes unused.
    const uint32_t version = capture::version(major, minor);
    if (s == qeb::OPEN_OK)
        s = readTimeInfo(d);
    if (s == qeb::OPEN_OK)
        s = readClients(d, version);
    if (s == qeb::OPEN_OK)
        s = readSensorState(d, version);
    if (s == qeb::OPEN_OK)
        s = readBands(d, version);
    if (s == qeb::OPEN_OK)
        s = readEmbeddedFiles(d);
    if (s == qeb::OPEN_OK)
        s = readTimes(d);
    if (s != qeb::OPEN_OK)
        return s;
    // Must follow readTimes directly: the block count is read from wherever the end time left the
    // file.
    if (!readStreamIndex())
        return corrupted();
    logDebug(log, L"File opened for playback: %ls, current offset (after hdr) = %d", capturePath.c_str(), offset());
    logDebug(log, L"Finished parsing hdr; commencing playback of captured data...");
    return qeb::OPEN_OK;
}

// For log lines. The position is narrowed to int, so bounds checks such as fits call ftell
// themselves.
int PlaybackData::offset() const
{
    return static_cast<int>(std::ftell(file));
}

// True when count items of at least minBytes each could still lie between the current position and
// the end of the file. Dividing the remainder avoids the overflow that multiplying a huge count
// could cause: with 100 bytes left and 44 per radio band, 2 pass and 3 do not. Call it right after
// reading a count and before allocating for it. minBytes must not be zero.
bool PlaybackData::fits(uint64_t count, uint64_t minBytes) const
{
    const long at = std::ftell(file);
    return at >= 0 && static_cast<uint64_t>(at) <= fileLength &&
           count <= (fileLength - static_cast<uint64_t>(at)) / minBytes;
}

// Logs and returns the status in one step so that readers can end with it; the file stays open.
qeb::OpenStatus PlaybackData::corrupted()
{
    logError(log, L"Capture file header is corrupted (exception caught while reading JRF file).");
    return capture::OPEN_FILE_CORRUPTED;
}

qeb::OpenStatus PlaybackData::readPreamble(DiskIO& d)
{
    // The sixth byte is not compared: a file of the five letters alone passes here and fails
    // at the version that is not there.
    uint8_t magic[6] = {};
    // A file shorter than the five letters is cleared to zeros, so it fails the comparison below
    // instead of matching on partial bytes.
    if (std::fread(magic, 1, 6, file) < 5)
        std::memset(magic, 0, sizeof magic);
    magic[5] = 0;
    if (std::memcmp(magic, capture::kMagic, 6) != 0) {
        // The bytes come from the file: only printable ones reach the log.
        std::string shown;
        for (int i = 0; i < 5 && magic[i]; ++i)
            shown += magic[i] >= 0x20 && magic[i] < 0x7F ? static_cast<char>(magic[i]) : '?';
        logError(log, L"Attempt to open incompatible, or non-capture file for playback: %s != %s", shown.c_str(),
                 capture::kMagic);
        return capture::OPEN_FILE_NOT_CAPTURE;
    }
    uint16_t ma = 0, mi = 0;
    d.u16(ma);
    d.u16(mi);
    major = static_cast<int16_t>(ma);
    minor = static_cast<int16_t>(mi);
    // Within the same major a higher minor is too new; under a lower major any minor is accepted.
    // The verdict is only logged here and returned further down, so a size mismatch takes
    // precedence over it.
    const bool tooNew = major > capture::kMajor || (major == capture::kMajor && minor > capture::kMinor);
    if (tooNew)
        logWarn(log, L"Attempt to open incompatible file for playback: %d.%d\nVersion %d.%d or less expected.",
                major, minor, capture::kMajor, capture::kMinor);
    uint32_t size = 0;
    d.u32(size);
    if (d.failed())
        return corrupted();
    // The recorder stored the file's total length, so a file cut short or extended is refused
    // before its contents are parsed. The field has 32 bits and can therefore only match files
    // below 4 GiB.
    if (size != fileLength) {
        logInfo(log, L"Attempt to open corrupted file for playback: %d != %d", static_cast<int>(size),
                static_cast<int>(fileLength));
        return capture::OPEN_FILE_CORRUPTED;
    }
    // Fields added by later versions are read only where the file has them; in an older file these
    // eight bytes already belong to the next part.
    if (capture::after(major, minor, 7)) {
        uint32_t low = 0, high = 0;
        d.u32(low);
        d.u32(high);
        // The low half comes first in the file: low 0x00030004 and high 0x00010002 make
        // 0x0001000200030004, logged as 00010002-00030004.
        consoleVersion = static_cast<uint64_t>(high) << 32 | low;
    }
    logDebug(log, L"Major=%d/Minor=%d; Console Version=%08x-%08x", major, minor,
             static_cast<unsigned>(consoleVersion >> 32), static_cast<unsigned>(consoleVersion));
    // Tested before the read failure, so a newer file whose console version could not be read is
    // still reported as too new.
    if (tooNew)
        return capture::OPEN_FILE_TOO_NEW;
    if (d.failed())
        return corrupted();
    return qeb::OPEN_OK;
}

qeb::OpenStatus PlaybackData::readTimeInfo(DiskIO& d)
{
    if (!capture::after(major, minor, 13))
        return qeb::OPEN_OK;
    logDebug(log, L"Reading time info at offset %d...", offset());
    d.i32(timezone);
    d.i32(daylight);
    d.i32(dstbias);
    for (std::optional<std::string>* name : {&standardName, &daylightName}) {
        int32_t n = 0;
        d.i32(n);
        // A length of -1 means no name was recorded and leaves the optional as it was, while 0
        // stores an empty string. Anything lower is corrupt, and a positive length must fit in the
        // file before the string is allocated.
        if (d.failed() || n < -1 || (n > 0 && !fits(static_cast<uint64_t>(n), 1)))
            return corrupted();
        if (n >= 0) {
            std::string text(static_cast<size_t>(n), '\0');
            d.raw(reinterpret_cast<uint8_t*>(text.data()), text.size());
            *name = std::move(text);
        }
    }
    return qeb::OPEN_OK;
}

qeb::OpenStatus PlaybackData::readClients(DiskIO& d, uint32_t version)
{
    if (!capture::after(major, minor, 10))
        return qeb::OPEN_OK;
    uint32_t count = 0;
    d.u32(sensorMode);
    d.u32(count);
    logDebug(log, L"Sensor mode=%d; num clients=%d", static_cast<int>(sensorMode), static_cast<int>(count));
    if (d.failed() || !fits(count, kClientBytes))
        return corrupted();
    // Safe to size in one go because the count was just held to the bytes left; the bodies then
    // fill the entries in place.
    clients.assign(count, NsiClient{});
    for (NsiClient& c : clients)
        RecordBodies::body(d, version, c);
    // A clear lowest bit marks a sensor in slave mode, and only then does the file carry master
    // bands and, up to version 1.19, a channel map.
    if ((sensorMode & 1) == 0) {
        logDebug(log, L"SLAVE mode.");
        if (capture::after(major, minor, 11)) {
            uint32_t m = 0;
            d.u32(m);
            logDebug(log, L"Reading %d radio bands at offset %d...", static_cast<int>(m), offset());
            if (d.failed() || !fits(m, kRadioBandBytes))
                return corrupted();
            masterBands.emplace();
            for (uint32_t i = 0; i < m && !d.failed(); ++i) {
                masterBands->push_back(std::make_unique<PlaybackRadioBand>());
                RecordBodies::body(d, version, *masterBands->back());
            }
        }
        if (version <= capture::version(1, 19)) {
            logDebug(log, L"Reading channel map at offset %d...", offset());
            // Read only to move the file past it; leaving it out would make the next part start
            // inside the map.
            ChannelMap discarded;
            RecordBodies::body(d, version, discarded);
        }
    }
    return d.failed() ? corrupted() : qeb::OPEN_OK;
}

qeb::OpenStatus PlaybackData::readSensorState(DiskIO& d, uint32_t version)
{
    logDebug(log, L"Reading Daz Config at offset %d...", offset());
    RecordBodies::body(d, version, nsiConfig);
    logDebug(log, L"Reading Wifi NIC info at offset %d...", offset());
    RecordBodies::body(d, version, wifiNics);
    logDebug(log, L"Reading Sensor status at offset %d...", offset());
    RecordBodies::body(d, version, sensorStatus);
    // One check covers the three bodies above, so none of their values may be relied on before it.
    if (d.failed())
        return corrupted();
    if (version <= capture::version(1, 19)) {
        uint32_t k = 0;
        d.u32(k);
        logDebug(log, L"Read & discard legacy classifiers offset %d...", offset());
        if (d.failed() || !fits(k, kClassifierBytes))
            return corrupted();
        for (uint32_t i = 0; i < k; ++i) {
            DiscardedClassifier c;
            // Reads through the same FILE as d, so both continue from one position. Its failure is
            // not recorded in d, hence the separate test of the result.
            if (!c.diskIO(std::fread, file, major, minor))
                return corrupted();
        }
    }
    return qeb::OPEN_OK;
}

// The radio bands must be complete before the monitored ones are read, because each monitored band
// is bound to one of them by frequency. Either loop stops at the first failed read, and the check
// after it turns that into a corrupted status.
qeb::OpenStatus PlaybackData::readBands(DiskIO& d, uint32_t version)
{
    uint32_t r = 0;
    d.u32(r);
    logDebug(log, L"Reading %d radio bands info at offset %d...", static_cast<int>(r), offset());
    if (d.failed() || !fits(r, kRadioBandBytes))
        return corrupted();
    for (uint32_t i = 0; i < r && !d.failed(); ++i) {
        logDebug(log, L"Reading radio band %d at offset %d", static_cast<int>(i), offset());
        radioBands.push_back(std::make_unique<PlaybackRadioBand>());
        RecordBodies::body(d, version, *radioBands.back());
    }
    uint32_t b = 0;
    d.u32(b);
    logDebug(log, L"Reading monitored band info at offset %d...", offset());
    if (d.failed() || !fits(b, kMonitoredBandBytes))
        return corrupted();
    for (uint32_t i = 0; i < b && !d.failed(); ++i) {
        logDebug(log, L"Reading monitored band %d at offset %d", static_cast<int>(i), offset());
        auto band = std::make_unique<PlaybackMonitoredBand>();
        RecordBodies::body(d, version, *band);
        // The first radio band holding the band's centre, edges included.
        const uint32_t centre = band->centreKHz();
        for (const auto& radio : radioBands)
            if (radio->leftKHz <= centre && radio->rightKHz >= centre) {
                // The pointer stays valid while radioBands grows, since the vector moves its
                // unique_ptrs and not the bands they own.
                band->setRadioBand(radio.get());
                break;
            }
        monitoredBands.push_back(std::move(band));
    }
    return d.failed() ? corrupted() : qeb::OPEN_OK;
}

qeb::OpenStatus PlaybackData::readEmbeddedFiles(DiskIO& d)
{
    std::shared_ptr<uint8_t[]> settings;
    uint32_t settingsBytes = 0;
    d.block(settings, settingsBytes);
    if (d.failed())
        return corrupted();
    // Failing to make the folder or write the copy does not stop playback: the bytes have already
    // been taken from the file, and settingsCopyPath merely ends up without a usable copy.
    if (makeTempFolder()) {
        const std::string name = bareName(capturePath);
        // The extension is appended, not replaced: a capture named run1.cap yields run1.cap.xml.
        settingsCopyPath = tempFolder_ / ((name.empty() ? std::string("capture") : name) + ".xml");
        if (!writeFile(settingsCopyPath, settings.get(), settingsBytes)) {
            logError(log, L"Cannot write the capture's settings copy (errno %d)", errno);
            settingsCopyPath.clear();
        }
    }
    if (!capture::after(major, minor, 7))
        return qeb::OPEN_OK;
    logDebug(log, L"Reading spectrum config at offset %d...", offset());
    uint32_t c = 0;
    d.u32(c);
    if (d.failed() || !fits(c, kConfigFileBytes))
        return corrupted();
    for (uint32_t i = 0; i < c; ++i) {
        std::wstring stored;
        std::shared_ptr<uint8_t[]> bytes;
        uint32_t n = 0;
        // Name and contents are both read before the name is judged, so that a skipped entry still
        // leaves the file at the next one.
        d.string(stored);
        d.block(bytes, n);
        if (d.failed())
            return corrupted();
        const std::string name = bareName(stored);
        // Skips names that bareName refused, every entry when there is no folder, and a name that
        // would overwrite the settings copy written above.
        if (name.empty() || !ownsExtracted_ || tempFolder_ / name == settingsCopyPath) {
            logWarn(log, L"Spectrum configuration file %d of the capture is not extracted: unusable name", i);
            continue;
        }
        const std::filesystem::path target = tempFolder_ / name;
        if (!writeFile(target, bytes.get(), n)) {
            logError(log, L"Cannot extract spectrum configuration file %d (errno %d)", i, errno);
            continue;
        }
        // Holds only files that were really written. Entries with the same bare name share one
        // file: the later contents replace the earlier, and the path is listed twice.
        configFiles.push_back(target);
    }
    return qeb::OPEN_OK;
}

qeb::OpenStatus PlaybackData::readTimes(DiskIO& d)
{
    logDebug(log, L"Reading init time, start time, end time at offset %d", offset());
    if (capture::after(major, minor, 12))
        d.u32(initTime);
    d.u32(startTime);
    // Files without an init time, or with zero in it, use the start time, so startTime has to be
    // read before this test.
    if (initTime == 0)
        initTime = startTime;
    d.u32(endTime);
    return d.failed() ? corrupted() : qeb::OPEN_OK;
}

// Records where each stream's init block and messages lie, seeking over their contents. False
// means that a count, size or position does not fit the file, and entries indexed before the bad
// block remain in streamIndex.
bool PlaybackData::readStreamIndex()
{
    DiskIO d(std::fread, file);
    uint32_t count = 0;
    d.u32(count);
    long at = std::ftell(file);
    if (d.failed() || at < 0 || count > (fileLength - static_cast<uint64_t>(at)) / kStreamBlockBytes)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = 0, blockSize = 0;
        d.u32(id);
        d.u32(blockSize);
        const long p = std::ftell(file);
        if (d.failed() || p < 0)
            return false;
        // The block size counts from here, after the id and the size field. With start 1000, size
        // 100 and init length 20, the init block begins at 1004, the message count lies at 1024,
        // messages begin at 1028 and the block ends at 1100.
        const uint64_t start = static_cast<uint64_t>(p);
        // The block holds at least its init length and message count, and ends inside the file.
        if (blockSize < 8 || start + blockSize > fileLength)
            return false;
        StreamIndexEntry e;
        d.u32(e.initLength);
        // The subtraction cannot wrap because a block size below 8 was refused above.
        if (d.failed() || e.initLength > blockSize - 8)
            return false;
        e.initOffset = static_cast<int64_t>(start) + 4;
        if (std::fseek(file, static_cast<long>(e.initOffset + e.initLength), SEEK_SET) != 0)
            return false;
        d.u32(e.messageCount);
        e.messagesOffset = e.initOffset + e.initLength + 4;
        e.blockEnd = static_cast<int64_t>(start + blockSize);
        // Every message has at least its time and payload length.
        if (d.failed() || e.messageCount > static_cast<uint64_t>(e.blockEnd - e.messagesOffset) / 8)
            return false;
        // A second block with the same id replaces the first, so one entry per stream id remains.
        streamIndex[id] = e;
        // Goes by the block's stated end and not by its messages, so the next id is found without
        // reading them.
        if (std::fseek(file, static_cast<long>(e.blockEnd), SEEK_SET) != 0)
            return false;
    }
    return true;
}
