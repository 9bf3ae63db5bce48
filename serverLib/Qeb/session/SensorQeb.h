#pragma once

#include "serverLib/Qeb/wire/NsiFramer.h"
#include "serverLib/Qeb/wire/NsiProtocol.h"
#include "serverLib/Qeb/wire/NsiSigning.h"
#include "serverLib/Qeb/session/QebAccess.h"
#include "serverLib/Qeb/session/QebClock.h"
#include "serverLib/Qeb/session/QebLog.h"
#include "serverLib/Qeb/QebNSIConfigParams.h"
#include "serverLib/Qeb/QebTypes.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

class QebCallback;
class QebStream;
class QebStreamRequest;
class SensorStatus;
class StreamMsg;

namespace qeb {

class SensorQebEvent;

// A live NSI session with one sensor: the connection and handshake, the signing of both
// directions, the receive thread (keep-alive, framing, signature checks, faults) and the
// callback thread that hands events and records to the caller outside the session lock.
// What a response or a stream record means is left to the hooks below.
//
// Destroy a session only through SensorQeb::shutdown, which joins its threads first.
class SensorQeb : public QebAccess, public QebNSIConfigParams {
public:
    // One data record waiting for the callback thread.
    struct StreamRecordEntry {
        QebStreamRequest* request = nullptr; // who receives it
        QebStream* stream = nullptr;         // the stream it belongs to
        std::shared_ptr<StreamMsg> msg;      // the record
        RequestType kind = REQ_HW_FFT;       // the stream's kind
    };

    // Starts the callback thread. configPath names the tuning file ("" reads none).
    SensorQeb(QebCallback* callback, std::wstring logsFolder, std::shared_ptr<QebClock> clock = {},
              const std::string& configPath = QebNSIConfigParams::defaultConfigPath());
    ~SensorQeb() override;

    // Closes the connection and destroys the session once its threads have left. Called on
    // the session's own receive or callback thread, the joining and destruction are handed to
    // another thread and happen after the call returns.
    static void shutdown(SensorQeb* session);

    // Target and flags for the next open.
    void setTarget(uint32_t addressNetworkOrder, uint16_t port, std::wstring_view sensorName,
                   const NsiSigning::Mac& mac = {});
    void setSigns(bool signs) { signs_ = signs; }
    void setLocalDaemon(bool local) { localDaemon_ = local; }
    // An empty text keeps the key the session holds.
    void setKeyText(std::wstring_view keyText);
    void setClientName(std::wstring_view name);

    // The TCP connection and the handshake; both called under the critical section. The
    // handshake starts the receive thread and runs the start-up sequence.
    OpenStatus connectSocket();
    OpenStatus connectNSI();
    // The signed handshake's keys, SIG1 check and CONN3 after a good CONNRSP (r: its body).
    OpenStatus signHandshake(std::span<const uint8_t> connCmd, const uint8_t* r, const NsiSigning::Nonce& clientNonce);
    // The receive thread; false when it cannot be made.
    bool startReceiver();
    // Connection, handshake and start-up in one go; marks the session open on success.
    OpenStatus openSession();

    // The only way records leave after the handshake; on signed sessions a SYSSIGN follows
    // when sign is set. False when not all bytes went out.
    bool sendRecord(const uint8_t* record, size_t length, bool sign);

    // Logs (when format is given) and raises an event to target (when given and level is not
    // info), through the callback thread.
    void postQebEvent(QebCallback* target, int level, uint32_t code, const wchar_t* format, ...);
    void queueStreamRecord(StreamRecordEntry entry);
    // Removes the stream's records still waiting for the callback thread, so none reaches its
    // request once the stream is closed.
    void dropQueuedRecords(const QebStream* stream);
    // Returns once no record of the stream is being handed to its request, so the request may
    // be destroyed. Not under the critical section (a delivery may need it); on the callback
    // thread itself it returns at once.
    void waitForDelivery(const QebStream* stream);
    // The same for code that has no session: the event is delivered at once on this thread.
    static void postQebEventWithoutSession(QebCallback* target, int level, uint32_t code, const wchar_t* format,
                                           ...);

    // Ends the session: closes the connection (under the critical section, on the receive
    // thread); the receive thread tells the session callback once it has left the section.
    void fatalCondition(const wchar_t* reason, uint32_t code, uint32_t address = 0,
                        const std::wstring& name = {});
    // Tears the connection down; called under the critical section.
    void closeConnection();

    // The link statistics line (from the Poll answer's handler, on the receive thread).
    void logLinkStatistics(const SensorStatus& status);

    // The connected sensor's identity and health; the handshake records the NSI version.
    std::shared_ptr<SensorStatus> getSensorStatus() const { return status_; }

    bool isOpen() const { return sessionOpen_; }
    bool callbackThreadRunning() const { return callbackRunning_; }
    bool signs() const { return signs_; }
    uint32_t nsiVersion() const { return nsiVersion_; }
    int pingInterval() const { return pingInterval_; }
    QebCallback* sessionCallback() const { return callback_; }
    QebSensorLog& sensorLog() { return log_; }
    const NsiSigning& signing() const { return signing_; }
    bool isReceiveThread() const;
    // False once the receive thread has ended (or before it started): waits for the sensor's
    // answers use it to give up when the link is gone.
    bool receiveThreadRunning() const { return rxRunning_; }
    // Records framed since the session was made, counted once each has been handled or held
    // for its signature: a test's proof that the session has seen what a peer sent.
    uint64_t recordsFramed() const { return recordsFramed_; }
    bool isCallbackThread() const;

protected:
    // A response record (class 1), under the critical section.
    virtual void handleResponse(uint16_t type, std::span<const uint8_t> record) {}
    // A stream record (class 2), under the critical section. False when the handler ended the
    // session.
    virtual bool handleStream(uint16_t type, std::span<const uint8_t> record) { return true; }
    // Records that change the session; on signed sessions they wait for the signature that
    // covers them.
    virtual bool isSessionChanging(uint16_t type) const;
    // The start-up commands after the handshake; the open's status.
    virtual OpenStatus runStartupSequence() { return OPEN_OK; }
    // Sends a keep-alive command without waiting for its answer.
    virtual bool sendKeepAlive(const uint8_t* record, size_t length) { return sendRecord(record, length, true); }
    // Extra clean-up when the connection closes (pending commands, a started daemon).
    virtual void onConnectionClosed() {}
    // Whether a local card reports its ESD state after a receive failure.
    virtual bool cardReportsEsd() { return false; }
    // A Wi-Fi record of kind 0 (NIC status changed); on the callback thread, outside the lock.
    virtual void wifiCardCheck() {}
    // 0 opening, 1 open, other values closed; a record of an opening stream holds the queue.
    virtual int streamState(QebStream* stream) { return 1; }
    // Lets the stream side tie an event to a stream registration (under the critical section).
    virtual void attachEventToStream(SensorQebEvent& event) {}

public:
    // Whether the registration an event depends on has closed; for SensorQebEvent.
    virtual bool registrationClosed(const void* registration) { return false; }

private:
    // The fault that ended the session, told once the receive thread is out of the section.
    struct Fatal {
        const wchar_t* reason;
        uint32_t code;
        uint32_t address;
        std::wstring name;
        QebCallback* callback;
    };

    void rxLoop(int64_t start);
    void receive(int64_t start);
    void reportFatal();
    bool parseSensorInput();
    // Frames and handles the buffered records under the critical section; false when the
    // session ended.
    bool frameRecords();
    // Handles one record; false when the session ended.
    bool handleRecord(std::span<const uint8_t> record);
    bool checkSignature(std::span<const uint8_t> record);
    void notifyKicked(QebCallback* cb, uint32_t address, const std::wstring& name);
    void callbackThread();
    void logError(uint32_t code, const wchar_t* format, ...);
    // Joins the receive thread and closes the socket; not from the receive thread.
    void reapReceiveThread();
    // Joins both threads and closes the socket; from a thread that is neither.
    void joinThreads();
    bool sendRaw(const uint8_t* data, size_t length);
    // Seconds of silence from the sensor after which the session ends.
    int64_t silenceLimit() const;

    QebCallback* callback_;
    std::wstring logsFolder_;
    std::shared_ptr<QebClock> clock_;
    QebSensorLog log_;
    std::array<uint8_t, 64> clientName_{}; // UTF-16LE, zero-padded

    uint32_t address_ = 0; // network order
    uint16_t port_ = NsiProtocol::defaultPort;
    std::wstring sensorName_;
    NsiSigning::Mac mac_{};

    std::atomic<bool> callbackRunning_{false};
    std::atomic<bool> sessionOpen_{false};
    bool signs_ = false;
    bool localDaemon_ = false;

    uint32_t nsiVersion_ = 0;
    std::shared_ptr<SensorStatus> status_;
    NsiSigning::Key sharedKey_;
    NsiSigning signing_;
    int pingInterval_ = 6;

    int fd_ = -1;
    std::atomic<bool> socketOpen_{false};
    NsiFramer framer_;
    uint32_t bytesReceived_ = 0;
    std::atomic<uint64_t> recordsFramed_{0};
    // Session-changing records (and all behind them) waiting for their signature.
    std::vector<std::vector<uint8_t>> held_;
    size_t heldBytes_ = 0;

    std::deque<std::unique_ptr<SensorQebEvent>> events_;
    std::deque<StreamRecordEntry> records_;
    // The stream whose record the callback thread is handing over outside the critical section.
    std::mutex deliveryMutex_;
    std::condition_variable deliveryDone_;
    const QebStream* delivering_ = nullptr;

    std::thread rxThread_;
    std::thread cbThread_;
    std::atomic<bool> rxStop_{false};
    std::atomic<bool> rxRunning_{false};
    std::atomic<bool> heard_{false}; // bytes arrived since the receive loop last looked
    std::atomic<bool> cbStop_{false}; // lets the callback thread give up waiting for the lock
    std::optional<Fatal> fatal_;      // receive thread only
};

} // namespace qeb
