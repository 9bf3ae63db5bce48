/*
 * Runs a session with one sensor, from the probe and the local daemon through the start-up
 * commands to the close. sendCommandFor sends a command and keeps it in pending_; dispatchResponse
 * takes it off again, runs its handler and completes its condition, which wakes the caller blocked
 * in waitLinked. The session's state is shared with the receive thread under the critical section,
 * so a wait has to release it or no answer could be delivered. When the link ends, pending
 * commands are completed with an error status instead.
 */
#include "serverLib/Qeb/SensorQebImpl.h"

#include "common/TextCodec.h"
#include "platform/sync/Event.h"
#include "serverLib/Qeb/CardAccess.h"
#include "serverLib/Qeb/ClassifierArchive.h"
#include "serverLib/Qeb/NsiBytes.h"
#include "serverLib/Qeb/NsiNames.h"
#include "serverLib/Qeb/NsiProbe.h"
#include "serverLib/Qeb/NsiProtocol.h"
#include "serverLib/Qeb/QebBaseRequest.h"
#include "serverLib/Qeb/QebCallback.h"
#include "serverLib/Qeb/SensorMonitoredBand.h"
#include "serverLib/Qeb/SensorRadioBand.h"
#include "serverLib/Qeb/SensorStreamLink.h"
#include "serverLib/Qeb/TarnwickProcess.h"
#include "serverLib/Qeb/ZUrNCardDetector.h"
#include "serverLib/Qeb/streams/SensorQebStream.h"
#include "serverLib/Qeb/commands/GetClientsCmd.h"
#include "serverLib/Qeb/commands/KickCmd.h"
#include "serverLib/Qeb/commands/PltDebugCmd.h"
#include "serverLib/Qeb/commands/PltInfoCmd.h"
#include "serverLib/Qeb/commands/PltRestartCmd.h"
#include "serverLib/Qeb/commands/PrtQueryCmd.h"
#include "serverLib/Qeb/commands/RadioQueryCmd.h"
#include "serverLib/Qeb/commands/SetSmcAntCmd.h"
#include "serverLib/Qeb/commands/SysPingCmd.h"
#include "serverLib/Qeb/commands/SysPollCmd.h"
#include "serverLib/Qeb/commands/TestSmcAntCmd.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

namespace qeb {

using namespace std::chrono_literals;

namespace {

constexpr uint32_t localhost = 0x7F000001;
constexpr uint32_t unsignedLocalhost = 0x7F0000FF;

std::wstring wide(const std::string& s) { return common::TextCodec::fromUtf8(s); }

std::wstring versionText(uint32_t v)
{
    wchar_t buf[14];
    getQebVersionString(buf, v);
    return buf;
}

std::wstring dottedBytes(uint32_t v)
{
    wchar_t buf[20];
    std::swprintf(buf, 20, L"%u.%u.%u.%u", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    return buf;
}

// The session that last started the local daemon.
std::mutex currentLocalMutex;
// Guarded by currentLocalMutex. attemptOpen sets it and the destructor clears it, so that another
// session of this process can tell that the local sensor is taken.
SensorQebImpl* currentLocal = nullptr;

} // namespace

SensorQebImpl::Options& SensorQebImpl::defaultOptions()
{
    // One instance for the whole process, returned by reference so that it can be changed. The
    // constructor takes its options by value, so a later change here does not reach a session that
    // already exists.
    static Options options;
    return options;
}

SensorQebImpl::SensorQebImpl(QebCallback* callback, const QebFolders& folders, Options options,
                             std::span<const uint8_t> archive)
    : SensorQeb(callback, folders[0].empty() ? L"." : folders[0], options.clock, options.configPath),
      options_(std::move(options)), folders_(folders), status_(SensorQeb::getSensorStatus()),
      wifiNics_(std::make_shared<WifiNICs>()), linkDown_(std::make_unique<platform::Event>(true, false)),
      lastAntennaTest_(std::chrono::steady_clock::now() - 5s)
{
    // An empty folder stands for the current directory. This has to come before the archive source
    // copies folders 2 and 3 below.
    for (auto& f : folders_)
        if (f.empty())
            f = L".";
    // A band of zeros that cloneMasterBands copies from when no hardware band covers a master
    // band's centre.
    defaultBand_ = std::make_unique<SensorRadioBand>(this, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    ClassifierArchive::Source source;
    source.archiveFolder = folders_[3];
    source.workingFolder = folders_[2];
    source.image = archive;
    source.configValue = configValue;
    source.session = this;
    source.log = &sensorLog();
    enter();
    ClassifierArchive::read(templates_, source);
    leave();
}

SensorQebImpl::~SensorQebImpl()
{
    {
        // The shared pointer is cleared before anything is torn down, so another session's
        // attemptOpen cannot call isOpen on a half-destroyed object.
        std::lock_guard guard(currentLocalMutex);
        if (currentLocal == this)
            currentLocal = nullptr;
    }
    enter();
    failPendingCommands();
    // The caller's bands and streams die with the session.
    streams_.clear();
    if (daemon_) {
        daemon_->end();
        daemon_.reset();
    }
    leave();
}

// ---- open ----

OpenStatus SensorQebImpl::openSensor(bool* isMasterOut, const wchar_t* address, std::wstring* masterAddress, int mode,
                                     const wchar_t* key, bool noDaemon)
{
    // The address is checked and a remote sensor probed before the session lock is taken, so an
    // unanswered probe does not hold up other callers. Only then are the target fields set and the
    // connection attempted.
    QebLog::write(&sensorLog(), QEB_INFO, 0, L"openSensor(%ls)", address ? address : L"local");
    if (masterAddress)
        masterAddress->clear();
    std::string text = address ? common::TextCodec::toUtf8(address) : "127.0.0.1";
    // The longest dotted address has 15 characters, so a valid one is never cut, and a longer text
    // is still refused by inet_pton after the cut.
    if (text.size() > 16)
        text.resize(16);
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1 || parsed.s_addr == 0) {
        QebLog::write(&sensorLog(), QEB_ERROR, 0, L"openSensor invoked with invalid IPAddrStr argument");
        return OPEN_BAD_ADDRESS;
    }
    uint32_t addr = parsed.s_addr;
    uint16_t port;
    const bool unsignedLocal = ntohl(addr) == unsignedLocalhost;
    if (unsignedLocal) {
        addr = htonl(localhost);
        port = options_.unsignedLocalPort;
    } else {
        // A remotePort of 0 means not configured: mode 1 then gives 37550 and any other mode
        // 37540. For a local address the result is replaced by localPort below.
        port = options_.remotePort ? options_.remotePort : (mode == 1 ? 37550 : 37540);
    }
    const bool local = ntohl(addr) == localhost && !unsignedLocal;
    if (local)
        port = options_.localPort;
    // The address the caller asked for and the one connected to may differ: addressNet_ keeps
    // addr, while the probe and setTarget use connectAddr. A redirect of 0 means none, and
    // addresses on this host are not redirected.
    const uint32_t connectAddr = (!local && !unsignedLocal && options_.remoteRedirect) ? options_.remoteRedirect : addr;
    const std::wstring name = local ? L"local" : common::TextCodec::fromUtf8(text);

    NsiProbeResult probe;
    // The local sensor is not probed here. Its daemon is started later by attemptOpen, where an
    // answer to a probe means the opposite of success: somebody else is already using it.
    if (!local) {
        if (!probeSensor(connectAddr, port, probe)) {
            QebLog::write(&sensorLog(), QEB_ERROR, 0, L"openSensor: no SYSPOLL response from %ls", name.c_str());
            return OPEN_NO_PROBE_ANSWER;
        }
        const auto& m = probe.masterAddress;
        // Any non-zero byte means the sensor already has a master. Its address is handed back even
        // if the open then ends with OPEN_MASTER_NO_SLAVE, so the caller can tell who holds the
        // sensor.
        if (m[0] | m[1] | m[2] | m[3]) {
            wchar_t buf[16];
            std::swprintf(buf, 16, L"%u.%u.%u.%u", m[0], m[1], m[2], m[3]);
            if (masterAddress)
                *masterAddress = buf;
            if (!probe.slaveCapable) {
                QebLog::write(&sensorLog(), QEB_WARNING, 0, L"openSensor: sensor @ %ls is already connected to %ls",
                              name.c_str(), buf);
                return OPEN_MASTER_NO_SLAVE;
            }
            QebLog::write(&sensorLog(), QEB_WARNING, 0, L"openSensor: attempting slave connection to %ls, master is %ls",
                          name.c_str(), buf);
        }
    }

    // The session lock is held from here to the end, so each return below has to unlock first.
    lock();
    // An open session keeps its present target: the new address is not stored, and isMasterOut is
    // not written on this path.
    if (isOpen()) {
        unlock();
        return OPEN_OK;
    }
    if (!callbackThreadRunning()) {
        unlock();
        return OPEN_CLOSED_FOR_GOOD;
    }
    addressNet_ = addr;
    port_ = port;
    sensorName_ = name;
    localTarget_ = local;
    setTarget(connectAddr, port, name, probe.mac);
    setLocalDaemon(local || unsignedLocal);
    setKeyText(key ? std::wstring_view(key) : std::wstring_view());

    OpenStatus status = OPEN_STARTUP_FAILED;
    // An attempt is repeated only if the card is in its ESD state; another failure returns its
    // status at once. With esdAttempts at 3, attempts 0, 1 and 2 run, and the failure of attempt 2
    // ends the loop because 2 + 1 >= 3.
    for (unsigned attempt = 0;; ++attempt) {
        bool started = false;
        bool esdRead = false;
        if (!local)
            setSigns(!unsignedLocal);
        else
            setSigns(false);
        status = attemptOpen(local, noDaemon, started, esdRead);
        if (status == OPEN_OK)
            break;
        // Commands left over from the failed attempt would otherwise stay in pending_ and be
        // matched with the next attempt's answers of the same type.
        failPendingCommands();
        if (!started && !esdRead) {
            unlock();
            return status;
        }
        // The daemon has to be gone before the next attempt, whose probe of the local port would
        // otherwise find it and report the sensor as in use.
        if (daemon_) {
            daemon_->end();
            daemon_.reset();
        }
        const bool esd = esdRead || cardReportsEsd();
        if (!esd) {
            unlock();
            return status;
        }
        if (attempt + 1 >= options_.esdAttempts) {
            // The card stays upset: give up rather than retry without end.
            QebLog::write(&sensorLog(), QEB_ERROR, 0, L"openSensor: card still in its ESD state after %u attempts",
                          attempt + 1);
            unlock();
            return OPEN_STARTUP_FAILED;
        }
        // Only the critical section is released for the pause; the busy flag still keeps other
        // callers out of the half-open session.
        leave();
        std::this_thread::sleep_for(200ms);
        enter();
    }

    const std::wstring addressText = address ? common::TextCodec::fromUtf8(text) : L"127.0.0.1";
    std::wcsncpy(status_->address, addressText.c_str(), 15);
    status_->port = port;
    status_->nsiVersion = nsiVersion();
    if (isMasterOut)
        *isMasterOut = isMaster();
    logConnected(addressText);
    // Not waited for: the open has already succeeded, and a failure to send this poll does not
    // change the result.
    sendCommand(std::make_unique<SysPollCmd>(), false);
    unlock();
    return OPEN_OK;
}

// Makes one attempt: for a local sensor it starts the daemon, then it opens the connection. The
// two output flags tell openSensor whether a look at the card and a retry make sense; they are
// only ever set to true here, so the caller must clear them first. The critical section is held on
// entry and again on return.
OpenStatus SensorQebImpl::attemptOpen(bool local, bool noDaemon, bool& startedDaemonNow, bool& esdRead)
{
    if (local && !noDaemon) {
        bool inUse = false;
        {
            // The destructor takes the same mutex before it clears currentLocal, so the other
            // session cannot disappear during the isOpen call.
            std::lock_guard guard(currentLocalMutex);
            inUse = currentLocal && currentLocal != this && currentLocal->isOpen();
        }
        NsiProbeResult probe;
        // currentLocal covers this process only. A daemon started by another process shows itself
        // by answering on the port.
        if (!inUse)
            inUse = probeSensor(htonl(localhost), port_, probe);
        if (inUse) {
            QebLog::write(&sensorLog(), QEB_ERROR, 0, L"openSensor Local ZUrN service application already in use");
            return OPEN_LOCAL_IN_USE;
        }
        auto card = makeCardAccess();
        TarnwickProcess::Settings settings;
        settings.startTimeout = options_.daemonStartTimeout;
        settings.program = options_.daemonProgram;
        daemon_ = std::make_unique<TarnwickProcess>(folders_, *card, settings, &sensorLog());
        const uint32_t version = daemon_->chipVersion();
        const uint32_t gen = ZUrNCardDetector::generation(version);
        // Only this version sets esdRead and so allows a retry. With version 0 or a chip of
        // generation 1 or 2 both flags stay false, and openSensor gives up with the status
        // returned here.
        if (version == ZUrNCardDetector::esdVersion) {
            esdRead = true;
            daemon_.reset();
            return OPEN_STARTUP_FAILED;
        }
        if (version == 0) {
            QebLog::write(&sensorLog(), QEB_ERROR, 0, L"openSensor cannot detect zurn hardware");
            daemon_.reset();
            return OPEN_STARTUP_FAILED;
        }
        if (gen == 1 || gen == 2) {
            daemon_.reset();
            return OPEN_OLD_CHIP;
        }
        if (!daemon_->running()) {
            QebLog::write(&sensorLog(), QEB_ERROR, 0, L"openSensor CreateProcess(\"tarnwick.exe\") failed, %ls",
                          daemon_->failure().c_str());
            daemon_.reset();
            return OPEN_DAEMON_NOT_STARTED;
        }
        // From here on a failure makes openSensor end the daemon and ask the card for its ESD
        // state before it decides on a retry.
        startedDaemonNow = true;
        std::lock_guard guard(currentLocalMutex);
        currentLocal = this;
    }
    // The event may still be set from an earlier link. Left that way, it would end every
    // waitLinked of the new connection at once.
    linkDown_->reset();
    // openSession takes the critical section itself; the busy flag keeps other callers out.
    leave();
    const OpenStatus status = openSession();
    enter();
    return status;
}

void SensorQebImpl::logConnected(const std::wstring& addressText)
{
    QebSensorLog* log = &sensorLog();
    const uint8_t* m = status_->mac;
    QebLog::write(log, QEB_INFO, 0, L"Sensor=%ls/%02X:%02X:%02X:%02X:%02X:%02X@%d is connected", addressText.c_str(),
                  m[0], m[1], m[2], m[3], m[4], m[5], static_cast<int>(port_));
    QebLog::write(log, QEB_INFO, 0, L"SensorNSI=(%ls, %ls) Using %ls", versionText(status_->pollValue20).c_str(),
                  versionText(status_->pollValue24).c_str(), versionText(nsiVersion()).c_str());
    QebLog::write(log, QEB_INFO, 0, L"SensorApp=%ls", status_->description.c_str());
    QebLog::write(log, QEB_INFO, 0, L"SensorHdw=%ls", dottedBytes(status_->radioVersion).c_str());
    QebLog::write(log, QEB_INFO, 0, L"SensorPlt=%ls", versionText(status_->platformValue56).c_str());
    QebLog::write(log, QEB_INFO, 0, L"%ls", versionText(status_->platformValue60).c_str());
    // The product is in Hz, unlike the two edges: a resolutionUnit of 2 is logged as BW=1000.
    for (const auto& band : hardwareBands_)
        QebLog::write(log, QEB_INFO, 0, L"Hardware Radio Band = (%u, %u) KHz, BW=%u", band->leftKHz, band->rightKHz,
                      500u * band->resolutionUnit);
    if (wifiNics_->nicCount == 0) {
        QebLog::write(log, QEB_INFO, 0, L"No useable Sensor Wifi NICs");
    } else {
        QebLog::write(log, QEB_INFO, 0, L"Sensor Wifi NICs:");
        // nicCount is checked against maxNics as well, so a count larger than the array does not
        // lead past its end.
        for (uint32_t i = 0; i < wifiNics_->nicCount && i < WifiNICs::maxNics; ++i) {
            const auto& nic = wifiNics_->nics[i];
            // The literal makes the whole expression a temporary string rather than a reference to
            // a member; binding it to a const reference keeps it alive for the loop body.
            const std::wstring& n = !nic.name.empty() ? nic.name : (!nic.version.empty() ? nic.version : L"Unknown");
            QebLog::write(log, QEB_INFO, 0, L"\t%ls", n.c_str());
        }
    }
}

// ---- start-up ----

OpenStatus SensorQebImpl::runStartupSequence()
{
    // Sends the start-up commands and returns OPEN_OK once the answers and announcements the open
    // depends on are there. The events are created before the first command goes out, so that one
    // set early is still found set when its wait is reached.
    startingUp_ = true;
    masterFlags_ = 0;
    masterBandList_.clear();
    for (auto& w : startupWaits_)
        w = std::make_unique<platform::Event>(true, false);
    // Every failure exit goes through here, so that startingUp_ and the wait events do not outlast
    // the sequence.
    auto fail = [this](const wchar_t* what) {
        QebLog::write(&sensorLog(), QEB_ERROR, 0xF80B0000, L"Sensor start-up failed: %ls", what);
        startingUp_ = false;
        for (auto& w : startupWaits_)
            w.reset();
        return OPEN_STARTUP_FAILED;
    };

    // Neither this command nor the debug command is waited for: only a failure to send them ends
    // the start-up, not the status they are answered with.
    if (localTarget_ && !sendCommand(std::make_unique<PltRestartCmd>(1), false))
        return fail(L"Restart");
    if (debugFlags && !sendCommand(std::make_unique<PltDebugCmd>(debugFlags), false))
        return fail(L"Debug");
    // The answers whose data the open uses are waited for: the sensor may answer its modules
    // in any order.
    std::unique_ptr<SensorCommand> infos[] = {std::make_unique<RadioQueryCmd>(), std::make_unique<PltInfoCmd>(),
                                              std::make_unique<PrtQueryCmd>()};
    std::vector<std::shared_ptr<QebCmdCond>> answered;
    for (auto& info : infos) {
        // The condition is taken before the command is moved away. dispatchResponse deletes the
        // command once it is answered, while the shared condition lives on for the check below.
        answered.push_back(info->condition());
        if (!sendCommand(std::move(info), false))
            return fail(L"information commands");
    }
    if (!sendCommandFor(std::make_unique<SysPollCmd>(), true, options_.startupTimeout))
        return fail(L"Poll");
    for (const auto& a : answered) {
        // Only completion counts here: a command answered with an error status passes too. One
        // that was answered during the poll is already complete and costs no wait.
        if (!a->isComplete() && !waitLinked(a->completed, options_.startupTimeout))
            return fail(L"information answers");
    }

    // A sensor below versionSlaves is not waited for; the session fills in the flags itself.
    if (nsiVersion() < NsiProtocol::versionSlaves) {
        masterFlags_ = 3;
    } else {
        if (!waitLinked(*startupWaits_[WAIT_MASTER], options_.startupTimeout))
            return fail(L"master announcement");
        // A master skips both waits. A slave needs the band list, because cloneMasterBands builds
        // its bands from masterBandList_.
        if (!isMaster()) {
            if (!waitLinked(*startupWaits_[WAIT_BAND_LIST], options_.startupTimeout))
                return fail(L"band list");
            if (!waitLinked(*startupWaits_[WAIT_TEMPLATES], options_.startupTimeout))
                return fail(L"template list or channel map");
        }
    }
    // If no band list arrived, masterBandList_ is still empty from the start of the sequence, and
    // this only drops old clones and rebuilds the pointer arrays.
    cloneMasterBands();
    startingUp_ = false;
    for (auto& w : startupWaits_)
        w.reset();
    return OPEN_OK;
}

// Waits for the event, the end of the link or the time-out, and reports whether the event is set,
// not what ended the wait. An answer that arrives together with the end of the link therefore
// still counts. A timeout of 50 ms is waited in slices of about 20, 20 and 10 ms.
bool SensorQebImpl::waitLinked(platform::Event& event, std::chrono::milliseconds timeout)
{
    // Called with the critical section held once: the receive thread needs it to deliver.
    leave();
    platform::Event* events[] = {&event, linkDown_.get()};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Slices, so that a receive thread that ended without closing the session (during the
    // start-up) ends the wait too.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            break;
        if (platform::Event::waitForAny(events, std::min<std::chrono::milliseconds>(left, 20ms)) >= 0)
            break;
        if (!receiveThreadRunning()) {
            // Marks the link as down for later waits as well, which then end at once instead of
            // running to their own time-outs.
            linkDown_->set();
            break;
        }
    }
    const bool ok = event.isSet();
    enter();
    return ok;
}

void SensorQebImpl::cloneMasterBands()
{
    clonedBands_.clear();
    const auto& rec = masterBandList_;
    // Bytes 4, 5 and 6 hold the offset of the first entry, the number of entries and the distance
    // between them, so a shorter record describes no bands.
    if (rec.size() >= 7) {
        const size_t offset = rec[4];
        const size_t count = rec[5];
        const size_t stride = rec[6];
        if (count > 0 && stride < 19) {
            // A stride of 0 (or one shorter than an entry) cannot be walked.
            QebLog::write(&sensorLog(), QEB_ERROR, 0xF80D0000, L"Malformed master band list, entry size %u",
                          static_cast<unsigned>(stride));
        } else {
            // An entry is read only if all its 19 bytes are in the record. With offset 8, stride
            // 20 and count 2 the entries start at 8 and 28 and need 47 bytes; a record of 46 bytes
            // yields just the first.
            for (size_t i = 0; i < count && offset + i * stride + 19 <= rec.size(); ++i) {
                const uint8_t* e = rec.data() + offset + i * stride;
                SensorRadioBand::MasterBand m;
                m.streamId = NsiBytes::getU32(e);
                m.centreKHz = NsiBytes::getU32(e + 4);
                m.spanKHz = NsiBytes::getU32(e + 8);
                m.updateUs = NsiBytes::getU32(e + 12);
                m.points = NsiBytes::getU16(e + 16);
                m.antenna = e[18];
                // Keeps the counter at or above the highest id the master uses, so that ids
                // counted on from it do not collide with the master's.
                if (m.streamId > streamIdCounter_)
                    streamIdCounter_ = m.streamId;
                const RadioBand* found = nullptr;
                // The first band that contains the centre frequency wins, edges included. The span
                // is not compared, so a master band may reach beyond the hardware band it is tied
                // to.
                for (const auto& hw : hardwareBands_)
                    if (hw->leftKHz <= m.centreKHz && m.centreKHz <= hw->rightKHz) {
                        found = hw.get();
                        break;
                    }
                if (found)
                    QebLog::write(&sensorLog(), QEB_INFO, 0, L"Cloned master band CF=%u, span=%u", m.centreKHz / 1000,
                                  m.spanKHz / 1000);
                else
                    QebLog::write(&sensorLog(), QEB_WARNING, 0, L"Cannot find band for CF=%u, span=%u",
                                  m.centreKHz / 1000, m.spanKHz / 1000);
                // An entry without a matching band is cloned as well, from defaultBand_, so each
                // entry read gives one element in clonedBands_.
                clonedBands_.push_back(std::make_unique<SensorRadioBand>(this, found ? *found : *defaultBand_, m));
            }
        }
    }
    rebuildBandArrays();
}

void SensorQebImpl::setHardwareBands(std::vector<std::unique_ptr<SensorRadioBand>> bands)
{
    // Replacing the vector destroys the previous bands, to which hardwareArray_ still holds raw
    // pointers; the arrays must be rebuilt before anyone reads them.
    hardwareBands_ = std::move(bands);
    rebuildBandArrays();
}

// Builds the null-terminated pointer arrays that getRadioBands hands out; the bands stay owned by
// the two vectors. The closing null is added even without bands, so an array is never empty. A
// rebuild may move the storage, which ends the validity of arrays handed out earlier.
void SensorQebImpl::rebuildBandArrays()
{
    hardwareArray_.clear();
    for (const auto& b : hardwareBands_)
        hardwareArray_.push_back(b.get());
    hardwareArray_.push_back(nullptr);
    clonedArray_.clear();
    for (const auto& b : clonedBands_)
        clonedArray_.push_back(b.get());
    clonedArray_.push_back(nullptr);
}

// ---- commands ----

bool SensorQebImpl::sendCommand(std::unique_ptr<SensorCommand> command, bool wait)
{
    return sendCommandFor(std::move(command), wait, options_.commandTimeout);
}

bool SensorQebImpl::sendCommandFor(std::unique_ptr<SensorCommand> command, bool wait,
                                   std::chrono::milliseconds timeout)
{
    // The command is owned here: unsent, it is deleted on return; sent, it lives in pending_ until
    // it is answered or the link ends. True means status 0 for a waited command, but merely sent
    // for the others. The waiting flag is set before the command goes out because dispatchResponse
    // uses it to decide who reports a lack of resources.
    command->waiting = wait;
    const uint16_t type = command->type;
    if (!sendRecord(command->bytes(), command->length, true)) {
        // Saved at once, since the calls that build the log line may change errno.
        const int err = errno;
        QebLog::write(&sensorLog(), QEB_ERROR, wait ? 0xD80A0000 : 0x180A0000,
                      L"Send of Sensor %ls Command failed, communication err, %ls",
                      wide(nsiTypeName(type)).c_str(), QebLog::formatSysError(err).c_str());
        return false;
    }
    // Condition and report target are fetched before the move, because dispatchResponse may
    // already have deleted the command when the wait returns.
    const std::shared_ptr<QebCmdCond> outcome = command->condition();
    QebCallback* const reportTo = command->owner ? static_cast<QebCallback*>(command->owner) : sessionCallback();
    // Listing the command after sending it loses no answer: the receive thread needs the critical
    // section to deliver one, and it is held until the wait.
    pending_.push_back(std::move(command));
    if (!wait)
        return true;

    // The answer, the end of the link or the time-out, whichever comes first.
    waitLinked(outcome->completed, timeout);
    if (!outcome->isComplete()) {
        // The command stays pending: its answer or the session's close finishes it.
        QebLog::write(&sensorLog(), QEB_WARNING, 0xD80D0000u | NsiProtocol::statusConnectionClosed,
                      L"%ls sensor command error response, status = %ls", wide(nsiTypeName(type)).c_str(),
                      linkDown_->isSet() ? L"Connection Closed" : L"No answer in time");
        return false;
    }
    // A waited command's outcome is reported by its waiter, whose owner is still there.
    if (outcome->status() == NsiProtocol::statusOutOfResources)
        postQebEvent(reportTo, QEB_WARNING, EventCode::outOfResources, nullptr);
    return outcome->status() == 0;
}

// Completes each pending command with statusConnectionClosed without running its responseHandler.
// Waiters wake and see a non-zero status through the condition they share, although the commands
// themselves are deleted when this returns.
void SensorQebImpl::failPendingCommands()
{
    // Taken off the list first: a handler running now may end the session and come back here.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& command : pending)
        command->condition()->complete(NsiProtocol::statusConnectionClosed);
}

void SensorQebImpl::dispatchResponse(uint16_t type, uint16_t length, const uint8_t* record)
{
    // An answer's type may differ from its command's in bits 8 to 11, which the mask clears:
    // 0x2111 becomes 0x2011 and is matched with the pending command of that type.
    const uint16_t key = type & 0xF0FF;
    // A record of fewer than 6 bytes has no room for a status and is handled as an error, so its
    // handler does not run.
    const uint16_t status = length >= 6 ? NsiBytes::getU16(record + 4) : NsiProtocol::statusConnectionClosed;
    // The search starts at the oldest command, so of two pending commands with the same type the
    // one sent first gets the first answer.
    const auto found =
        std::find_if(pending_.begin(), pending_.end(), [key](const auto& c) { return c->type == key; });
    if (found == pending_.end()) {
        // With no close command pending, the sensor closed these streams by itself. The id 0 makes
        // closeStreams report each of them as an unexpected close.
        if (type == 0x2112)
            closeStreams(0, length, record);
        else
            QebLog::write(&sensorLog(), QEB_WARNING, 0x18070000u | status, L"Unsolicited %ls Command Response, status = %ls",
                          wide(nsiTypeName(type)).c_str(), wide(nsiStatusText(status)).c_str());
        return;
    }
    // Off the list before its handler runs: whatever the handler does to the session, the
    // command is this call's until it completes here.
    const std::unique_ptr<SensorCommand> command = std::move(*found);
    pending_.erase(found);
    command->status = status;
    if (status != 0) {
        const uint32_t code = (command->waiting ? 0xD80D0000u : 0x180D0000u) | status;
        // The last field logged is the 16-bit value at offset 24, hence the 26 bytes. Adding 500
        // before the division rounds to the nearest unit: 2437500 is logged as 2438.
        if (key == 0x2011 && length >= 26) {
            QebLog::write(&sensorLog(), QEB_WARNING, code,
                          L"%ls Error: CF=%u Span=%u Dwell=%u Pts=%u RadioUsage=%u%%, status = %ls",
                          wide(nsiTypeName(type)).c_str(), (NsiBytes::getU32(record + 12) + 500) / 1000,
                          (NsiBytes::getU32(record + 16) + 500) / 1000, (NsiBytes::getU32(record + 20) + 500) / 1000,
                          NsiBytes::getU16(record + 24), record[6], wide(nsiStatusText(status)).c_str());
        } else {
            QebLog::write(&sensorLog(), QEB_WARNING, code, L"%ls sensor command error response, status = %ls",
                          wide(nsiTypeName(type)).c_str(), wide(nsiStatusText(status)).c_str());
        }
        // A waited command's waiter reports this itself (if it still waits).
        if (status == NsiProtocol::statusOutOfResources && !command->waiting) {
            QebCallback* target = command->owner ? static_cast<QebCallback*>(command->owner) : sessionCallback();
            postQebEvent(target, QEB_WARNING, EventCode::outOfResources, nullptr);
        }
    } else {
        command->responseHandler(*this, record, length);
    }
    // Completed only after the handler has run, so a waiter that wakes up finds the handler's
    // results in place; getClients, for one, reads its list right after the wait.
    command->condition()->complete(status);
}

void SensorQebImpl::handleResponse(uint16_t type, std::span<const uint8_t> record)
{
    dispatchResponse(type, static_cast<uint16_t>(record.size()), record.data());
}

bool SensorQebImpl::sendKeepAlive(const uint8_t* record, size_t length)
{
    if (!sendRecord(record, length, true))
        return false;
    // Already sent: only its answer is awaited.
    const uint16_t type = NsiBytes::getU16(record + 2);
    // The command object is built only so that dispatchResponse finds a match; without it the
    // answer would be logged as unsolicited. Nothing waits on it, and other record types add no
    // entry.
    if (type == NsiProtocol::typePoll)
        pending_.push_back(std::make_unique<SysPollCmd>());
    else if (type == NsiProtocol::typePing)
        pending_.push_back(std::make_unique<SysPingCmd>());
    return true;
}

void SensorQebImpl::onConnectionClosed()
{
    // The pending commands get their status before linkDown_ is set, so that their waiters find a
    // finished command. linkDown_ then ends the waits that belong to no command, such as those for
    // the start-up announcements.
    failPendingCommands();
    linkDown_->set();
    if (daemon_) {
        daemon_->end();
        daemon_.reset();
    }
}

// Marks the streams listed in a close record as closed and tells their requests. idNetwork is the
// stream whose close was asked for, which gets no event; other streams in the list were closed
// along with it. An idNetwork of 0 means no close was asked for, so each one is reported as
// unexpected.
void SensorQebImpl::closeStreams(uint32_t idNetwork, uint16_t length, const uint8_t* record)
{
    if (length < 12)
        return;
    // The ids start at offset 8, four bytes each: a record of 16 bytes holds two, at 8 and 12. A
    // remainder of fewer than four bytes is ignored.
    for (size_t at = 8; at + 4 <= length; at += 4) {
        uint32_t id;
        // Copies the bytes as they stand, without a change of byte order, so that the id compares
        // directly with idNetwork; the source need not be aligned.
        std::memcpy(&id, record + at, 4);
        if (id == 0)
            continue;
        if (SensorStreamLink* link = streams_.findById(id)) {
            link->state = SensorStreamLink::CLOSED;
            // Records still queued for a closed stream are discarded, so its request does not
            // receive them after the close. Links of another class have no such step.
            if (auto* stream = dynamic_cast<SensorQebStream*>(link))
                dropQueuedRecords(stream);
            if (id != idNetwork && link->request) {
                const std::wstring kindName = wide(requestTypeName(link->kind));
                if (idNetwork != 0)
                    postQebEvent(link->request, QEB_WARNING, EventCode::streamImplicitClose, L"Implicit close of %ls",
                                 kindName.c_str());
                else
                    postQebEvent(link->request, QEB_WARNING, EventCode::streamClosed, L"Unexpected close of %ls",
                                 kindName.c_str());
            }
        }
    }
}

bool SensorQebImpl::cardReportsEsd()
{
    auto card = makeCardAccess();
    return ZUrNCardDetector::isCardInEsd(*card, &sensorLog());
}

std::unique_ptr<CardAccess> SensorQebImpl::makeCardAccess()
{
    // An option that is not set, or that returns null, falls back to the system's card access.
    if (options_.cardAccess)
        if (auto card = options_.cardAccess())
            return card;
    return CardAccess::system();
}

// ---- daemon ----

void SensorQebImpl::killDaemon()
{
    enter();
    // Does nothing once the callback thread has stopped or when no daemon is running. The session
    // is not closed here.
    if (callbackThreadRunning() && daemon_ && daemon_->running()) {
        daemon_->end();
        daemon_.reset();
        QebLog::write(&sensorLog(), QEB_INFO, 0, L"killed sensorProcess");
    }
    leave();
}

bool SensorQebImpl::startedDaemon() const { return daemon_ && daemon_->running(); }

int SensorQebImpl::daemonPid() const { return daemon_ ? daemon_->pid() : 0; }

// ---- session operations ----

RadioBand** SensorQebImpl::getRadioBands(bool masterBands)
{
    // The array returned ends with null, belongs to the session and holds only until the bands are
    // next rebuilt. Cloned bands are given only to a slave that asks for them; a master gets the
    // hardware bands whatever it passes.
    if (!isOpen())
        return nullptr;
    lock();
    RadioBand** result = (!isMaster() && masterBands) ? clonedArray_.data() : hardwareArray_.data();
    unlock();
    return result;
}

Qeb::ClassifierMap SensorQebImpl::getClassifierMap()
{
    if (!callbackThreadRunning())
        return {};
    enter();
    // Copied under the critical section so that the caller can read the map without it. No open
    // sensor is needed, as the constructor has already read the archive into templates_.
    ClassifierMap copy = templates_.map();
    leave();
    return copy;
}

bool SensorQebImpl::isTemplateLoaded(uint32_t templateId)
{
    lock();
    const bool loaded = templates_.isTemplateLoaded(templateId, isOpen());
    unlock();
    return loaded;
}

std::vector<uint32_t> SensorQebImpl::getLoadedTemplateIds()
{
    enter();
    const std::list<uint32_t> ids = templates_.loadedTemplateIds();
    leave();
    return {ids.begin(), ids.end()};
}

std::shared_ptr<WifiNICs> SensorQebImpl::getWifiNICs()
{
    if (!callbackThreadRunning())
        return {};
    lock();
    // A copy, so later changes to the session's own list do not show up in the caller's.
    auto copy = std::make_shared<WifiNICs>(*wifiNics_);
    unlock();
    return copy;
}

std::shared_ptr<NsiClient[]> SensorQebImpl::getClients(int* count)
{
    int n = 0;
    std::shared_ptr<NsiClient[]> list;
    lock();
    if (isOpen() && nsiVersion() >= NsiProtocol::versionSlaves) {
        auto command = std::make_unique<GetClientsCmd>();
        // Taken before the command is moved away: the answer is shared and outlives the command,
        // which is deleted once answered. If the command fails, the caller gets a null list and a
        // count of 0.
        const auto answer = command->answer();
        if (sendCommand(std::move(command), true)) {
            n = answer->count;
            list = answer->clients;
        }
    }
    unlock();
    if (count)
        *count = n;
    return list;
}

bool SensorQebImpl::kickClient(const char* address, uint16_t port, uint8_t value)
{
    uint32_t addr = 0;
    if (address) {
        // Reads at most 16 characters, so a full 16-byte buffer without a terminator is accepted
        // as input. A null address skips the parsing and is sent as 0.
        const std::string text(address, strnlen(address, 16));
        in_addr parsed{};
        if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) {
            QebLog::write(&sensorLog(), QEB_ERROR, 0, L"kickClient invoked with invalid IPAddrStr argument");
            return false;
        }
        addr = parsed.s_addr;
    }
    bool result = false;
    lock();
    if (isOpen() && nsiVersion() >= NsiProtocol::versionSlaves) {
        result = sendCommand(std::make_unique<KickCmd>(addr, port, value), true);
        // Sent whether or not the kick succeeded; its own outcome does not affect the result.
        sendCommand(std::make_unique<GetClientsCmd>(), true);
    }
    unlock();
    return result;
}

bool SensorQebImpl::setDebug(uint32_t flags)
{
    lock();
    const bool ok = isOpen() && sendCommand(std::make_unique<PltDebugCmd>(flags), true);
    // Recorded only after the sensor has answered with status 0, so status_ does not show flags
    // that were refused.
    if (ok)
        status_->debugFlags = flags;
    unlock();
    return ok;
}

bool SensorQebImpl::restartSensor(uint32_t value)
{
    lock();
    const bool ok = isOpen() && sendCommand(std::make_unique<PltRestartCmd>(value), true);
    unlock();
    return ok;
}

bool SensorQebImpl::setAntenna(AntennaSelect antenna)
{
    lock();
    bool result = false;
    if (isOpen() && !hardwareBands_.empty()) {
        SensorRadioBand& first = *hardwareBands_.front();
        // The first hardware band speaks for the whole sensor. ANTENNA_EXTERNAL needs bit 3 of its
        // mask and ANTENNA_DEFAULT bit 0, and the protocol version must be above versionMin, not
        // equal to it.
        if (first.supportsAntenna(antenna) && nsiVersion() > NsiProtocol::versionMin) {
            if (sendCommand(std::make_unique<SetSmcAntCmd>(nullptr, 0, static_cast<uint8_t>(antenna)), true)) {
                // Changed only once the sensor has accepted the antenna, so a refused choice
                // leaves the previous default in force.
                defaultAntenna_ = antenna;
                const auto now = std::chrono::steady_clock::now();
                // The external antenna is tested at most once in 5 seconds: selected at 0, 3 and 6
                // seconds, it is tested at 0 and 6. The constructor dates the last test 5 seconds
                // back, so the first selection is not held off. The test is not waited for and
                // does not affect the result.
                if (antenna == ANTENNA_EXTERNAL && !first.isSub2GHz && !first.masterBand() &&
                    now - lastAntennaTest_ >= 5s) {
                    lastAntennaTest_ = now;
                    sendCommand(std::make_unique<TestSmcAntCmd>(nullptr), false);
                }
                result = true;
            }
        } else {
            QebLog::write(&sensorLog(), QEB_WARNING, 0x60020000, L"setAntenna: %d antenna not supported",
                          static_cast<int>(antenna));
        }
    }
    unlock();
    return result;
}

} // namespace qeb
