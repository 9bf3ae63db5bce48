#pragma once

#include "serverLib/Qeb/wire/HmacMd5Chain.h"
#include "serverLib/Qeb/wire/NsiFramer.h"
#include "serverLib/Qeb/wire/NsiSigning.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A scriptable NSI sensor for the tests: it listens on a free loopback port, answers the probe,
// the handshake and commands, signs or not, injects records in any segmentation, and drops
// the link on request. It serves one connection at a time.
class NsiTestPeer {
public:
    using Bytes = std::vector<uint8_t>;

    struct Options {
        bool signs = false;                                   // expect and produce signatures
        qeb::NsiSigning::Key key = qeb::NsiSigning::builtInDefaultKey();
        std::array<uint8_t, 6> mac{0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
        uint32_t version = 0x01020001;                       // version put in CONNRSP and Poll answers
        uint16_t connStatus = 0;                              // CONNRSP status
        bool splitConnRsp = false;                            // CONNRSP in two segments
        bool splitProbeAnswer = false;                        // probe answer in two segments
        uint32_t masterAddress = 0;                           // network order, in Poll answers
        bool autoAnswer = true;                               // answer every command
    };

    explicit NsiTestPeer(Options options);
    ~NsiTestPeer();

    uint16_t port() const { return port_; }

    // Bounded waits for what the client did.
    bool waitForHandshake(std::chrono::milliseconds timeout);
    bool waitForRecords(uint16_t type, size_t count, std::chrono::milliseconds timeout);
    bool waitForDisconnect(std::chrono::milliseconds timeout);
    // Returns once the peer has read and handled everything the client wrote before the call:
    // a wait for readable data that found none has begun since. False when that did not happen
    // in time (or no client is connected).
    bool sync(std::chrono::milliseconds timeout);

    // Records received after the handshake, SYSSIGN included, in arrival order.
    std::vector<Bytes> received();
    size_t countReceived(uint16_t type);
    Bytes connCmd();
    size_t goodClientSignatures() const { return goodSigs_; }
    size_t badClientSignatures() const { return badSigs_; }
    size_t connections() const { return connections_; }

    // Sends records, fed to the signing chain, optionally followed by a SYSSIGN; segments
    // gives the sizes of the separate writes (the rest goes in one last write).
    void send(const std::vector<Bytes>& records, bool sign, const std::vector<size_t>& segments = {});
    // Bytes as they are, not signed.
    void sendRaw(const Bytes& bytes);
    // A SYSSIGN with wrong signature bytes.
    void sendBadSignature();
    void dropLink();

    static Bytes record(uint16_t type, const Bytes& body = {});

private:
    void run();
    void serve(int fd);
    bool handle(int fd, const Bytes& rec);
    // handle's parts, under the mutex: the probe and CONNCMD, the signed handshake's CONN3, and
    // the records after the handshake. False when the record is refused.
    bool handshakeLocked(int fd, const Bytes& rec, uint16_t type);
    bool conn3Locked(const Bytes& rec, uint16_t type);
    void sessionRecordLocked(int fd, const Bytes& rec, uint16_t type);
    void writeAll(int fd, const uint8_t* data, size_t bytes);
    Bytes signLocked();
    Bytes pollAnswer() const;

    Options options_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    int connFd_ = -1;
    bool handshakeDone_ = false;
    bool connected_ = false;
    bool magicSent_ = false;
    Bytes connCmd_;
    std::vector<Bytes> received_;
    qeb::NsiSigning::Nonce clientNonce_{};
    qeb::NsiSigning::Nonce serverNonce_{};
    qeb::HmacMd5Chain sendChain_;
    qeb::HmacMd5Chain recvChain_;
    uint32_t sendCounter_ = 0;
    uint32_t recvCounter_ = 0;
    bool waitConn3_ = false;
    std::atomic<size_t> goodSigs_{0};
    std::atomic<size_t> badSigs_{0};
    std::atomic<size_t> connections_{0};
    std::atomic<uint64_t> idleWaits_{0}; // waits for client data that ended with none
};
