#pragma once

#include "kestrane/src/snmp/SnmpReceiveQueue.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <thread>

class SnmpPdu;

// SNMP messages over UDP: any number of bound sockets, opened before Start, one receive thread
// that reads them all into one queue, and sends straight from the caller's thread.
class SnmpUdpSession {
public:
    static constexpr uint16_t kSearchBase = 23100; // port 0 with search starts here
    static constexpr uint16_t kSearchSpan = 513;   // ports tried after the first
    static constexpr int kReceiveBuffer = 131072;  // socket receive buffer, bytes

    // bindAddress: the local IPv4 address (network order) every socket binds to; 0 = any.
    explicit SnmpUdpSession(uint32_t bindAddress = 0);
    ~SnmpUdpSession();
    SnmpUdpSession(const SnmpUdpSession&) = delete;
    SnmpUdpSession& operator=(const SnmpUdpSession&) = delete;

    // Binds a socket to the port, or with search set to the first free one of the next 513;
    // returns the port bound, 0 when none. Throws SnmpAlreadyStarted after Start, SnmpBadArgument
    // for port 0 without search.
    // bindError, when given, receives the system's error of the last failed bind (0 when none).
    uint16_t OpenPort(uint16_t port, bool search, int* bindError = nullptr);
    // Starts the receive thread; throws SnmpResourceFailure when it cannot.
    void Start();
    // Encodes and sends; encoder errors pass through. True when the whole message went out.
    bool SendPdu(uint16_t localPort, uint32_t address, uint16_t port, const SnmpPdu& pdu);
    // Throws SnmpNotStarted before Start, SnmpBadArgument for no bytes or an unopened local port.
    bool SendDatagram(uint16_t localPort, uint32_t address, uint16_t port, const uint8_t* bytes, std::size_t length);
    // Waits up to the timeout for a datagram and decodes it; false on time-out. A datagram that
    // does not decode is consumed, the PDU's status set to 128 and the decode error thrown.
    bool ReceivePdu(SnmpPdu& pdu, uint16_t& localPort, uint32_t& sourceAddress, uint16_t& sourcePort,
                    int timeoutMs);
    // Ends the receive thread (joined), closes every socket and drops what is queued.
    void Close();

    // ReceivePdu drops, unread, datagrams that have waited longer than this; 0 keeps them all.
    void SetMaxRequestAge(std::chrono::milliseconds age) { maxAgeMs_ = age.count(); }
    const SnmpReceiveQueue& Queue() const { return queue_; }

    bool IsStarted() const { return started_; }
    // Failures the receive thread met and went on after.
    uint64_t ReceiveErrors() const { return receiveErrors_; }

private:
    void ReceiveThread();

    uint32_t bindAddress_;                 // local address every socket binds to, network order
    std::map<uint16_t, int> sockets_;      // local port -> socket; written only before Start
    SnmpReceiveQueue queue_;               // received datagrams
    std::thread thread_;                   // the receive thread
    int wakeFd_ = -1;                      // event that tells the receive thread to end
    std::atomic<bool> started_{false};     // the receive thread runs
    std::atomic<int64_t> maxAgeMs_{0};     // oldest datagram handed out; 0 = any
    std::atomic<uint64_t> receiveErrors_{0};
};
