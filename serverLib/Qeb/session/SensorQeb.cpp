/*
 * Runs one client session with a sensor over TCP. openSession() connects, shakes hands, starts the
 * receive thread and runs the startup sequence. The receive thread sends keep-alives, cuts the
 * byte stream into records, checks signatures and dispatches; the callback thread hands queued
 * events and stream records to client code with the critical section released. That section guards
 * the state both threads share with callers. A fault is noted and closes the connection at once,
 * but is reported only after the receive loop has ended. Closing merely sets flags and wakes the
 * threads; joining them is a separate, later step.
 */
#include "serverLib/Qeb/session/SensorQeb.h"

#include "common/NsiBandList.h"
#include "common/NsiChannelList.h"
#include "common/TextCodec.h"
#include "platform/sync/ThreadName.h"
#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/wire/NsiNames.h"
#include "serverLib/Qeb/wire/NsiSocket.h"
#include "serverLib/Qeb/QebCallback.h"
#include "serverLib/Qeb/session/QebReaper.h"
#include "serverLib/Qeb/QebStreamRequest.h"
#include "serverLib/Qeb/session/SensorQebEvent.h"
#include "serverLib/Qeb/SensorStatus.h"
#include "serverLib/Qeb/records/StreamMsg.h"
#include "serverLib/Qeb/records/Wifi802EventData.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace qeb {

using namespace std::chrono_literals;

namespace {

// In seconds, like the clock's nowSeconds(). It also caps the keep-alive interval that
// silenceLimit() works with.
constexpr int64_t pollInterval = 60;
// Keep-alive intervals without a byte from the sensor before the session gives it up.
constexpr int64_t silentKeepAlives = 5;
// Host byte order, whereas address_ is in network order, so address_ goes through ntohl() before a
// comparison.
constexpr uint32_t localhost = 0x7F000001;
// Records held for a signature that never comes must not grow without end.
constexpr size_t maxHeldBytes = 1 << 20;

std::wstring wide(const std::string& s) { return common::TextCodec::fromUtf8(s); }

std::wstring dotted(uint32_t addressNetworkOrder)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&addressNetworkOrder);
    wchar_t buf[16];
    std::swprintf(buf, 16, L"%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return buf;
}

} // namespace

SensorQeb::SensorQeb(QebCallback* callback, std::wstring logsFolder, std::shared_ptr<QebClock> clock,
                     const std::string& configPath)
    : callback_(callback), logsFolder_(std::move(logsFolder)), clock_(clock ? std::move(clock) : QebClock::system()),
      status_(std::make_shared<SensorStatus>()), sharedKey_(NsiSigning::builtInDefaultKey())
{
    if (!configPath.empty())
        readConfigFile(configPath);
    // Must be true before the thread starts, because callbackThread() leaves its loop as soon as
    // it reads false. Starting the thread last also means that the configuration has been read by
    // then.
    callbackRunning_ = true;
    cbThread_ = std::thread([this] { callbackThread(); });
}

SensorQeb::~SensorQeb()
{
    // Normally shutdown() has closed and joined everything already.
    if (socketOpen_ || callbackRunning_) {
        Section section = this->section();
        closeConnection();
    }
    if (!isReceiveThread() && !isCallbackThread())
        joinThreads();
}

// Closes under the critical section, then joins and deletes with the section released. The pointer
// is dead for the caller after this returns, even where the deletion itself is left to the reaper.
// A null session is ignored.
void SensorQeb::shutdown(SensorQeb* session)
{
    if (!session)
        return;
    QebLog::write(nullptr, QEB_INFO, 0, L"shutdownQeb");
    {
        Section section = session->section();
        session->closeConnection();
    }
    if (session->isReceiveThread() || session->isCallbackThread()) {
        // This thread cannot join itself: another thread finishes the work after it returns.
        QebReaper::instance().hand([session] {
            session->joinThreads();
            delete session;
        });
        return;
    }
    session->joinThreads();
    delete session;
}

// With a ping interval of 6 seconds the limit is 5 * 6 = 30 seconds. With 300 it is 5 * 60 = 300,
// because the poll record goes out every 60 seconds regardless of the ping interval.
int64_t SensorQeb::silenceLimit() const
{
    return silentKeepAlives * std::min<int64_t>(pingInterval_, pollInterval);
}

bool SensorQeb::isReceiveThread() const { return rxThread_.get_id() == std::this_thread::get_id(); }

bool SensorQeb::isCallbackThread() const { return cbThread_.get_id() == std::this_thread::get_id(); }

// Must precede openSession(), which rejects a zero address. The address is in network byte order.
// The name is cut to 16 characters before it reaches the log, so the log file names carry the
// short form.
void SensorQeb::setTarget(uint32_t address, uint16_t port, std::wstring_view sensorName, const NsiSigning::Mac& mac)
{
    address_ = address;
    port_ = port;
    sensorName_ = std::wstring(sensorName.substr(0, 16));
    mac_ = mac;
    log_.setTarget(logsFolder_, sensorName_);
}

// An empty text keeps the key already in place, which is the built-in default after construction.
void SensorQeb::setKeyText(std::wstring_view keyText)
{
    if (!keyText.empty())
        sharedKey_ = NsiSigning::keyFromText(keyText);
}

// The zero fill removes the tail of a longer earlier name. Cutting at 32 characters does not bound
// the bytes by itself, since a character outside the basic plane takes four bytes in UTF-16, so
// the copy is limited to the field as well.
void SensorQeb::setClientName(std::wstring_view name)
{
    clientName_.fill(0);
    const std::string utf16 = common::TextCodec::toUtf16le(name.substr(0, 32));
    std::memcpy(clientName_.data(), utf16.data(), std::min(utf16.size(), clientName_.size()));
}

void SensorQeb::logError(uint32_t code, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    QebLog::writeV(&log_, QEB_ERROR, code, format, args);
    va_end(args);
}

// Can be called with the critical section held, as openSession() does: the receive loop takes the
// section through sectionUnless(rxStop_), and the flag is set here before the join. The socket
// shutdown ends a poll in progress. The descriptor is closed only after the join, so the thread
// never polls a number that has been reused.
void SensorQeb::reapReceiveThread()
{
    rxStop_ = true;
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
    if (rxThread_.joinable())
        rxThread_.join();
    NsiSocket::closeFd(fd_);
    socketOpen_ = false;
}

// Ends both threads and may not run on either of them. Setting wake_ spares the callback thread
// the rest of its 500 ms wait.
void SensorQeb::joinThreads()
{
    reapReceiveThread();
    callbackRunning_ = false;
    cbStop_ = true;
    wake_.set();
    if (cbThread_.joinable())
        cbThread_.join();
}

void SensorQeb::logLinkStatistics(const SensorStatus& status)
{
    QebLog::logLinkStatistics(&log_, &bytesReceived_, &status, clock_->nowSeconds());
}

// Returns the bare value 1, not OPEN_OK, when the socket is connected; openSession() takes that as
// the sign to go on with connectNSI().
OpenStatus SensorQeb::connectSocket()
{
    // A remote sensor needs either signing or a MAC that is not all zero. The local host needs
    // neither, but an address of 0 is always refused.
    const bool nullMac = std::all_of(mac_.begin(), mac_.end(), [](uint8_t b) { return b == 0; });
    if (address_ == 0 || (ntohl(address_) != localhost && !signs_ && nullMac)) {
        logError(0xF8020000, L"Bad Sensor IP/MAC address");
        return OPEN_CONNECT_FAILED;
    }
    // A failed earlier attempt may have left its receive thread and socket behind.
    reapReceiveThread();
    // Cleared only after the old thread is joined, or that thread could miss its stop request. The
    // framer and held records are emptied so that leftovers of the previous connection are not
    // parsed as part of the new one.
    rxStop_ = false;
    framer_.clear();
    held_.clear();
    heldBytes_ = 0;
    bool socketMade = false;
    const int fd = NsiSocket::connectTcp(address_, port_, 10000ms, &socketMade);
    if (fd < 0) {
        // Saved at once, because later library calls may change errno.
        const int err = errno;
        if (!socketMade)
            logError(0xF8030000, L"Failure to create socket handle, %ls", QebLog::formatSysError(err).c_str());
        else
            logError(0xF8030000, L"Sensor Connect failure, %ls", QebLog::formatSysError(err).c_str());
        return OPEN_CONNECT_FAILED;
    }
    fd_ = fd;
    socketOpen_ = true;
    return static_cast<OpenStatus>(1);
}

// Sends the preamble and connect command in one buffer, validates the answer step by step, and
// returns a distinct status for each kind of failure. The order matters: the signing chains must
// be ready before the receive thread starts, and that thread must run before the startup sequence,
// whose answers it reads.
OpenStatus SensorQeb::connectNSI()
{
    uint8_t out[8 + NsiProtocol::connCmdLength] = {};
    std::memcpy(out, NsiProtocol::preamble.data(), 8);
    uint8_t* cmd = out + 8;
    const NsiSigning::Nonce clientNonce = signs_ ? NsiSigning::makeClientNonce() : NsiSigning::Nonce{};
    NsiBytes::putU16(cmd, NsiProtocol::connCmdLength);
    NsiBytes::putU16(cmd + 2, NsiProtocol::typeConnCmd);
    NsiBytes::putU32(cmd + 4, NsiProtocol::versionMin);
    NsiBytes::putU32(cmd + 8, NsiProtocol::versionMax);
    NsiBytes::putU16(cmd + 12, debugFlags ? 310 : 10);
    cmd[14] = signs_ ? 1 : 0;
    cmd[15] = 0xC0;
    NsiBytes::putU32(cmd + 16, 0);
    std::memcpy(cmd + 20, clientNonce.data(), clientNonce.size());
    std::memcpy(cmd + 36, clientName_.data(), clientName_.size());
    // Must be set before startReceiver(), since the receive loop builds its schedule from it. The
    // flag that picks it also picks the value at offset 12: 6 goes with 10, and 300 with 310.
    pingInterval_ = debugFlags ? 300 : 6;

    if (NsiSocket::sendAll(fd_, out, sizeof out) != sizeof out) {
        const int err = errno;
        logError(0xF8040000, L"Send of CONNCMD failed (%d), %ls", err, QebLog::formatSysError(err).c_str());
        return OPEN_SEND_FAILED;
    }

    // The answer may come in several segments: read until it is complete, plainly wrong, or
    // the time is up.
    uint8_t rsp[8 + NsiProtocol::connRspLength] = {};
    // Cleared so that an empty result without a system error is not logged with a stale number.
    errno = 0;
    const size_t got = NsiSocket::receiveUntil(
        fd_, rsp, sizeof rsp, localDaemon_ ? 5000ms : 30000ms, [](const uint8_t* b, size_t n) {
            // Compares only what has arrived: with 3 bytes received, 3 are checked against the
            // preamble and reading goes on. Length and type are judged once 12 bytes are there. A
            // mismatch ends the wait early instead of using up the time limit.
            const size_t check = std::min<size_t>(n, 8);
            if (std::memcmp(b, NsiProtocol::preamble.data(), check) != 0)
                return true;
            return n >= 12 && (NsiBytes::getU16(b + 8) != NsiProtocol::connRspLength ||
                               NsiBytes::getU16(b + 10) != NsiProtocol::typeConnRsp);
        });
    if (got == 0) {
        const int err = errno;
        logError(0xF8050000, L"Recv of CONNRSP failed (%d), %ls", err, QebLog::formatSysError(err).c_str());
        return OPEN_NO_CONNRSP;
    }
    const uint8_t* r = rsp + 8;
    const bool goodMagic = got >= 8 && std::memcmp(rsp, NsiProtocol::preamble.data(), 8) == 0;
    // Fields that did not arrive count as 0, so a short answer fails the test below and its log
    // line does not depend on absent bytes.
    const uint16_t length = got >= 10 ? NsiBytes::getU16(r) : 0;
    const uint16_t type = got >= 12 ? NsiBytes::getU16(r + 2) : 0;
    if (got != sizeof rsp || !goodMagic || length != NsiProtocol::connRspLength || type != NsiProtocol::typeConnRsp) {
        logError(0xF8060000, L"Malformed/incomplete/errored (%ls) CONNRSP (%d/%d) magic=%ls",
                 wide(nsiTypeName(type)).c_str(), static_cast<int>(got), static_cast<int>(length),
                 goodMagic ? L"good" : L"bad");
        return OPEN_MALFORMED_CONNRSP;
    }
    const uint16_t status = NsiBytes::getU16(r + 4);
    if (status != 0) {
        logError(0xF8070000, L"CONNRSP error = %ls", wide(nsiStatusText(status)).c_str());
        // The session limit has its own result, so the caller can tell a busy sensor from other
        // refusals.
        return status == NsiProtocol::statusSessionLimit ? OPEN_SESSION_LIMIT : OPEN_CONNRSP_ERROR;
    }
    nsiVersion_ = NsiBytes::getU32(r + 8);
    status_->nsiVersion = nsiVersion_;
    if (nsiVersion_ < NsiProtocol::versionMin || nsiVersion_ > NsiProtocol::versionMax) {
        logError(0xF8080000, L"Bad Sensor NSI version(0x%08x)", nsiVersion_);
        return OPEN_BAD_VERSION;
    }

    if (signs_) {
        const OpenStatus signedStatus = signHandshake({cmd, NsiProtocol::connCmdLength}, r, clientNonce);
        if (signedStatus != OPEN_OK)
            return signedStatus;
    }
    if (!startReceiver())
        return OPEN_NO_RX_THREAD;
    return runStartupSequence();
}

// Proves both sides hold the shared key. Two keys are derived from it, the MAC and both nonces;
// the sensor's signature at offset 28 must match the one computed over our command, without
// preamble, and its nonce. Our reply then signs the sensor's answer and our nonce. Each of the two
// signatures also starts the chain for later records in its direction, which is why the outbound
// chain starts only after the reply was sent.
OpenStatus SensorQeb::signHandshake(std::span<const uint8_t> connCmd, const uint8_t* r,
                                    const NsiSigning::Nonce& clientNonce)
{
    NsiSigning::Nonce serverNonce{};
    std::memcpy(serverNonce.data(), r + 12, serverNonce.size());
    NsiSigning::Digest kcs{}, ksc{};
    NsiSigning::deriveKeys(sharedKey_, mac_, clientNonce, serverNonce, kcs, ksc);
    signing_.keyChains(kcs, ksc);
    const NsiSigning::Signature sig1 = NsiSigning::expectedSig1(ksc, connCmd, serverNonce);
    if (std::memcmp(sig1.data(), r + 28, sig1.size()) != 0) {
        logError(0xF8090000, L"Bad SIG1 Signature received from sensor");
        return OPEN_BAD_SIGNATURE;
    }
    signing_.startInbound(sig1);
    const NsiSigning::Signature c3 =
        NsiSigning::conn3Digest(kcs, {r, NsiProtocol::connRspLength}, clientNonce);
    uint8_t conn3[NsiProtocol::conn3Length];
    NsiBytes::putU16(conn3, NsiProtocol::conn3Length);
    NsiBytes::putU16(conn3 + 2, NsiProtocol::typeConn3);
    std::memcpy(conn3 + 4, c3.data(), c3.size());
    if (NsiSocket::sendAll(fd_, conn3, sizeof conn3) != sizeof conn3) {
        const int err = errno;
        logError(0xF8040000, L"Send of CONN3 failed (%d), %ls", err, QebLog::formatSysError(err).c_str());
        return OPEN_SEND_FAILED;
    }
    signing_.startOutbound(c3);
    return OPEN_OK;
}

bool SensorQeb::startReceiver()
{
    try {
        // The keep-alive schedule starts at the end of the handshake, not whenever the thread runs.
        const int64_t start = clock_->nowSeconds();
        // Set before the thread exists. Set afterwards, it could overwrite the false that a
        // quickly ending thread stores on its way out.
        rxRunning_ = true;
        rxThread_ = std::thread([this, start] {
            rxLoop(start);
            rxRunning_ = false;
        });
    } catch (const std::system_error& e) {
        rxRunning_ = false;
        logError(0xF80A0000, L"Failed to create RxLoop thread, %ls", wide(e.what()).c_str());
        return false;
    }
    return true;
}

// Opening an open session succeeds without doing anything. After a failure only the receive thread
// and socket are reaped, so another attempt is possible as long as the callback thread still runs.
OpenStatus SensorQeb::openSession()
{
    Section section = this->section();
    if (sessionOpen_)
        return OPEN_OK;
    // closeConnection() clears this flag and opening does not set it again, so a session that was
    // closed, even by a fault during an earlier attempt, stays closed.
    if (!callbackRunning_)
        return OPEN_CLOSED_FOR_GOOD;
    OpenStatus status = connectSocket();
    if (status == 1)
        status = connectNSI();
    if (status == OPEN_OK) {
        sessionOpen_ = true;
    } else {
        reapReceiveThread();
    }
    return status;
}

// A partial send counts as failure, because the rest of the stream could no longer be framed by
// the sensor.
bool SensorQeb::sendRaw(const uint8_t* data, size_t length)
{
    if (!socketOpen_ || fd_ < 0)
        return false;
    return NsiSocket::sendAll(fd_, data, length) == length;
}

// The section keeps the order in which records enter the signing chain equal to their order on the
// wire, and keeps other senders from slipping in between a record and its signature. With sign
// false the record is still fed to the chain, so a later signature must account for it.
bool SensorQeb::sendRecord(const uint8_t* record, size_t length, bool sign)
{
    Section section = this->section();
    bool ok;
    if (signs_) {
        signing_.feedOutbound({record, length});
        ok = sendRaw(record, length);
        if (ok && sign) {
            const auto sysSign = signing_.nextOutboundSignature();
            ok = sendRaw(sysSign.data(), sysSign.size());
        }
    } else {
        ok = sendRaw(record, length);
    }
    return ok;
}

// Types whose effect waits for a verified signature on a signing session; frameRecords() holds
// them back until then.
bool SensorQeb::isSessionChanging(uint16_t type) const
{
    switch (type) {
    case NsiProtocol::typeSystemFault: // kick and other faults
    case NsiProtocol::typeMasterAnnouncement:
    case NsiBandList::type:
    case 0x2224: // template list
    case NsiChannelList::type:
        return true;
    default:
        return false;
    }
}

void SensorQeb::rxLoop(int64_t start)
{
    platform::setCurrentThreadName("QebRxLoop");
    try {
        receive(start);
    } catch (const std::exception&) {
        QebLog::write(nullptr, QEB_WARNING, 0, L"Exception thrown in the receive thread");
    }
    // Reached on every way out of receive(), including an exception, and after its locals have
    // released the critical section. The client's handler can therefore call shutdown() from here,
    // which then passes the join to the reaper.
    reportFatal();
}

// Each turn reads the clock, checks for silence, sends a keep-alive if one is due, then waits for
// input until the next one is. Every return leads to reportFatal(), which stays silent unless a
// fault was noted. Taking the section fails once rxStop_ is set, and the loop then leaves quietly.
void SensorQeb::receive(int64_t start)
{
    QebLog::write(&log_, QEB_INFO, 0, L"Entering spawned RxLoop");
    int64_t now = start;
    int64_t nextPoll = now + pollInterval;
    int64_t nextPing = now + pingInterval_;
    int64_t last = now;
    int64_t lastHeard = now;
    unsigned errorCount = 0;
    while (socketOpen_ && !rxStop_) {
        now = clock_->nowSeconds();
        // Making the poll due now sends it in this same turn, and that also sets the next ping
        // from the new time. Otherwise both would wait until the clock had caught up with the old
        // schedule.
        if (now < last) {
            nextPoll = now; // the clock went back
            lastHeard = now;
        }
        // The loop turns at least once a keep-alive interval: a longer step is the clock's (or a
        // suspended machine's), not the sensor's silence.
        if (now - last >= silenceLimit())
            lastHeard = now;
        last = now;
        // Consumed after the clock corrections and before the silence test, so bytes read in the
        // previous turn count as heard now.
        if (heard_.exchange(false))
            lastHeard = now;
        // The sensor answers every keep-alive: a sensor silent through several of them has
        // stopped (or hangs), and its callers must hear of it rather than wait on.
        if (now - lastHeard >= silenceLimit()) {
            Section section = sectionUnless(rxStop_);
            if (!section)
                return;
            logError(EventCode::fatal, L"Sensor receive time-out, nothing received for %d seconds",
                     static_cast<int>(now - lastHeard));
            fatalCondition(L"Receive Failure", EventCode::fatal);
            return;
        }
        if (now >= nextPing || now >= nextPoll) {
            Section section = sectionUnless(rxStop_);
            if (!section)
                return;
            bool sent;
            // When both are due, the poll takes the place of the ping; the next ping is
            // rescheduled after either. With a ping interval of 6 seconds, a poll at second 60
            // moves the next ping to second 66.
            if (now >= nextPoll) {
                uint8_t poll[4];
                NsiBytes::putU16(poll, 4);
                NsiBytes::putU16(poll + 2, NsiProtocol::typePoll);
                sent = sendKeepAlive(poll, sizeof poll);
                nextPoll = now + pollInterval;
            } else {
                uint8_t ping[NsiProtocol::pingLength] = {};
                NsiBytes::putU16(ping, NsiProtocol::pingLength);
                NsiBytes::putU16(ping + 2, NsiProtocol::typePing);
                sent = sendKeepAlive(ping, sizeof ping);
            }
            if (!sent && !sessionOpen_)
                return;
            if (signs_) {
                const auto sysSign = signing_.nextOutboundSignature();
                if (!sendRaw(sysSign.data(), sysSign.size())) {
                    if (sessionOpen_) {
                        const int err = errno;
                        logError(EventCode::fatal, L"Send of SYSSIGN failed (%d), %ls", err,
                                 QebLog::formatSysError(err).c_str());
                        fatalCondition(L"Send Signature Failure", EventCode::fatal);
                    }
                    return;
                }
            }
            nextPing = now + pingInterval_;
        }
        // Sleeps until the nearer deadline: a ping due in 6 seconds and a poll due in 2 give 2.
        // The minimum of 1 keeps an overdue deadline from passing poll() a zero or negative time.
        const int64_t wait = std::max<int64_t>(1, std::min(nextPing, nextPoll) - now);
        pollfd p{fd_, POLLIN, 0};
        const int rc = ::poll(&p, 1, static_cast<int>(clock_->waitSlice(wait).count()));
        if (rc < 0) {
            if (!sessionOpen_)
                return;
            const int err = errno;
            const std::wstring text = QebLog::formatSysError(err);
            // Counts consecutive errors and logs the first, the ninth and so on, to keep a
            // persistent error from flooding the log. The 64th in a row is fatal; one successful
            // poll starts the count again.
            if (errorCount % 8 == 0)
                QebLog::write(&log_, QEB_WARNING, 0, L"Select error (%d), %ls", err, text.c_str());
            if (err != 0 && ++errorCount >= 64) {
                Section section = sectionUnless(rxStop_);
                if (!section)
                    return;
                QebLog::write(&log_, QEB_WARNING, 0, L"Select error (%d), %ls", err, text.c_str());
                fatalCondition(L"Select Failure", EventCode::fatal);
                return;
            }
            continue;
        }
        errorCount = 0;
        // Hang-up and error conditions are also passed on, so that recv() yields the actual cause
        // and the fault is reported in one place.
        if (rc > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) && !parseSensorInput())
            return;
    }
}

// Reads once and handles every complete record in the buffer. False tells the receive loop to end,
// either after a fault or because the session is closing.
bool SensorQeb::parseSensorInput()
{
    auto room = framer_.freeSpace();
    const ssize_t n = ::recv(fd_, room.data(), room.size(), 0);
    if (n < 0 && errno == EINTR)
        return true;
    if (n <= 0) {
        const int err = n < 0 ? errno : 0;
        // With the session already closed the section stays empty, so the end of the stream after
        // an orderly close is neither logged nor reported as a fault.
        Section section = sessionOpen_ ? sectionUnless(rxStop_) : Section();
        if (section) {
            if (ntohl(address_) == localhost && cardReportsEsd()) {
                QebLog::write(&log_, QEB_ERROR, 0, L"Possible ESD event");
                fatalCondition(L"Possible ESD event", EventCode::possibleEsd);
            } else {
                // Nothing received and no error: the sensor closed the connection (or ended).
                logError(EventCode::fatal, L"Sensor receive failure (%d), %ls", err,
                         n == 0 ? L"the sensor closed the connection" : QebLog::formatSysError(err).c_str());
                fatalCondition(L"Receive Failure", EventCode::fatal);
            }
        }
        return false;
    }
    framer_.commit(static_cast<size_t>(n));
    bytesReceived_ += static_cast<uint32_t>(n);
    heard_ = true;
    // Records are handled with the section held. If a closing thread has already set rxStop_, the
    // bytes just read are dropped.
    Section section = sectionUnless(rxStop_);
    if (!section)
        return false;
    try {
        return frameRecords();
    } catch (const std::exception&) {
        // A handler failed while the critical section was held: the stream cannot be trusted.
        QebLog::write(nullptr, QEB_WARNING, 0, L"Exception thrown in the receive thread");
        fatalCondition(L"Receive Failure", EventCode::fatal);
        return false;
    }
}

// An incomplete record stays in the framer until a later read completes it. On a signing session,
// records that change the session wait in held_ for the next valid signature; on others, signature
// records are counted and skipped.
bool SensorQeb::frameRecords()
{
    for (;;) {
        std::span<const uint8_t> record;
        const auto result = framer_.next(record);
        if (result == NsiFramer::Result::NeedMore)
            break;
        if (result == NsiFramer::Result::BadLength) {
            // A length below the header cannot be framed past; the stream is lost.
            logError(EventCode::fatal, L"Malformed record from sensor, length field below 4");
            fatalCondition(L"Receive Failure", EventCode::fatal);
            return false;
        }
        const uint16_t type = NsiBytes::getU16(record.data() + 2);
        if (type == NsiProtocol::typeSysSign) {
            if (!signs_) {
                ++recordsFramed_;
                continue;
            }
            if (!checkSignature(record))
                return false;
            // Everything the signature covers may now take effect, in arrival order.
            auto held = std::move(held_);
            // The records now sit in a local, so held_ is empty while their handlers run and the
            // records that follow are judged afresh.
            held_.clear();
            heldBytes_ = 0;
            for (const auto& rec : held)
                if (!handleRecord(rec))
                    return false;
            ++recordsFramed_;
            continue;
        }
        if (signs_) {
            // Fed in before the decision below, since the signature covers held and directly
            // handled records alike.
            signing_.feedInbound(record);
            // Once one record is held, those after it are held too, whatever their type, or they
            // would overtake it. A channel list followed by a command answer thus waits as a pair,
            // while the same answer with nothing held is handled at once.
            if (!held_.empty() || isSessionChanging(type)) {
                heldBytes_ += record.size();
                if (heldBytes_ > maxHeldBytes) {
                    logError(EventCode::fatal, L"Too much unsigned data from sensor (%u bytes)",
                             static_cast<unsigned>(heldBytes_));
                    fatalCondition(L"Invalid Sensor Signature", EventCode::fatal);
                    return false;
                }
                held_.emplace_back(record.begin(), record.end());
                ++recordsFramed_;
                continue;
            }
        }
        if (!handleRecord(record))
            return false;
        ++recordsFramed_;
    }
    return true;
}

// False ends the receive loop. A system fault is tested first and always does so; a response never
// does, a stream record may, and a record of an unknown class is only logged, so new types do not
// break the session.
bool SensorQeb::handleRecord(std::span<const uint8_t> record)
{
    const uint16_t length = static_cast<uint16_t>(record.size());
    const uint16_t type = NsiBytes::getU16(record.data() + 2);
    const uint16_t status = length >= 6 ? NsiBytes::getU16(record.data() + 4) : 0;
    if (type == NsiProtocol::typeSystemFault) {
        QebLog::write(&log_, QEB_ERROR, EventCode::fatal, L"Sensor Sent System Fault message, status = %ls",
                      wide(nsiStatusText(status)).c_str());
        if (status == NsiProtocol::statusKicked) {
            uint32_t address = 0;
            std::wstring name;
            if (length >= 12)
                std::memcpy(&address, record.data() + 8, 4);
            // The name starts at offset 12 and may be missing: a record of exactly 12 bytes gives
            // the address alone. At most 64 bytes are decoded, and the text is cut at its first
            // null character.
            if (length > 12) {
                const size_t bytes = std::min<size_t>(length - 12, 64);
                name = common::TextCodec::fromUtf16le(record.data() + 12, bytes);
                name = name.substr(0, name.find(L'\0'));
            }
            fatalCondition(L"Kicked", EventCode::kicked, address, name);
        } else {
            fatalCondition(L"Sensor System Fault", EventCode::fatal);
        }
        return false;
    }
    switch (NsiProtocol::recordClass(type)) {
    case 1:
        handleResponse(type, record);
        return true;
    case 2:
        return handleStream(type, record);
    default:
        QebLog::write(&log_, QEB_WARNING, 0, L"Unhandled Sensor msg Type(%04x)Len(%u), status = %ls",
                      static_cast<unsigned>(type), static_cast<unsigned>(length),
                      wide(nsiStatusText(status)).c_str());
        return true;
    }
}

// The signature follows the 4 bytes of length and type; a record too short to hold it fails
// without being read. On failure the held records are discarded unhandled, because nothing vouches
// for them.
bool SensorQeb::checkSignature(std::span<const uint8_t> record)
{
    const bool ok = record.size() >= NsiProtocol::sysSignLength && signing_.checkInbound(record.data() + 4);
    if (ok)
        return true;
    logError(EventCode::fatal, L"Bad Signature received from sensor on %uth signature", signing_.inboundCounter());
    held_.clear();
    heldBytes_ = 0;
    fatalCondition(L"Invalid Sensor Signature", EventCode::fatal);
    return false;
}

// Notes the fault, then closes. The note must come first: it keeps a copy of the callback, which
// closeConnection() sets to null. The client is told later by reportFatal(), when the critical
// section is no longer held.
void SensorQeb::fatalCondition(const wchar_t* reason, uint32_t code, uint32_t address, const std::wstring& name)
{
    if (!fatal_) // the first fault is the one told
        fatal_ = Fatal{reason, code, address, name, callback_};
    closeConnection();
}

// The note is moved to a local and cleared before delivery, so one fault is reported once. A kick
// has its own event with address and name; other faults share the general one.
void SensorQeb::reportFatal()
{
    if (!fatal_)
        return;
    const Fatal fatal = std::move(*fatal_);
    fatal_.reset();
    if (fatal.code == EventCode::kicked) {
        notifyKicked(fatal.callback, fatal.address, fatal.name);
        return;
    }
    QebLog::write(nullptr, QEB_ERROR, fatal.code, L"Fatal condition, shutdownQeb needed, %ls", fatal.reason);
    if (fatal.callback) {
        SensorQebEvent event(QEB_ERROR, fatal.code, fatal.callback, this);
        event.deliver(true);
    }
}

void SensorQeb::notifyKicked(QebCallback* cb, uint32_t address, const std::wstring& name)
{
    const std::wstring text = dotted(address);
    QebLog::write(nullptr, QEB_ERROR, EventCode::kicked, L"Kicked by %ls", text.c_str());
    if (!cb)
        return;
    SensorQebEvent event(QEB_ERROR, EventCode::kicked, cb, this);
    std::wcsncpy(event.address, text.c_str(), 15);
    // 32 characters match the 64 bytes of UTF-16 that handleRecord() decodes at most.
    std::wcsncpy(event.name, name.c_str(), 32);
    event.deliver(true);
}

// Called with the critical section held. It joins nothing, so either of the session's own threads
// may run it. Pending events are dropped, and both threads are woken to notice their stop flags.
void SensorQeb::closeConnection()
{
    callback_ = nullptr;
    sessionOpen_ = false;
    callbackRunning_ = false;
    cbStop_ = true;
    events_.clear();
    rxStop_ = true;
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR); // wakes the receive thread; the descriptor closes once it is joined
    socketOpen_ = false;
    wake_.set();
    onConnectionClosed();
}

// Logs in any case, even after the session has closed. Only a warning or error with a target
// becomes an event, delivered later on the callback thread; the caller never runs client code
// here.
void SensorQeb::postQebEvent(QebCallback* target, int level, uint32_t code, const wchar_t* format, ...)
{
    if (format) {
        va_list args;
        va_start(args, format);
        QebLog::writeV(&log_, level, code, format, args);
        va_end(args);
    }
    if (!target || level == QEB_INFO)
        return;
    auto event = std::make_unique<SensorQebEvent>(static_cast<NotificationType>(level), code, target, this);
    Section section = this->section();
    if (!callbackRunning_)
        return;
    if (target != callback_ && sessionOpen_)
        attachEventToStream(*event);
    // The callback thread takes all events in one go and resets wake_ only when it finds none, so
    // a queue that already held something has its wake-up pending.
    const bool wasEmpty = events_.empty();
    events_.push_back(std::move(event));
    if (wasEmpty)
        wake_.set();
}

// Without a session there is no queue: the line goes to the library log and the event is delivered
// on the caller's own thread before this returns.
void SensorQeb::postQebEventWithoutSession(QebCallback* target, int level, uint32_t code, const wchar_t* format,
                                           ...)
{
    if (format) {
        va_list args;
        va_start(args, format);
        QebLog::writeV(nullptr, level, code, format, args);
        va_end(args);
    }
    if (!target || level == QEB_INFO)
        return;
    SensorQebEvent event(static_cast<NotificationType>(level), code, target, nullptr);
    event.deliver();
}

// Once the callback thread is stopping, the entry is silently dropped.
void SensorQeb::queueStreamRecord(StreamRecordEntry entry)
{
    Section section = this->section();
    if (callbackRunning_) {
        records_.push_back(std::move(entry));
        wake_.set();
    }
}

// Removes only waiting records. One that is being delivered has already left the queue, so a
// closing stream needs waitForDelivery() after this call.
void SensorQeb::dropQueuedRecords(const QebStream* stream)
{
    Section section = this->section();
    std::erase_if(records_, [stream](const StreamRecordEntry& e) { return e.stream == stream; });
}

// Returns at once on the callback thread, which would otherwise wait for the very delivery it is
// in. A return after 5 seconds with the warning means that the callback may still be running.
void SensorQeb::waitForDelivery(const QebStream* stream)
{
    if (!stream || isCallbackThread())
        return;
    std::unique_lock lock(deliveryMutex_);
    // Bounded so that a holder that closes under a lock its own callback takes stalls rather
    // than hangs.
    if (!deliveryDone_.wait_for(lock, 5s, [&] { return delivering_ != stream; }))
        QebLog::write(&log_, QEB_WARNING, 0, L"Stream closed while a record callback had not returned");
}

// Delivers events first, then stream records, releasing the critical section around each piece of
// client code. Every retake can fail once cbStop_ is set, and the thread then ends, leaving what
// is queued undelivered.
void SensorQeb::callbackThread()
{
    platform::setCurrentThreadName("QebCallback");
    while (callbackRunning_) {
        // The time limit makes the loop look at callbackRunning_ again at least twice a second,
        // even if no wake-up comes.
        if (!wake_.wait(500ms))
            continue;
        if (!callbackRunning_)
            break;
        Section section = sectionUnless(cbStop_);
        if (!section)
            break;
        // Taken as a batch, so events posted during delivery collect in events_ and are handled in
        // the next turn.
        auto taken = std::move(events_);
        events_.clear();
        section.unlock();
        for (auto& event : taken)
            event->deliver();
        taken.clear();

        if (!retakeUnless(section, cbStop_))
            break;
        // Records leave strictly in queue order. A head without a message, or whose stream state
        // is 0, stops the pass and holds back all those behind it until a later wake-up. Any other
        // state than 1 discards the record.
        while (!records_.empty()) {
            StreamRecordEntry& head = records_.front();
            if (!head.msg || streamState(head.stream) == 0)
                break;
            // Moved out while the section is held, since the reference to the head is no longer
            // reliable once other threads can change the queue.
            StreamRecordEntry entry = std::move(head);
            records_.pop_front();
            if (!callbackRunning_ || !entry.request || streamState(entry.stream) != 1)
                continue;
            auto* wifi = entry.kind == REQ_WIFI802 ? dynamic_cast<Wifi802EventData*>(entry.msg.get()) : nullptr;
            {
                // Marked before the critical section is left: a close that drops the stream's
                // records after this point waits for the delivery instead.
                std::lock_guard lock(deliveryMutex_);
                delivering_ = entry.stream;
            }
            section.unlock();
            try {
                // A Wi-Fi record of kind 0 only triggers the card check and does not reach the
                // client's request.
                if (wifi && wifi->kind == 0)
                    wifiCardCheck();
                else
                    entry.request->writeStreamMsg(std::move(entry.msg));
            } catch (const std::exception&) {
                QebLog::write(nullptr, QEB_WARNING, 0, L"Exception thrown by a stream record callback");
            }
            {
                std::lock_guard lock(deliveryMutex_);
                delivering_ = nullptr;
            }
            deliveryDone_.notify_all();
            if (!retakeUnless(section, cbStop_))
                return;
        }
        // Tested and reset under the section, so no event can be posted in between and lose its
        // wake-up. Events that arrived during the deliveries leave wake_ set, and the next turn
        // starts without waiting.
        if (events_.empty())
            wake_.reset();
    }
}

} // namespace qeb
