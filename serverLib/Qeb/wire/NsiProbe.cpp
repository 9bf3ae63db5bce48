/*
 * Polls one sensor over a short-lived TCP connection: sends the preamble and a poll record, reads
 * one answer and closes the socket before judging it. The result is filled only after every check
 * has passed, so a false return leaves it untouched.
 */
#include "serverLib/Qeb/wire/NsiProbe.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/wire/NsiProtocol.h"
#include "serverLib/Qeb/wire/NsiSocket.h"

#include <algorithm>
#include <cstring>

namespace qeb {

using namespace std::chrono_literals;

bool probeSensor(uint32_t address, uint16_t port, NsiProbeResult& result)
{
    int fd = NsiSocket::connectTcp(address, port, 5000ms);
    if (fd < 0)
        return false;
    uint8_t poll[12];
    std::memcpy(poll, NsiProtocol::preamble.data(), 8);
    // The record is a bare header, two bytes of length and two of type, so its length is 4 and the
    // whole message 8 + 4 = 12 bytes.
    NsiBytes::putU16(poll + 8, 4);
    NsiBytes::putU16(poll + 10, NsiProtocol::typePoll);
    if (NsiSocket::sendAll(fd, poll, sizeof poll) != sizeof poll) {
        NsiSocket::closeFd(fd);
        return false;
    }
    uint8_t answer[1024];
    // Read until the record announced by its length field is complete (at most the buffer).
    const size_t got = NsiSocket::receiveUntil(fd, answer, sizeof answer, 5000ms, [](const uint8_t* b, size_t n) {
        if (n < 12)
            return false;
        // The length field leaves out the 8-byte preamble: a value of 60 means waiting for 68
        // bytes. A total below the minimum ends the read at once, as more bytes could not make
        // that answer acceptable.
        const size_t total = std::min<size_t>(8 + NsiBytes::getU16(b + 8), sizeof answer);
        return n >= total || total < NsiProtocol::probeMinAnswer;
    });
    NsiSocket::closeFd(fd);
    if (got < NsiProtocol::probeMinAnswer)
        return false;
    if (std::memcmp(answer, NsiProtocol::preamble.data(), 8) != 0)
        return false;
    const uint8_t* rec = answer + 8;
    if (NsiBytes::getU16(rec + 2) != NsiProtocol::typePollResponse || NsiBytes::getU16(rec + NsiPoll::Answer::status) != 0)
        return false;
    if (NsiBytes::getU16(rec) < NsiProtocol::probeMinAnswer - 8)
        return false;
    using A = NsiPoll::Answer;
    std::memcpy(result.mac.data(), rec + A::mac, 6);
    result.nsiVersion = NsiBytes::getU32(rec + A::versionMax);
    std::memcpy(result.masterAddress.data(), rec + A::masterAddress, 4);
    result.slaveCapable = result.nsiVersion >= NsiProtocol::versionSlaves;
    return true;
}

} // namespace qeb
