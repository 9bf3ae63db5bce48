#pragma once
// A small NSI client for the server's tests: framing, the handshake (keyless or with a key),
// running signatures in both directions, and raw access for malformed input.

#include "sensor/src/nsi/nsi_utils.h"

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

class NsiTestClient {
public:
    // A TCP and UDP port held for this program until it ends (0 when none was found).
    static uint16_t freePort();

    ~NsiTestClient();
    // A small receive buffer (bytes > 0) makes the server's writer block early.
    bool connect(uint16_t port, int receiveBuffer = 0);
    // Takes over a connected socket (a connection the server opened to us).
    void adopt(int fd) { fd_ = fd; }
    void close();
    bool sendRaw(const Bytes& b);
    bool sendMagic();
    // Next record; handles the server's magic and checks every SIGN on a signed session.
    // Empty on time-out or close.
    Bytes read(int timeoutMs = 10000);
    // Next record that is not a SIGN.
    Bytes readSkippingSign(int timeoutMs = 10000);
    // True when the peer closes or sends nothing within the time.
    bool quietFor(int ms);

    struct Conn {
        uint8_t auth = 0;
        uint8_t role = 0x80;
        // Seconds; the server closes a peer silent for twice as long. Long: a test that only
        // listens stays connected however long a loaded machine makes it.
        uint16_t keepalive = 600;
        uint32_t keyId = 0;
        uint32_t minVer = 0x01000000;
        uint32_t maxVer = 0x01020001;
        const uint8_t* key = nullptr; // 16 bytes for auth 1
        std::string name = "tester";
        int length = 100;
    };
    static Bytes connCmd(const Conn& c, const uint8_t nonce[16]);
    // Magic and CONNCMD; for a keyed session checks the server's signature and sends CONN3.
    // Returns the CONNRSP status, or -1 when none arrived or its signature was wrong.
    int handshake(const Conn& c, const uint8_t mac[6]);
    // Sends requests; on a signed session follows them with a SIGN (or a wrong one).
    bool sendRecords(const std::vector<Bytes>& recs, bool badSign = false);

    // Reads records as fast as they come, in large chunks, until `want` records of `type`
    // arrived; signatures are not checked. Returns the records of that type seen.
    size_t drainCount(uint16_t type, size_t want, int timeoutMs);

    int signsSeen = 0;
    int badSigns = 0;
    bool sawMagic = false;

private:
    bool readExact(uint8_t* p, size_t n, int timeoutMs);
    int fd_ = -1;
    Bytes pending_;
    Bytes chunk_; // receive buffer of drainCount, kept between calls
    bool signed_ = false;
    nsiHmac_t rx_{}, tx_{};
    uint32_t rxCounter_ = 0, txCounter_ = 0;
};

Bytes record(uint16_t type, const Bytes& body = {});
uint16_t recType(const Bytes& r);
uint16_t recStatus(const Bytes& r);
