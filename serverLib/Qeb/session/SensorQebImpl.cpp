/*
 * Runs one session with a sensor, either remote or served by a daemon that the session starts on
 * this host. openSensor resolves the address, probes a remote sensor, then connects through
 * attemptOpen; runStartupSequence gathers the sensor's data and learns whether the session is
 * master or slave. Commands wait in pending_ until dispatchResponse matches an answer by type,
 * while handleStream sorts the other records into session changes and stream data. The critical
 * section guards the shared state and is released during waits so that the receive thread can
 * deliver; the busy flag keeps other callers out meanwhile.
 */
#include "serverLib/Qeb/session/SensorQebImpl.h"
#include "serverLib/Qeb/session/LocalSessionClaim.h"

#include "common/NsiAirQuality.h"
#include "common/NsiBandList.h"
#include "common/NsiHwFft.h"
#include "common/NsiMasterAnnouncement.h"
#include "common/NsiMonitorBand.h"
#include "common/NsiPvTrace.h"
#include "common/NsiWifiRecords.h"
#include "common/TextCodec.h"
#include "platform/sync/Event.h"
#include "serverLib/Qeb/local/CardAccess.h"
#include "serverLib/Qeb/local/LocalDaemonRecord.h"
#include "serverLib/Qeb/session/ChannelSet.h"
#include "serverLib/Qeb/classifiers/ClassifierArchive.h"
#include "serverLib/Qeb/records/GeigerEventData.h"
#include "serverLib/Qeb/GeigerRequest.h"
#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/wire/NsiNames.h"
#include "serverLib/Qeb/wire/NsiProbe.h"
#include "serverLib/Qeb/wire/NsiProtocol.h"
#include "serverLib/Qeb/QebBaseRequest.h"
#include "serverLib/Qeb/QebCallback.h"
#include "serverLib/Qeb/session/QebLog.h"
#include "serverLib/Qeb/session/SensorMonitoredBand.h"
#include "serverLib/Qeb/session/SensorQebEvent.h"
#include "serverLib/Qeb/session/SensorRadioBand.h"
#include "serverLib/Qeb/session/SensorStreamLink.h"
#include "serverLib/Qeb/records/StreamMsg.h"
#include "serverLib/Qeb/local/TarnwickProcess.h"
#include "serverLib/Qeb/Wifi802Request.h"
#include "serverLib/Qeb/session/WifiChannelTable.h"
#include "serverLib/Qeb/local/ZUrNCardDetector.h"
#include "serverLib/Qeb/commands/ClassLoadCmd.h"
#include "serverLib/Qeb/commands/GetChannelListCmd.h"
#include "serverLib/Qeb/commands/GetClientsCmd.h"
#include "serverLib/Qeb/commands/KickCmd.h"
#include "serverLib/Qeb/commands/PltDebugCmd.h"
#include "serverLib/Qeb/commands/PltInfoCmd.h"
#include "serverLib/Qeb/commands/PltRestartCmd.h"
#include "serverLib/Qeb/commands/PrtMntrCmd.h"
#include "serverLib/Qeb/commands/PrtQueryCmd.h"
#include "serverLib/Qeb/commands/RadioQueryCmd.h"
#include "serverLib/Qeb/commands/SetChannelsCmd.h"
#include "serverLib/Qeb/commands/SetSmcAntCmd.h"
#include "serverLib/Qeb/commands/SysPingCmd.h"
#include "serverLib/Qeb/commands/SysPollCmd.h"
#include "serverLib/Qeb/commands/TestSmcAntCmd.h"
#include "serverLib/Qeb/streams/SensorAqStream.h"
#include "serverLib/Qeb/streams/SensorClassStream.h"
#include "serverLib/Qeb/streams/SensorFastRssStream.h"
#include "serverLib/Qeb/streams/SensorGeigerStream.h"
#include "serverLib/Qeb/streams/SensorHwFftStream.h"
#include "serverLib/Qeb/streams/SensorPrt1Stream.h"
#include "serverLib/Qeb/streams/SensorPvfStream.h"
#include "serverLib/Qeb/streams/SensorPvtStream.h"
#include "serverLib/Qeb/streams/SensorQebStream.h"
#include "serverLib/Qeb/streams/SensorSbStream.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

namespace qeb {

using namespace std::chrono_literals;

namespace {

constexpr uint32_t localhost = 0x7F000001;
constexpr uint32_t unsignedLocalhost = 0x7F0000FF;

// Where openSensor connects: the address as given (at most 16 characters), the sensor's
// address and port, and whether it is this host's daemon (local) or the unsigned local port.
struct OpenTarget {
    std::string text;
    uint32_t addr;        // network order
    uint16_t port;
    bool local;
    bool unsignedLocal;
    uint32_t connectAddr; // addr, or the remote redirection
    std::wstring name;
};

// Turns the caller's address into the connection target, or nothing if it does not parse or is
// 0.0.0.0. A null address means 127.0.0.1.
std::optional<OpenTarget> openTarget(const wchar_t* address, int mode, const SensorQebImpl::Options& options)
{
    std::string text = address ? common::TextCodec::toUtf8(address) : "127.0.0.1";
    // A dotted IPv4 address has at most 15 characters, so text cut at 16 is still too long to
    // parse. An overlong address is therefore refused and not shortened into a different valid
    // one.
    if (text.size() > 16)
        text.resize(16);
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1 || parsed.s_addr == 0)
        return std::nullopt;
    uint32_t addr = parsed.s_addr;
    uint16_t port;
    const bool unsignedLocal = ntohl(addr) == unsignedLocalhost;
    if (unsignedLocal) {
        addr = htonl(localhost);
        port = options.unsignedLocalPort;
    } else {
        // A configured remotePort wins over the mode; without one, mode 1 gives 37550 and other
        // modes give 37540. For the local daemon the value is replaced by localPort just below.
        port = options.remotePort ? options.remotePort : (mode == 1 ? 37550 : 37540);
    }
    const bool local = ntohl(addr) == localhost && !unsignedLocal;
    if (local)
        port = options.localPort;
    // The redirection changes where the connection goes but not addr, which keeps the address the
    // caller asked for. Neither form of local target is redirected.
    const uint32_t connectAddr = (!local && !unsignedLocal && options.remoteRedirect) ? options.remoteRedirect : addr;
    std::wstring name = local ? L"local" : common::TextCodec::fromUtf8(text);
    return OpenTarget{std::move(text), addr, port, local, unsignedLocal, connectAddr, std::move(name)};
}

std::wstring wide(const std::string& s) { return common::TextCodec::fromUtf8(s); }

std::wstring kindName(int32_t kind) { return wide(requestTypeName(kind)); }

std::wstring typeName(uint16_t type) { return wide(nsiTypeName(type)); }

void ipBytes(uint32_t addressNetworkOrder, unsigned out[4])
{
    const auto* b = reinterpret_cast<const uint8_t*>(&addressNetworkOrder);
    for (int i = 0; i < 4; ++i)
        out[i] = b[i];
}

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

} // namespace

// The base class is initialised before options_, so it reads the clock and the config path while
// options is still whole; the move comes after. lastAntennaTest_ starts 5 seconds in the past so
// that the first switch to the external antenna passes the 5-second check in setAntenna.
SensorQebImpl::SensorQebImpl(QebCallback* callback, const QebFolders& folders, Options options,
                             std::span<const uint8_t> archive)
    : SensorQeb(callback, folders[0].empty() ? L"." : folders[0], options.clock, options.configPath),
      options_(std::move(options)), folders_(folders), status_(SensorQeb::getSensorStatus()),
      wifiNics_(std::make_shared<WifiNICs>()), linkDown_(std::make_unique<platform::Event>(true, false)),
      lastAntennaTest_(std::chrono::steady_clock::now() - 5s)
{
    // Sessions that are to exclude each other from the local daemon must be given the same claim
    // object. A session without one gets its own, in which no other session ever shows up as
    // holder.
    if (!options_.localClaim)
        options_.localClaim = std::make_shared<LocalSessionClaim>();
    // Must come before the archive source is filled in below, which takes its folders from
    // folders_.
    for (auto& f : folders_)
        if (f.empty())
            f = L".";
    // An all-zero band that stands in for the hardware band when cloneMasterBands finds none
    // around a master band's centre.
    defaultBand_ = std::make_unique<SensorRadioBand>(this, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    ClassifierArchive::Source source;
    source.archiveFolder = folders_[3];
    source.workingFolder = folders_[2];
    source.image = archive;
    source.configValue = configValue;
    source.session = this;
    source.log = &sensorLog();
    Section section = this->section();
    ClassifierArchive::read(templates_, source);
}

SensorQebImpl::~SensorQebImpl()
{
    // The claim may outlive this session, and attemptOpen in another session calls isOpen() on the
    // holder, so the pointer has to go before this object does. It is left alone if another
    // session has taken the claim since.
    options_.localClaim->with([this](SensorQebImpl*& holder) {
        if (holder == this)
            holder = nullptr;
    });
    // Pending commands are completed before the streams go. The daemon is ended last, when no
    // stream is left that depends on it.
    Section section = this->section();
    failPendingCommands();
    // The caller's bands and streams die with the session.
    streams_.clear();
    if (daemon_) {
        daemon_->end();
        daemon_.reset();
    }
}

// ---- open ----

OpenStatus SensorQebImpl::openSensor(bool* isMasterOut, const wchar_t* address, std::wstring* masterAddress, int mode,
                                     const wchar_t* key, bool noDaemon)
{
    // The steps are: resolve the address, probe a remote sensor, take the busy flag, then try to
    // open. A local card in its ESD state leads to further attempts, up to options_.esdAttempts;
    // other failures return at once.
    QebLog::write(&sensorLog(), QEB_INFO, 0, L"openSensor(%ls)", address ? address : L"local");
    if (masterAddress)
        masterAddress->clear();
    const std::optional<OpenTarget> target = openTarget(address, mode, options_);
    if (!target) {
        QebLog::write(&sensorLog(), QEB_ERROR, 0, L"openSensor invoked with invalid IPAddrStr argument");
        return OPEN_BAD_ADDRESS;
    }
    const auto [text, addr, port, local, unsignedLocal, connectAddr, name] = *target;

    NsiProbeResult probe;
    // The probe runs before the busy flag is taken, so a sensor that is slow to answer does not
    // hold up other calls on this session. A local target is probed in attemptOpen instead, where
    // an answer means that the port is already in use.
    if (!local) {
        const OpenStatus answer = probeRemote(connectAddr, port, name, probe, masterAddress);
        if (answer != OPEN_OK)
            return answer;
    }

    Busy busy = this->busy();
    // An open session stays with its present sensor, whatever address was passed, and isMasterOut
    // is not written.
    if (isOpen())
        return OPEN_OK;
    if (!callbackThreadRunning())
        return OPEN_CLOSED_FOR_GOOD;
    addressNet_ = addr;
    port_ = port;
    sensorName_ = name;
    localTarget_ = local;
    setTarget(connectAddr, port, name, probe.mac);
    setLocalDaemon(local || unsignedLocal);
    setKeyText(key ? std::wstring_view(key) : std::wstring_view());

    OpenStatus status = OPEN_STARTUP_FAILED;
    // Each round starts from a clean state: what the failed one left pending is completed and its
    // daemon is ended before the next begins.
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
        failPendingCommands();
        // Neither flag is set for a remote sensor, a port in use, missing hardware, an old chip or
        // a daemon that did not start. Retrying is for a card in its ESD state, so these return
        // their status directly.
        if (!started && !esdRead)
            return status;
        if (daemon_) {
            daemon_->end();
            daemon_.reset();
        }
        // The card is read again only if the attempt did not already see the ESD version. This
        // catches a card that entered that state after its daemon had started.
        const bool esd = esdRead || cardReportsEsd();
        if (!esd)
            return status;
        // attempt counts from 0. With esdAttempts at 3, rounds 0, 1 and 2 run with two pauses
        // between them, and the third failure ends here because 2 + 1 >= 3.
        if (attempt + 1 >= options_.esdAttempts) {
            // The card stays upset: give up rather than retry without end.
            QebLog::write(&sensorLog(), QEB_ERROR, 0, L"openSensor: card still in its ESD state after %u attempts",
                          attempt + 1);
            return OPEN_STARTUP_FAILED;
        }
        // Gives up the critical section for the pause, so that other threads can use it; it is
        // taken back when out leaves the scope.
        Released out(*this);
        std::this_thread::sleep_for(200ms);
    }

    const std::wstring addressText = address ? common::TextCodec::fromUtf8(text) : L"127.0.0.1";
    std::wcsncpy(status_->address, addressText.c_str(), 15);
    status_->port = port;
    status_->nsiVersion = nsiVersion();
    if (isMasterOut)
        *isMasterOut = isMaster();
    logConnected(addressText);
    // Sent without waiting, and its result is ignored: the session is already open and the call
    // reports success either way.
    sendCommand(std::make_unique<SysPollCmd>(), false);
    return OPEN_OK;
}

// Asks the sensor who its master is before a connection is made. The caller's masterAddress is
// filled in whenever there is a master, both when the open is refused and when it goes on as a
// slave.
OpenStatus SensorQebImpl::probeRemote(uint32_t connectAddr, uint16_t port, const std::wstring& name,
                                       NsiProbeResult& probe, std::wstring* masterAddress)
{
    if (!probeSensor(connectAddr, port, probe)) {
        QebLog::write(&sensorLog(), QEB_ERROR, 0, L"openSensor: no SYSPOLL response from %ls", name.c_str());
        return OPEN_NO_PROBE_ANSWER;
    }
    const auto& m = probe.masterAddress;
    // Four zero bytes mean that the sensor has no master, and the open may go on without further
    // checks.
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
    return OPEN_OK;
}

// Makes one attempt. For a local target it first makes sure that the port is free and starts the
// daemon, unless noDaemon asks it to use whatever already listens there. The two flags tell
// openSensor whether a retry can make sense: startedDaemonNow after a successful start, esdRead
// when the chip version showed the ESD state.
OpenStatus SensorQebImpl::attemptOpen(bool local, bool noDaemon, bool& startedDaemonNow, bool& esdRead)
{
    if (local && !noDaemon) {
        // The claim is checked first because it needs no network: another open session of this
        // program that holds the local daemon settles the matter without a probe.
        bool inUse = options_.localClaim->with(
            [this](SensorQebImpl* holder) { return holder && holder != this && holder->isOpen(); });
        NsiProbeResult probe;
        const std::string record = LocalDaemonRecord::path(folders_[0], port_);
        if (!inUse) {
            // An answer on the port means that some daemon is running. If endLeftover ends it as
            // abandoned, the second probe decides whether the port has really become free.
            inUse = probeSensor(htonl(localhost), port_, probe);
            // A daemon left behind by a program that has gone must not block every later start.
            if (inUse && LocalDaemonRecord::endLeftover(record, 3s, &sensorLog()))
                inUse = probeSensor(htonl(localhost), port_, probe);
        }
        if (inUse) {
            QebLog::write(&sensorLog(), QEB_ERROR, 0, L"openSensor Local ZUrN service application already in use");
            return OPEN_LOCAL_IN_USE;
        }
        auto card = makeCardAccess();
        TarnwickProcess::Settings settings;
        settings.startTimeout = options_.daemonStartTimeout;
        settings.program = options_.daemonProgram;
        settings.realTime = options_.daemonRealTime;
        settings.recordPath = record;
        daemon_ = std::make_unique<TarnwickProcess>(folders_, *card, settings, &sensorLog());
        // The version is tested in a fixed order: the ESD value, then 0 for no card, then the
        // generation. running() is asked last, so that a card problem is reported as such and not
        // as a failed daemon start.
        const uint32_t version = daemon_->chipVersion();
        const uint32_t gen = ZUrNCardDetector::generation(version);
        if (version == ZUrNCardDetector::esdVersion) {
            // Tells openSensor to try again, although no daemon was started in this attempt.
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
            QebLog::write(&sensorLog(), QEB_ERROR, 0, L"openSensor could not start the sensor daemon (%ls): %ls",
                          common::TextCodec::fromUtf8(daemon_->program()).c_str(), daemon_->failure().c_str());
            daemon_.reset();
            return OPEN_DAEMON_NOT_STARTED;
        }
        // The claim is taken only once the daemon is known to run, so a failed start does not make
        // other sessions see this one as the holder.
        startedDaemonNow = true;
        options_.localClaim->with([this](SensorQebImpl*& holder) { holder = this; });
    }
    // A link that closed in an earlier attempt has left this event set. If it stayed set, the
    // first waitLinked of the new start-up would give up at once.
    linkDown_->reset();
    // openSession takes the critical section itself; the busy flag keeps other callers out.
    Released out(*this);
    return openSession();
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
    // The bandwidth is logged in steps of 500 KHz: a resolutionUnit of 3 appears as BW=1500.
    for (const auto& band : hardwareBands_)
        QebLog::write(log, QEB_INFO, 0, L"Hardware Radio Band = (%u, %u) KHz, BW=%u", band->leftKHz, band->rightKHz,
                      500u * band->resolutionUnit);
    if (wifiNics_->nicCount == 0) {
        QebLog::write(log, QEB_INFO, 0, L"No useable Sensor Wifi NICs");
    } else {
        QebLog::write(log, QEB_INFO, 0, L"Sensor Wifi NICs:");
        // nicCount is not trusted to fit the array, so maxNics bounds the loop as well. A NIC
        // without a name is listed by its version, and one with neither as "Unknown".
        for (uint32_t i = 0; i < wifiNics_->nicCount && i < WifiNICs::maxNics; ++i) {
            const auto& nic = wifiNics_->nics[i];
            const std::wstring& n = !nic.name.empty() ? nic.name : (!nic.version.empty() ? nic.version : L"Unknown");
            QebLog::write(log, QEB_INFO, 0, L"\t%ls", n.c_str());
        }
    }
}

// ---- start-up ----

OpenStatus SensorQebImpl::runStartupSequence()
{
    // While this is set, the first master, band list and template records are taken as the initial
    // state; afterwards a new band list or template list ends the session. The wait events are
    // created before the first command goes out, so a record that arrives early is not missed.
    startingUp_ = true;
    masterFlags_ = 0;
    masterBandList_.clear();
    for (auto& w : startupWaits_)
        w = std::make_unique<platform::Event>(true, false);
    // Leaves the start-up state on every failure path, so that the record handlers no longer find
    // wait events to set.
    auto fail = [this](const wchar_t* what) {
        QebLog::write(&sensorLog(), QEB_ERROR, 0xF80B0000, L"Sensor start-up failed: %ls", what);
        startingUp_ = false;
        for (auto& w : startupWaits_)
            w.reset();
        return OPEN_STARTUP_FAILED;
    };

    if (localTarget_ && !sendCommand(std::make_unique<PltRestartCmd>(1), false))
        return fail(L"Restart");
    if (debugFlags && !sendCommand(std::make_unique<PltDebugCmd>(debugFlags), false))
        return fail(L"Debug");
    // The answers whose data the open uses are waited for: the sensor may answer its modules
    // in any order.
    std::unique_ptr<SensorCommand> infos[] = {std::make_unique<RadioQueryCmd>(), std::make_unique<PltInfoCmd>(),
                                              std::make_unique<PrtQueryCmd>()};
    // The commands themselves move into pending_ and are destroyed once answered. The shared
    // conditions stay valid, so the loop below can still ask about them.
    std::vector<std::shared_ptr<QebCmdCond>> answered;
    for (auto& info : infos) {
        answered.push_back(info->condition());
        if (!sendCommand(std::move(info), false))
            return fail(L"information commands");
    }
    // This wait is what lets the answers to the commands above come in, since the critical section
    // is released during it.
    if (!sendCommandFor(std::make_unique<SysPollCmd>(), true, options_.startupTimeout))
        return fail(L"Poll");
    // Answers that came during the poll are already complete and cost no wait. Completion is what
    // counts here, not the status: a command that the sensor answered with an error does not stop
    // the start-up.
    for (const auto& a : answered) {
        if (!a->isComplete() && !waitLinked(a->completed, options_.startupTimeout))
            return fail(L"information answers");
    }

    // Sensors below versionSlaves are not expected to announce a master, so none is waited for.
    // The value 3 contains bit 0, the bit that handleMasterId reads as "this session is master".
    if (nsiVersion() < NsiProtocol::versionSlaves) {
        masterFlags_ = 3;
    } else {
        if (!waitLinked(*startupWaits_[WAIT_MASTER], options_.startupTimeout))
            return fail(L"master announcement");
        // Only a slave depends on the master's settings. WAIT_TEMPLATES is set by a template list
        // or by a channel map, whichever the sensor sends first.
        if (!isMaster()) {
            if (!waitLinked(*startupWaits_[WAIT_BAND_LIST], options_.startupTimeout))
                return fail(L"band list");
            if (!waitLinked(*startupWaits_[WAIT_TEMPLATES], options_.startupTimeout))
                return fail(L"template list or channel map");
        }
    }
    // Needs both the hardware bands and the band list, hence its place after the waits. If no list
    // came, masterBandList_ is still empty from above; the clones are then cleared and the arrays
    // rebuilt.
    cloneMasterBands();
    startingUp_ = false;
    for (auto& w : startupWaits_)
        w.reset();
    return OPEN_OK;
}

// Waits for event, the end of the link, the time-out or the limit from limitWaits, whichever is
// first, and reports whether event was set. The critical section is free during the wait, so
// callers must expect shared state to have changed when it returns.
bool SensorQebImpl::waitLinked(platform::Event& event, std::chrono::milliseconds timeout)
{
    // Called with the critical section held once: the receive thread needs it to deliver.
    Released out(*this);
    platform::Event* events[] = {&event, linkDown_.get()};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Slices, so that a receive thread that ended without closing the session (during the
    // start-up) ends the wait too, and so does a limit set by a caller that closes meanwhile.
    for (;;) {
        // Read again for every slice, because limitWaits may shorten it meanwhile. With a time-out
        // of 1000 ms and a limit 300 ms away, the wait ends after about 300 ms. A remainder under
        // 1 ms is cut to 0 and ends it too.
        const std::chrono::steady_clock::time_point limit{std::chrono::steady_clock::duration{waitLimit_.load()}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(std::min(deadline, limit) -
                                                                                std::chrono::steady_clock::now());
        if (left <= 0ms)
            break;
        if (platform::Event::waitForAny(events, std::min<std::chrono::milliseconds>(left, 20ms)) >= 0)
            break;
        if (!receiveThreadRunning()) {
            // Marks the link as down, so that later waits end at once and sendCommandFor logs
            // "Connection Closed" and not a time-out.
            linkDown_->set();
            break;
        }
    }
    // The event itself decides, not what ended the loop: an answer that arrived just as the link
    // closed or the time ran out still counts.
    return event.isSet();
}

// Builds one band for each readable entry of the master's list, so that a slave can work within
// the bands the master has set up. Earlier clones are dropped first, and the pointer arrays are
// rebuilt even when the list is empty or malformed.
void SensorQebImpl::cloneMasterBands()
{
    using L = NsiBandList;
    using E = L::Entry;
    clonedBands_.clear();
    const auto& rec = masterBandList_;
    // Makes sure that the header bytes up to entrySize exist before they are read.
    if (rec.size() > L::entrySize) {
        const size_t offset = rec[L::entriesAt];
        const size_t count = rec[L::entryCount];
        const size_t stride = rec[L::entrySize];
        if (count > 0 && stride < E::minBytes) {
            // A stride of 0 (or one shorter than an entry) cannot be walked.
            QebLog::write(&sensorLog(), QEB_ERROR, 0xF80D0000, L"Malformed master band list, entry size %u",
                          static_cast<unsigned>(stride));
        } else {
            // An entry is read only if its first minBytes lie inside the record. With offset 12,
            // stride 20, a minBytes of, say, 18 and 50 bytes in all, entry 0 ends at 30 and entry
            // 1 at 50, while entry 2 would need 70 and stops the loop, whatever count says.
            for (size_t i = 0; i < count && offset + i * stride + E::minBytes <= rec.size(); ++i) {
                const uint8_t* e = rec.data() + offset + i * stride;
                SensorRadioBand::MasterBand m;
                m.streamId = NsiBytes::getU32(e + E::streamId);
                m.centreKHz = NsiBytes::getU32(e + E::centreKHz);
                m.spanKHz = NsiBytes::getU32(e + E::spanKHz);
                m.updateUs = NsiBytes::getU32(e + E::sweepUs);
                m.points = NsiBytes::getU16(e + E::points);
                m.antenna = e[E::antenna];
                // Keeps the counter at or above the highest stream id in the master's list, so
                // that ids counted on from it do not collide with the master's.
                if (m.streamId > streamIdCounter_)
                    streamIdCounter_ = m.streamId;
                const RadioBand* found = nullptr;
                // The first hardware band that contains the centre frequency is taken, both edges
                // included. The span is not compared, so a master band may reach beyond the
                // hardware band it is matched to.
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
                clonedBands_.push_back(std::make_unique<SensorRadioBand>(this, found ? *found : *defaultBand_, m));
            }
        }
    }
    rebuildBandArrays();
}

// Replaces the hardware bands with those in the sensor's answer. The record size comes from the
// caller: 0 yields no bands instead of an endless loop, and a partial record at the end is
// ignored, so 100 bytes in records of 40 give two bands. The old bands are destroyed here, which
// makes pointers to them invalid.
void SensorQebImpl::setHardwareBands(std::span<const uint8_t> records, size_t recordSize, bool oldNsi)
{
    std::vector<std::unique_ptr<SensorRadioBand>> bands;
    for (size_t at = 0; recordSize != 0 && at + recordSize <= records.size(); at += recordSize)
        bands.push_back(SensorRadioBand::fromRadioInfo(this, records.data() + at, recordSize, oldNsi));
    hardwareBands_ = std::move(bands);
    rebuildBandArrays();
}

// Without a Wi-Fi stream there is nowhere to keep the value, and it is dropped.
void SensorQebImpl::setWifiMonitorByte6(uint8_t value)
{
    if (auto* wifi = streams_.findStream(REQ_WIFI802))
        wifi->context().wifiMonitorByte6 = value;
}

// Rebuilds the null-terminated pointer arrays that getRadioBands hands out. It must run after
// every change to either band list, as the arrays hold plain pointers to bands owned there. A list
// without bands gives an array holding just the null, not a null array.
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

// Can bring the limit forward but never push it back. A wait already running notices the new limit
// at its next slice, within about 20 ms.
void SensorQebImpl::limitWaits(std::chrono::steady_clock::time_point deadline)
{
    waitLimit_ = std::min(waitLimit_.load(), deadline.time_since_epoch().count());
}

// ---- commands ----

bool SensorQebImpl::sendCommand(std::unique_ptr<SensorCommand> command, bool wait)
{
    return sendCommandFor(std::move(command), wait, options_.commandTimeout);
}

// Sends a command and, if asked, waits for its outcome. True means "sent" without waiting, but
// "answered with status 0" with it. The caller must hold the critical section once, as waitLinked
// releases it.
bool SensorQebImpl::sendCommandFor(std::unique_ptr<SensorCommand> command, bool wait,
                                   std::chrono::milliseconds timeout)
{
    command->waiting = wait;
    const uint16_t type = command->type;
    if (!sendRecord(command->bytes(), command->length, true)) {
        // Saved at once, because the calls that build the log message may change errno.
        const int err = errno;
        QebLog::write(&sensorLog(), QEB_ERROR, wait ? 0xD80A0000 : 0x180A0000,
                      L"Send of Sensor %ls Command failed, communication err, %ls",
                      wide(nsiTypeName(type)).c_str(), QebLog::formatSysError(err).c_str());
        return false;
    }
    // Everything needed after the wait is taken from the command now: it moves into pending_ and
    // may be answered and destroyed before the wait returns.
    const std::shared_ptr<QebCmdCond> outcome = command->condition();
    QebCallback* const reportTo = command->owner ? static_cast<QebCallback*>(command->owner) : sessionCallback();
    // Joining the list after the send is early enough: the receive thread needs the critical
    // section, held here, to deliver an answer.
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
    // An answer with an error status counts as failure, although the exchange itself worked.
    return outcome->status() == 0;
}

// Completes the outstanding commands with statusConnectionClosed and without running their
// response handlers. Waiters in sendCommandFor wake up and see that status.
void SensorQebImpl::failPendingCommands()
{
    // Taken off the list first: a handler running now may end the session and come back here.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& command : pending)
        command->condition()->complete(NsiProtocol::statusConnectionClosed);
}

// Matches an answer to the oldest pending command of its type, runs the command's handler if the
// status is 0, and then completes it. Two pending commands of one type are thus answered in the
// order they were sent.
void SensorQebImpl::dispatchResponse(uint16_t type, uint16_t length, const uint8_t* record)
{
    // Clearing the second hex digit turns an answer's type into its command's type: 0x2112 becomes
    // 0x2012.
    const uint16_t key = type & 0xF0FF;
    // A record under 6 bytes has no room for the status at bytes 4 and 5. It is treated as a
    // failure, so that no handler runs on it.
    const uint16_t status = length >= 6 ? NsiBytes::getU16(record + 4) : NsiProtocol::statusConnectionClosed;
    const auto found =
        std::find_if(pending_.begin(), pending_.end(), [key](const auto& c) { return c->type == key; });
    if (found == pending_.end()) {
        // With no matching command pending, 0x2112 is the sensor's own notice that streams have
        // closed. The id 0 tells closeStreams that nobody asked for it.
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
        using A = NsiMonitorBand::Answer;
        // Adding 500 before the division rounds to the nearest unit: 2437600 KHz is logged as
        // CF=2438.
        if (key == NsiMonitorBand::type && length >= A::points + 2) {
            QebLog::write(&sensorLog(), QEB_WARNING, code,
                          L"%ls Error: CF=%u Span=%u Dwell=%u Pts=%u RadioUsage=%u%%, status = %ls",
                          wide(nsiTypeName(type)).c_str(), (NsiBytes::getU32(record + A::centreKHz) + 500) / 1000,
                          (NsiBytes::getU32(record + A::spanKHz) + 500) / 1000,
                          (NsiBytes::getU32(record + A::dwellUs) + 500) / 1000, NsiBytes::getU16(record + A::points),
                          record[A::load], wide(nsiStatusText(status)).c_str());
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
    // Comes after the handler, so that a waiter finds the answer's data in place when it wakes.
    command->condition()->complete(status);
}

void SensorQebImpl::handleResponse(uint16_t type, std::span<const uint8_t> record)
{
    dispatchResponse(type, static_cast<uint16_t>(record.size()), record.data());
}

// The record is already encoded, with its type at byte 2. For a poll or a ping, a new command
// object is put on the pending list just to receive the answer; without it dispatchResponse would
// log the answer as unsolicited.
bool SensorQebImpl::sendKeepAlive(const uint8_t* record, size_t length)
{
    const uint16_t type = NsiBytes::getU16(record + 2);
    if (!sendRecord(record, length, true)) {
        // A keep-alive is a command sent without waiting, and fails as one.
        const int err = errno;
        QebLog::write(&sensorLog(), QEB_ERROR, 0x180A0000, L"Send of Sensor %ls Command failed, communication err, %ls",
                      wide(nsiTypeName(type)).c_str(), QebLog::formatSysError(err).c_str());
        return false;
    }
    // Already sent: only its answer is awaited.
    if (type == NsiProtocol::typePoll)
        pending_.push_back(std::make_unique<SysPollCmd>());
    else if (type == NsiProtocol::typePing)
        pending_.push_back(std::make_unique<SysPingCmd>());
    return true;
}

// A 0x2112 is an ordinary answer while a 0x2012 is pending. With none pending it is the sensor
// closing streams by itself, and that changes the session.
bool SensorQebImpl::isSessionChanging(uint16_t type) const
{
    if (type == 0x2112) // under the critical section, as the list of pending commands
        return std::none_of(pending_.begin(), pending_.end(), [](const auto& c) { return c->type == 0x2012; });
    return SensorQeb::isSessionChanging(type);
}

// Commands are completed before linkDown_ is set, so a waiter that wakes finds its command
// finished and does not take the close for a missing answer.
void SensorQebImpl::onConnectionClosed()
{
    failPendingCommands();
    linkDown_->set();
    if (daemon_) {
        daemon_->end();
        daemon_.reset();
    }
}

// Marks the streams listed in a close record as closed and tells their requests. idNetwork is the
// stream whose close was asked for, or 0 if none was. With idNetwork 7 and the ids 7 and 9, stream
// 7 closes without an event and stream 9 reports an implicit close.
void SensorQebImpl::closeStreams(uint32_t idNetwork, uint16_t length, const uint8_t* record)
{
    if (length < 12)
        return;
    // The ids start at byte 8, four bytes each, so a 16-byte record holds two. They are copied
    // without swapping, because findById and idNetwork use network order as well. An id of 0 is an
    // empty slot.
    for (size_t at = 8; at + 4 <= length; at += 4) {
        uint32_t id;
        std::memcpy(&id, record + at, 4);
        if (id == 0)
            continue;
        if (SensorStreamLink* link = streams_.findById(id)) {
            link->state = SensorStreamLink::CLOSED;
            // Records still queued for the stream are removed, so that its callback gets no data
            // after the close. A link that is not a SensorQebStream just changes state.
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

// The factory in the options comes first. If there is none, or if it returns null, the system's
// own card access is used.
std::unique_ptr<CardAccess> SensorQebImpl::makeCardAccess()
{
    if (options_.cardAccess)
        if (auto card = options_.cardAccess())
            return card;
    return CardAccess::system();
}

// ---- session records ----
bool SensorQebImpl::handleStream(uint16_t type, std::span<const uint8_t> record)
{
    // Records about the session itself are handled here, and the rest go to the streams. A handler
    // returns false after it has raised a fatal condition; stream data, even when it is dropped,
    // returns true.
    switch (type) {
    case NsiProtocol::typeMasterAnnouncement:
        return handleMasterId(record);
    case NsiBandList::type:
        return handleBandList(record);
    case typeTemplateList:
        return handleTemplateList(record);
    case typeChannelMap:
        return handleChannelMapRecord(record);
    default:
        return handleDataStream(type, record);
    }
}

// The first announcement during start-up settles the role. Later ones either end the session, when
// the master has gone or this session has lost the role, or are just logged.
bool SensorQebImpl::handleMasterId(std::span<const uint8_t> record)
{
    using M = NsiMasterAnnouncement;
    // Copies into a zeroed buffer of full length, so that the fields of a shorter record read as 0
    // and not past its end.
    uint8_t r[M::length] = {};
    std::memcpy(r, record.data(), std::min<size_t>(record.size(), sizeof r));
    uint32_t address;
    std::memcpy(&address, r + M::address, 4);
    const uint16_t port = NsiBytes::getU16(r + M::port);
    const uint8_t flags = r[M::flags];
    unsigned a[4];
    // No address, no port and no master flag together mean that the master has left. The log line
    // uses the address from the previous announcement, since this record holds none.
    if (address == 0 && port == 0 && !(flags & M::flagMaster)) {
        ipBytes(masterIdAddress_, a);
        QebLog::write(&sensorLog(), QEB_ERROR, EventCode::masterDisconnected, L"Master (%u.%u.%u.%u) disconnected", a[0],
                      a[1], a[2], a[3]);
        fatalCondition(L"Master disconnected", EventCode::masterDisconnected);
        return false;
    }
    // The old flags are kept to detect a lost role below. The new ones are stored before
    // WAIT_MASTER is set, because runStartupSequence asks isMaster() as soon as that wait ends.
    const uint8_t old = masterFlags_;
    masterFlags_ = flags;
    masterIdAddress_ = address;
    masterIdPort_ = port;
    ipBytes(address, a);
    if (startingUp_ && startupWaits_[WAIT_MASTER] && !startupWaits_[WAIT_MASTER]->isSet()) {
        if (flags & 1)
            QebLog::write(&sensorLog(), QEB_INFO, 0xF0000000, L"Connected as Master");
        else
            QebLog::write(&sensorLog(), QEB_INFO, 0xF0000000, L"Connected as Slave, master=%u.%u.%u.%u", a[0], a[1],
                          a[2], a[3]);
        startupWaits_[WAIT_MASTER]->set();
        return true;
    }
    // Bit 0 going from set to clear means that another client has taken over as master. The
    // session does not carry on as a slave but ends, passing on the new master's address.
    if ((old & 1) && !(flags & 1)) {
        QebLog::write(&sensorLog(), QEB_ERROR, EventCode::kicked, L"Got Kicked as Master, new master=%u.%u.%u.%u", a[0],
                      a[1], a[2], a[3]);
        fatalCondition(L"Got Kicked as Master", EventCode::kicked, address);
        return false;
    }
    if (flags & 1)
        QebLog::write(&sensorLog(), QEB_INFO, EventCode::masterDisconnected,
                      L"Got a Master ID message, we are the new master");
    else
        QebLog::write(&sensorLog(), QEB_INFO, EventCode::masterDisconnected,
                      L"Got a Master ID message, new master=%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
    return true;
}

bool SensorQebImpl::handleBandList(std::span<const uint8_t> record)
{
    // The clones are built once, during start-up. A later list would leave them out of date, so
    // the session ends instead.
    if (!startingUp_) {
        QebLog::write(&sensorLog(), QEB_ERROR, EventCode::monBandChange, L"Got a MonBand change message");
        fatalCondition(L"Got a MonBand change message", EventCode::monBandChange);
        return false;
    }
    // Kept as a copy, because cloneMasterBands parses it later, after this record's handler has
    // returned.
    masterBandList_.assign(record.begin(), record.end());
    if (startupWaits_[WAIT_BAND_LIST])
        startupWaits_[WAIT_BAND_LIST]->set();
    QebLog::write(&sensorLog(), QEB_INFO, 0xF0000000, L"Got Initial MonBand List message");
    return true;
}

bool SensorQebImpl::handleTemplateList(std::span<const uint8_t> record)
{
    if (!startingUp_) {
        QebLog::write(&sensorLog(), QEB_ERROR, EventCode::templateChange, L"Got a Template change message");
        fatalCondition(L"Got a Template change message", EventCode::templateChange);
        return false;
    }
    std::list<uint32_t> ids;
    // The offset is at bytes 4 and 5 and the count at byte 8, hence the minimum of 9. With offset
    // 12, count 3 and a record of 20 bytes, the ids at 12 and 16 are read and the third, which
    // would end at 24, is left out. A shorter record counts as an empty list.
    if (record.size() >= 9) {
        const size_t offset = NsiBytes::getU16(record.data() + 4);
        const size_t count = record[8];
        for (size_t i = 0; i < count && offset + 4 * i + 4 <= record.size(); ++i)
            ids.push_back(NsiBytes::getU32(record.data() + offset + 4 * i));
    }
    templates_.setLoadedTemplateIds(std::move(ids));
    if (startupWaits_[WAIT_TEMPLATES])
        startupWaits_[WAIT_TEMPLATES]->set();
    QebLog::write(&sensorLog(), QEB_INFO, 0xF0000000, L"Got Initial Template List message");
    return true;
}

bool SensorQebImpl::handleChannelMapRecord(std::span<const uint8_t> record)
{
    // A repeated map means that the master has changed its channels, which ends the session as a
    // new band or template list does. An ignored record changes nothing and does not end the
    // start-up wait either.
    const ChannelSet::Record read = channels_.readSensorRecord(record);
    if (read == ChannelSet::Record::Repeated) {
        QebLog::write(&sensorLog(), QEB_ERROR, EventCode::channelMapChange, L"Got a ChannelMap change message");
        fatalCondition(L"Got a ChannelMap change message", EventCode::channelMapChange);
        return false;
    }
    if (read == ChannelSet::Record::Ignored)
        return true;
    // The event exists only during start-up. It is shared with the template list, so either record
    // releases a waiting slave.
    if (startupWaits_[WAIT_TEMPLATES])
        startupWaits_[WAIT_TEMPLATES]->set();
    QebLog::write(&sensorLog(), QEB_INFO, 0xF0000000, L"Got Initial Master Channel Map message");
    return true;
}

// ---- streams ----


QebStream* SensorQebImpl::finishOpen(SensorQebStream* stream)
{
    // Turns the state that open() left behind into the result. On failure the queued records are
    // removed before the stream is destroyed, because they hold plain pointers to it.
    if (stream->state == SensorStreamLink::OPEN) {
        QebLog::write(&sensorLog(), QEB_INFO, 0x10000000, L"Successfully opened %ls", kindName(stream->kind).c_str());
        return stream;
    }
    dropQueuedRecords(stream);
    streams_.destroy(stream);
    return nullptr;
}

SensorMonitoredBand* SensorQebImpl::adoptBand(std::unique_ptr<SensorMonitoredBand> band)
{
    // streams_ owns the band from here on; the returned pointer is just a reference to it.
    return streams_.adopt(std::move(band));
}

QebStream* SensorQebImpl::createBandStream(SensorMonitoredBand* band, QebStreamRequest* request)
{
    if (!request) {
        QebLog::write(&sensorLog(), QEB_WARNING, 0xD8010000, L"MonitoredBand::createStream invoked with NULL request");
        return nullptr;
    }
    Busy busy = this->busy();
    if (!isOpen()) {
        QebLog::write(&sensorLog(), QEB_ERROR, 0xD8060000, L"MonitoredBand::createStream and sensor connection has closed");
        return nullptr;
    }
    const RequestType kind = request->requestType();
    if (kind != REQ_AQ)
        QebLog::write(&sensorLog(), QEB_INFO, 0x10000000, L"Requesting createStream(%ls) in [%u, %u]",
                      kindName(kind).c_str(), band->getLeftBandEdgeKHz() / 1000, band->getRightBandEdgeKHz() / 1000);
    // The stream is put into streams_ before open() is called, so that records and close notices
    // for its id can find it from the start.
    SensorQebStream* stream = nullptr;
    switch (kind) {
    case REQ_HW_FFT:
        stream = streams_.adopt(std::make_unique<SensorHwFftStream>(this, request, nextStreamId(), band));
        break;
    case REQ_PVF:
        stream = streams_.adopt(std::make_unique<SensorPvfStream>(this, request, nextStreamId(), band));
        break;
    case REQ_PVT:
        stream = streams_.adopt(std::make_unique<SensorPvtStream>(this, request, nextStreamId(), band));
        break;
    case REQ_AQ:
        stream = streams_.adopt(std::make_unique<SensorAqStream>(this, request, nextStreamId(), band));
        break;
    default:
        QebLog::write(&sensorLog(), QEB_WARNING, 0xD8010000, L"MonitoredBand::createStream invoked with invalid RequestType");
        return nullptr;
    }
    stream->open();
    QebStream* result = finishOpen(stream);
    wake_.set();
    return result;
}

QebStream* SensorQebImpl::createEventStream(QebStreamRequest* request)
{
    Busy busy = this->busy();
    // Logs the reason and gives the null result. The name matters only for a text that contains
    // %ls.
    auto refuse = [this](int level, uint32_t code, const wchar_t* text, const std::wstring& name = {}) {
        QebLog::write(&sensorLog(), level, code, text, name.c_str());
        return nullptr;
    };
    if (!request)
        return refuse(QEB_WARNING, 0xD8010000, L"createEventStream invoked with NULL request");
    if (!isOpen())
        return refuse(QEB_WARNING, 0xD8060000, L"createEventStream invoked before Qeb::openSensor");
    const RequestType kind = request->requestType();
    if (kind != REQ_INTERFERER && kind != REQ_WIFI802 && kind != REQ_GEIGER && kind != REQ_SNAPSHOT_BUFFER &&
        kind != REQ_FAST_RSS)
        return refuse(QEB_WARNING, 0xD8010000, L"createEventStream invoked with invalid RequestType");
    // A missing channel map is worth a warning but does not prevent the open.
    if (!channels_.map())
        QebLog::write(&sensorLog(), QEB_WARNING, 0xF8100000, L"createEventStream(%ls) invoked and channel map not set",
                      kindName(kind).c_str());
    // The cast is valid only because the kind is tested first.
    const bool wifiGeiger = kind == REQ_GEIGER && static_cast<GeigerRequest*>(request)->byMac;
    // These kinds are looked up without a stream id, so a second one could not be told apart.
    // Ordinary Geiger streams have ids and may exist side by side, but a Wi-Fi Geiger is refused
    // while any Geiger stream exists, since wifiGeigerSignal finds it by kind alone.
    if ((kind != REQ_GEIGER || wifiGeiger) && streams_.findStream(kind))
        return refuse(QEB_WARNING, 0xD8040000, L"createEventStream invoked and %ls already exists", kindName(kind));

    QebStream* result = nullptr;
    if (wifiGeiger) {
        result = openWifiGeiger(request);
        if (result)
            QebLog::write(&sensorLog(), QEB_INFO, 0x10000000, L"Successfully opened %ls", kindName(kind).c_str());
    } else {
        SensorQebStream* stream = nullptr;
        // Interferer and Wi-Fi streams get id 0, because their records carry no id and
        // handleDataStream looks them up with 0. The others take a new id. The default case can
        // only be an ordinary Geiger, as other kinds were refused above.
        switch (kind) {
        case REQ_INTERFERER:
            stream = streams_.adopt(std::make_unique<SensorClassStream>(this, request, 0, nullptr));
            break;
        case REQ_WIFI802:
            stream = streams_.adopt(std::make_unique<SensorPrt1Stream>(this, request, 0, nullptr));
            break;
        case REQ_SNAPSHOT_BUFFER:
            stream = streams_.adopt(std::make_unique<SensorSbStream>(this, request, nextStreamId(), nullptr));
            break;
        case REQ_FAST_RSS:
            stream = streams_.adopt(std::make_unique<SensorFastRssStream>(this, request, nextStreamId(), nullptr));
            break;
        default:
            stream = streams_.adopt(std::make_unique<SensorGeigerStream>(this, request, nextStreamId(), nullptr));
            break;
        }
        stream->open();
        result = finishOpen(stream);
    }
    wake_.set();
    return result;
}

// A Wi-Fi Geiger has no data records of its own from the sensor; its samples come through
// wifiGeigerSignal. It therefore needs an open Wi-Fi stream that does not already serve another
// Geiger, and the master role.
QebStream* SensorQebImpl::openWifiGeiger(QebStreamRequest* request)
{
    auto& geigerRequest = *static_cast<GeigerRequest*>(request);
    if (!isMaster() || nicType_ == 0xFFFF)
        return nullptr;
    auto* wifi = dynamic_cast<SensorPrt1Stream*>(streams_.findStream(REQ_WIFI802));
    if (!wifi || wifi->state != SensorStreamLink::OPEN || wifi->servesWifiGeiger()) {
        QebLog::write(&sensorLog(), QEB_WARNING, 0xD8010000, L"Must open %ls before requesting Wifi %ls",
                      kindName(REQ_WIFI802).c_str(), kindName(REQ_GEIGER).c_str());
        return nullptr;
    }
    std::optional<ChannelMapEntry> channel;
    // Unless nicType_ is 1, the command needs the channel of the target. It is the first map entry
    // whose centre in whole MHz equals targetIdHigh: 2437000 KHz / 1000 matches 2437.
    if (nicType_ != 1) {
        const uint16_t mhz = geigerRequest.targetIdHigh;
        if (mhz == 0 || !channels_.map())
            return nullptr;
        for (const auto& e : channels_.map()->entries)
            if (e.centerKHz / 1000 == mhz) {
                channel = e;
                break;
            }
        if (!channel)
            return nullptr;
    }
    // The command takes its settings from the Wi-Fi stream's own request, so both values are set
    // to 1 for this one command. They are put back whether or not it succeeds, and the request's
    // owner keeps the original settings.
    auto* wifiRequest = static_cast<Wifi802Request*>(wifi->streamRequest());
    const uint16_t v1 = wifiRequest->monitorValue1;
    const uint16_t v2 = wifiRequest->monitorValue2;
    wifiRequest->monitorValue1 = 1;
    wifiRequest->monitorValue2 = 1;
    const bool ok =
        sendCommand(std::make_unique<PrtMntrCmd>(*this, request, wifiRequest, channel ? &*channel : nullptr), true);
    wifiRequest->monitorValue1 = v1;
    wifiRequest->monitorValue2 = v2;
    if (!ok)
        return nullptr;
    // The stream is created only after the sensor has accepted the command, so a refusal leaves
    // nothing to undo. The Wi-Fi stream learns the target last, when wifiGeigerSignal can already
    // find the Geiger stream.
    auto* geiger = streams_.adopt(std::make_unique<SensorGeigerStream>(this, request, 0, nullptr));
    geiger->open();
    wifi->setWifiGeiger(geigerRequest.targetMac, geigerRequest.targetIdHigh);
    return geiger;
}

// ---- the registry ----

int SensorQebImpl::streamState(QebStream* stream)
{
    return streams_.streamState(stream);
}

void SensorQebImpl::attachEventToStream(SensorQebEvent& event)
{
    SensorStreamLink* link = streams_.findByRequest(event.target);
    if (!link)
        return;
    // A close event refers to the stream but leaves registration null, because
    // SensorQebEvent::deliver drops events whose registration has closed and this one must still
    // arrive. Other events do depend on the registration and lapse with it.
    if (event.code == EventCode::streamClosed || event.code == EventCode::streamImplicitClose)
        event.stream = dynamic_cast<SensorQebStream*>(link);
    else
        event.registration = link;
}

bool SensorQebImpl::registrationClosed(const void* registration)
{
    // On the callback thread: give up rather than block a thread that holds the lock and ends us.
    Section section = sectionWhile([this] { return callbackThreadRunning(); });
    if (!section)
        return true;
    // The pointer is looked up before it is used, since the stream may have been destroyed while
    // the event was queued. A registration that is gone counts as closed.
    if (!streams_.contains(registration))
        return true;
    return static_cast<const SensorStreamLink*>(registration)->state == SensorStreamLink::CLOSED;
}

// ---- records ----

bool SensorQebImpl::handleDataStream(uint16_t type, std::span<const uint8_t> record)
{
    // Finds the stream a record belongs to, lets it parse the record and queues the result for its
    // callback. A record that cannot be placed or parsed is dropped and the session goes on, so
    // every path returns true.
    RequestType kind;
    bool sessionWide = false; // the record carries no stream id
    switch (type) {
    case NsiHwFft::Record::type: kind = REQ_HW_FFT; break;
    case NsiAirQuality::Record::type: kind = REQ_AQ; break;
    case 0x2219: kind = REQ_INTERFERER; sessionWide = true; break;
    case 0x221B: kind = REQ_WIFI802; sessionWide = true; break;
    case 0x221C: kind = REQ_GEIGER; break;
    case 0x221E: kind = REQ_INTERFERER; sessionWide = true; break;
    case 0x221F: kind = REQ_SNAPSHOT_BUFFER; break;
    case NsiPvTrace::pvfType: kind = REQ_PVF; break;
    case NsiPvTrace::pvtType: kind = REQ_PVT; break;
    case 0x2226: kind = REQ_FAST_RSS; break;
    case NsiWifiRecords::Bss::type:
    case NsiWifiRecords::Station::type:
    case NsiWifiRecords::Channels::type: kind = REQ_WIFI802; sessionWide = true; break;
    default:
        QebLog::write(&sensorLog(), QEB_WARNING, 0x18070000, L"Unhandled %ls Stream message", typeName(type).c_str());
        return true;
    }
    uint32_t id = 0;
    if (!sessionWide) {
        // The stream id takes bytes 4 to 7. It is copied in network order, as closeStreams does.
        if (record.size() < 8) {
            // Too short to name its stream.
            QebLog::write(&sensorLog(), QEB_WARNING, 0x180C0000, L"Dropped Corrupted %ls Stream message",
                          typeName(type).c_str());
            return true;
        }
        std::memcpy(&id, record.data() + 4, 4);
    }
    SensorQebStream* stream = streams_.findStream(kind, id);
    if (!stream) {
        QebLog::write(&sensorLog(), QEB_WARNING, 0x18070000, L"Unhandled %ls Stream message", typeName(type).c_str());
        return true;
    }
    // Records may still arrive while a stream is closing. That is normal, so they are dropped
    // without a warning.
    if (stream->state == SensorStreamLink::CLOSING || stream->state == SensorStreamLink::CLOSED)
        return true;
    std::shared_ptr<StreamMsg> out;
    StreamRecordParser::ExtraRecords extras{};
    const auto result = stream->parseRecord(type, record, out, extras);
    if (!out) {
        // A station record that yields nothing is dropped without a word, whatever the reason.
        if (result != StreamRecordParser::Result::DroppedSilently && type != 0x4203)
            QebLog::write(&sensorLog(), QEB_WARNING, 0x180C0000, L"Dropped Corrupted %ls Stream message",
                          typeName(type).c_str());
        return true;
    }
    // The queue entry holds plain pointers to the request and the stream. This is why
    // dropQueuedRecords must run before a stream is destroyed.
    queueStreamRecord({stream->streamRequest(), stream, std::move(out), kind});
    // Of the record types handled here, only 0x221E passes on extra records. They are queued after
    // the main one, in their order in the array, with empty slots skipped.
    if (type == 0x221E)
        for (auto& extra : extras)
            if (extra)
                queueStreamRecord({stream->streamRequest(), stream, std::move(extra), kind});
    return true;
}

// Wraps a signal level in a Geiger record with a single sample: level -60 gives one sample with
// level1 = -60.0. A level of 0 means no reading and queues nothing. The loss is reported
// separately, so one call can deliver a last sample and then the loss.
void SensorQebImpl::wifiGeigerSignal(const uint8_t* mac, int level, bool lost)
{
    SensorQebStream* geiger = streams_.findStream(REQ_GEIGER);
    if (!geiger || (geiger->state != SensorStreamLink::NEW && geiger->state != SensorStreamLink::OPEN))
        return;
    if (level != 0) {
        auto record = std::make_shared<GeigerEventData>();
        record->targetId = 0;
        std::memcpy(record->targetMac, mac, sizeof record->targetMac);
        record->count = 1;
        record->samples = std::shared_ptr<GeigerEventData::Sample[]>(new GeigerEventData::Sample[1]);
        record->samples[0].index = 0;
        record->samples[0].level1 = static_cast<float>(level);
        record->samples[0].level2 = 0.0f;
        queueStreamRecord({geiger->streamRequest(), geiger, std::move(record), REQ_GEIGER});
    }
    if (lost)
        postQebEvent(geiger->streamRequest(), QEB_WARNING, EventCode::streamClosed,
                     L"Lost wifi geiger signal (AP down)");
}

void SensorQebImpl::wifiCardCheck()
{
    // On the callback thread: give up when the session ends meanwhile.
    Section section = sectionWhile([this] { return callbackThreadRunning(); });
    if (!section || !isOpen())
        return;
    // The query is waited for, so the second count reflects its answer. The stream is looked up
    // only after that wait, because the critical section is free during it and streams may have
    // come or gone.
    const uint32_t before = wifiNics_->nicCount;
    sendCommand(std::make_unique<PrtQueryCmd>(), true);
    const uint32_t now = wifiNics_->nicCount;
    SensorQebStream* wifi = streams_.findStream(REQ_WIFI802);
    if (before != 0 && now == 0) {
        if (wifi && wifi->state != SensorStreamLink::CLOSING) {
            // The earlier state is saved because it decides on the event: a stream that was
            // already closed is not reported twice. One that is closing is left to the call that
            // is closing it.
            const uint32_t was = wifi->state;
            wifi->state = SensorStreamLink::CLOSED;
            dropQueuedRecords(wifi);
            if (was == SensorStreamLink::NEW || was == SensorStreamLink::OPEN)
                postQebEvent(wifi->streamRequest(), QEB_WARNING, EventCode::streamClosed, L"Unexpected close of %ls",
                             kindName(REQ_WIFI802).c_str());
        }
        postQebEvent(sessionCallback(), QEB_WARNING, EventCode::noWifiNics, L"No Wifi NICs available");
    } else if (before == 0 && now != 0) {
        // A stream closed when the last NIC went is not revived. The monitor command goes only to
        // a stream that is open now.
        if (wifi && wifi->state == SensorStreamLink::OPEN)
            sendCommand(std::make_unique<PrtMntrCmd>(*this, wifi->streamRequest(),
                                       static_cast<const Wifi802Request*>(wifi->streamRequest()), nullptr),
                        false);
        postQebEvent(sessionCallback(), QEB_WARNING, EventCode::wifiNicAvailable, L"Wifi NIC now available");
    } else if (before != now) {
        QebLog::write(&sensorLog(), QEB_INFO, 0, L"Number of Wifi NICs now %u", now);
    }
}

ClassifierSet::SendClassLoad SensorQebImpl::classLoadSender(QebBaseRequest* owner)
{
    // The returned function keeps this session and the owner as plain pointers, so both must
    // outlive it. It gives the template's id only if the command succeeded and its answer
    // confirmed the load; otherwise it gives nothing.
    return [this, owner](SensorClassifier& tmpl, bool unload) -> std::optional<uint32_t> {
        const uint32_t id = tmpl.templateId;
        auto command = std::make_unique<ClassLoadCmd>(owner, tmpl.loadRecordBytes(), id, unload);
        const auto loaded = command->answer();
        if (!sendCommand(std::move(command), true) || !*loaded)
            return std::nullopt;
        return id;
    };
}


// ---- channel map ----

ChannelSet::Scope SensorQebImpl::channelScope() const
{
    // Built afresh for each use, since the bands and the role can change: a master works with the
    // hardware bands, a slave with the clones of the master's bands.
    return {isMaster() ? hardwareBands_ : clonedBands_, streams_.bands()};
}

int SensorQebImpl::compareChannelEntries(const ChannelMapEntry& a, const ChannelMapEntry& b)
{
    return ChannelSet::compare(a, b);
}

bool SensorQebImpl::isChannelInBand(const ChannelMapEntry& entry, const SensorMonitoredBand* band)
{
    return ChannelSet::isInBand(entry, band, channelScope());
}

std::unique_ptr<ChannelMap> SensorQebImpl::filterChannelMap(const SensorMonitoredBand* band, bool wifiOnly)
{
    return channels_.filter(band, wifiOnly, nsiVersion(), channelScope());
}

uint32_t SensorQebImpl::radioBandRightEdge(uint32_t frequencyKHz)
{
    return ChannelSet::radioBandRightEdge(frequencyKHz, channelScope());
}

// The map is both input and output. When the session is closed or the map is refused, its entries
// are cleared; on success they are replaced by the entries as stored, so the caller sees what is
// really in use.
void SensorQebImpl::setChannelMap(ChannelMap* map)
{
    Busy busy = this->busy();
    if (!isOpen() || !map) {
        busy.unlock();
        if (map)
            map->entries.clear();
        return;
    }
    if (!channels_.setMap(*map, channelScope())) {
        busy.unlock();
        map->entries.clear();
        return;
    }
    // A slave cannot set the sensor's channels, so it matches its map to theirs. A master sends
    // its own groups, but only to sensors from version 0x01020000 on.
    if (!isMaster())
        syncSlaveChannels();
    else if (nsiVersion() >= 0x01020000)
        sendChannelGroups();
    map->entries = channels_.map()->entries;
}

void SensorQebImpl::syncSlaveChannels()
{
    const uint32_t v = nsiVersion();
    // Only versions from 0x01010000 up to, but not including, 0x01020000 are asked for their
    // channel list: 0x01010005 is, 0x01020000 is not. The old channels are cleared first, so that
    // a failed command leaves none behind. The matching below runs for every version.
    if (v >= 0x01010000 && v < 0x01020000) {
        channels_.clearSensorChannels();
        const auto ids = templates_.loadedTemplateIds();
        const uint32_t templateId = ids.empty() ? 0 : ids.front();
        auto command = std::make_unique<GetChannelListCmd>(templateId);
        const auto answer = command->answer();
        if (sendCommand(std::move(command), true))
            channels_.setSensorPairs(*answer);
    }
    channels_.matchSensorChannels();
}

void SensorQebImpl::sendChannelGroups()
{
    const ChannelSet::Groups groups = channels_.groups(nsiVersion(), channelScope());
    // Channels that do not fit are left out with a warning; the groups that do fit are still sent.
    if (groups.truncated)
        QebLog::write(&sensorLog(), QEB_WARNING, 0xD8030000, L"Too many channel groups - some channels excluded");
    sendCommand(std::make_unique<SetChannelsCmd>(groups.header, groups.count, groups.bytes), true);
}

// ---- daemon ----

void SensorQebImpl::killDaemon()
{
    Section section = this->section();
    if (callbackThreadRunning() && daemon_ && daemon_->running()) {
        daemon_->end();
        daemon_.reset();
        QebLog::write(&sensorLog(), QEB_INFO, 0, L"killed sensorProcess");
    }
}

bool SensorQebImpl::startedDaemon() const { return daemon_ && daemon_->running(); }

int SensorQebImpl::daemonPid() const { return daemon_ ? daemon_->pid() : 0; }

// ---- session operations ----

RadioBand** SensorQebImpl::getRadioBands(bool masterBands)
{
    if (!isOpen())
        return nullptr;
    Busy busy = this->busy();
    // The result points into this session's arrays and is valid until the next rebuildBandArrays.
    // Only a slave that asks for the master's bands gets the clones.
    return (!isMaster() && masterBands) ? clonedArray_.data() : hardwareArray_.data();
}

Qeb::ClassifierMap SensorQebImpl::getClassifierMap()
{
    if (!callbackThreadRunning())
        return {};
    Section section = this->section();
    return templates_.map();
}

bool SensorQebImpl::isTemplateLoaded(uint32_t templateId)
{
    Busy busy = this->busy();
    return templates_.isTemplateLoaded(templateId, isOpen());
}

std::vector<uint32_t> SensorQebImpl::getLoadedTemplateIds()
{
    Section section = this->section();
    const std::list<uint32_t> ids = templates_.loadedTemplateIds();
    return {ids.begin(), ids.end()};
}

std::shared_ptr<WifiNICs> SensorQebImpl::getWifiNICs()
{
    if (!callbackThreadRunning())
        return {};
    Busy busy = this->busy();
    // Returns a copy, so later answers from the sensor do not change what the caller holds.
    return std::make_shared<WifiNICs>(*wifiNics_);
}

std::shared_ptr<NsiClient[]> SensorQebImpl::getClients(int* count)
{
    // Stays 0, with an empty list, if the session is closed, the sensor is below versionSlaves or
    // the command fails.
    int n = 0;
    std::shared_ptr<NsiClient[]> list;
    if (Busy busy = this->busy(); isOpen() && nsiVersion() >= NsiProtocol::versionSlaves) {
        auto command = std::make_unique<GetClientsCmd>();
        const auto answer = command->answer();
        if (sendCommand(std::move(command), true)) {
            n = answer->count;
            list = answer->clients;
        }
    }
    if (count)
        *count = n;
    return list;
}

bool SensorQebImpl::kickClient(const char* address, uint16_t port, uint8_t value)
{
    uint32_t addr = 0;
    if (address) {
        // Reads at most 16 characters, so an unterminated buffer is not overrun. A null address is
        // sent as 0.
        const std::string text(address, strnlen(address, 16));
        in_addr parsed{};
        if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) {
            QebLog::write(&sensorLog(), QEB_ERROR, 0, L"kickClient invoked with invalid IPAddrStr argument");
            return false;
        }
        addr = parsed.s_addr;
    }
    Busy busy = this->busy();
    if (!isOpen() || nsiVersion() < NsiProtocol::versionSlaves)
        return false;
    const bool result = sendCommand(std::make_unique<KickCmd>(addr, port, value), true);
    // The client list is requested whether or not the kick worked, and the return value is that of
    // the kick alone.
    sendCommand(std::make_unique<GetClientsCmd>(), true);
    return result;
}

bool SensorQebImpl::setDebug(uint32_t flags)
{
    Busy busy = this->busy();
    const bool ok = isOpen() && sendCommand(std::make_unique<PltDebugCmd>(flags), true);
    // The status follows only after the sensor has accepted the flags, so it does not show a
    // setting that was refused.
    if (ok)
        status_->debugFlags = flags;
    return ok;
}

bool SensorQebImpl::refreshSensorStatus()
{
    Busy busy = this->busy();
    return isOpen() && sendCommand(std::make_unique<PltInfoCmd>(), true);
}

bool SensorQebImpl::restartSensor(uint32_t value)
{
    Busy busy = this->busy();
    return isOpen() && sendCommand(std::make_unique<PltRestartCmd>(value), true);
}

bool SensorQebImpl::setAntenna(AntennaSelect antenna)
{
    Busy busy = this->busy();
    bool result = false;
    if (isOpen() && !hardwareBands_.empty()) {
        // The first hardware band decides for the whole sensor whether the antenna is supported.
        // Without bands the call fails without a log entry.
        SensorRadioBand& first = *hardwareBands_.front();
        if (first.supportsAntenna(antenna) && nsiVersion() > NsiProtocol::versionMin) {
            if (sendCommand(std::make_unique<SetSmcAntCmd>(nullptr, 0, static_cast<uint8_t>(antenna)), true)) {
                defaultAntenna_ = antenna;
                const auto now = std::chrono::steady_clock::now();
                // The test runs at most once in 5 seconds: after one at second 0, switching to
                // external at second 3 sends none, and at second 5 it does. It is sent without
                // waiting, so it neither delays the call nor changes its result.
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
    return result;
}

} // namespace qeb
