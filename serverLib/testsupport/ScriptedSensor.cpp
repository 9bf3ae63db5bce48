/*
 * Answers commands from a thread of its own: run polls the peer's received records about every 2
 * ms, and for a command it sends what the script set for that type returns, or else
 * defaultAnswer's records. The static builders lay out those records byte by byte and can serve
 * scripts too. Tests change the scripts under mutex_, while announced_ and the count of handled
 * records belong to the thread and start afresh with a new connection.
 */
#include "serverLib/testsupport/ScriptedSensor.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/wire/NsiProtocol.h"

#include <cstring>

using namespace std::chrono_literals;
using qeb::NsiBytes;

namespace {

NsiTestPeer::Options manual(NsiTestPeer::Options o)
{
    o.autoAnswer = false;
    return o;
}

uint16_t typeOf(const NsiTestPeer::Bytes& r) { return NsiBytes::getU16(r.data() + 2); }

} // namespace

ScriptedSensor::ScriptedSensor(Setup setup) : setup_(std::move(setup)), peer_(manual(setup_.peer))
{
    thread_ = std::thread([this] { run(); });
}

ScriptedSensor::~ScriptedSensor()
{
    // run sees the flag only between batches of records, so a script that blocks also holds up the
    // join.
    stop_ = true;
    thread_.join();
}

void ScriptedSensor::putU16(Bytes& b, size_t at, uint16_t v) { NsiBytes::putU16(b.data() + at, v); }
void ScriptedSensor::putU32(Bytes& b, size_t at, uint32_t v) { NsiBytes::putU32(b.data() + at, v); }

ScriptedSensor::Bytes ScriptedSensor::answer(uint16_t commandType, uint16_t status, const Bytes& body)
{
    // Status first, then the body, padded with zeros to at least 4 bytes. The answer's type is the
    // command's with bit 0x0100 set, so 0x2011 gives 0x2111.
    Bytes b(2, 0);
    NsiBytes::putU16(b.data(), status);
    b.insert(b.end(), body.begin(), body.end());
    if (b.size() < 4)
        b.resize(4, 0);
    return NsiTestPeer::record(static_cast<uint16_t>(commandType | 0x0100), b);
}

ScriptedSensor::Bytes ScriptedSensor::radioInfo(const std::vector<Band>& bands, uint32_t chipVersion)
{
    // A 16-byte header and 41 bytes per band: two bands make 98 bytes, with the second at offset
    // 57. The count goes into one byte, so at most 255 bands fit.
    Bytes r(16 + 41 * bands.size(), 0);
    putU16(r, 0, static_cast<uint16_t>(r.size()));
    putU16(r, 2, 0x2110);
    putU32(r, 8, chipVersion);
    r[12] = 16;
    r[13] = static_cast<uint8_t>(bands.size());
    r[14] = 41;
    for (size_t i = 0; i < bands.size(); ++i) {
        const size_t at = 16 + 41 * i;
        putU32(r, at, bands[i].leftKHz);
        putU32(r, at + 4, bands[i].rightKHz);
        putU32(r, at + 12, bands[i].resolutionUnit);
        putU32(r, at + 20, 20240131);
        r[at + 30] = 0xAB;
        r[at + 36] = static_cast<uint8_t>(-100);
        r[at + 37] = static_cast<uint8_t>(-10);
        r[at + 38] = bands[i].antennaMask;
        r[at + 39] = 4;
        r[at + 40] = 9;
    }
    return r;
}

ScriptedSensor::Bytes ScriptedSensor::masterId(uint32_t address, uint16_t port, uint8_t flags)
{
    Bytes r(12, 0);
    putU16(r, 0, 12);
    putU16(r, 2, qeb::NsiProtocol::typeMasterAnnouncement);
    std::memcpy(r.data() + 4, &address, 4);
    putU16(r, 8, port);
    r[10] = flags;
    return r;
}

ScriptedSensor::Bytes ScriptedSensor::pollAnswer(const std::array<uint8_t, 6>& mac, uint32_t version)
{
    Bytes r(48, 0);
    putU16(r, 0, 48);
    putU16(r, 2, qeb::NsiProtocol::typePollResponse);
    std::memcpy(r.data() + 6, mac.data(), 6);
    putU32(r, 20, 0x01000001);
    putU32(r, 24, version);
    putU32(r, 32, 7200);
    r[40] = 11;
    r[41] = 22;
    r[42] = 33;
    return r;
}

ScriptedSensor::Bytes ScriptedSensor::bandList(const std::vector<std::array<uint32_t, 4>>& entries, uint16_t points,
                                               uint8_t antenna, uint8_t stride)
{
    // Entries lie at least 20 bytes apart, as their fields reach offset 18, while byte 6 carries
    // the stride as passed. Stride 24 with two entries gives 56 bytes; stride 12 gives 48.
    Bytes r(8 + std::max<size_t>(stride, 20) * entries.size(), 0);
    putU16(r, 0, static_cast<uint16_t>(r.size()));
    putU16(r, 2, 0x2211);
    r[4] = 8;
    r[5] = static_cast<uint8_t>(entries.size());
    r[6] = stride;
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t at = 8 + std::max<size_t>(stride, 20) * i;
        for (int k = 0; k < 4; ++k)
            putU32(r, at + 4 * k, entries[i][k]);
        putU16(r, at + 16, points);
        r[at + 18] = antenna;
    }
    return r;
}

void ScriptedSensor::script(uint16_t type, Script s)
{
    // Storing an empty Script brings the default answer back, because run tests it before the
    // call.
    std::lock_guard lock(mutex_);
    scripts_[type] = std::move(s);
}

std::vector<ScriptedSensor::Bytes> ScriptedSensor::commands()
{
    std::vector<Bytes> out;
    for (auto& r : peer_.received())
        if (typeOf(r) != qeb::NsiProtocol::typeSysSign)
            out.push_back(r);
    return out;
}

std::vector<ScriptedSensor::Bytes> ScriptedSensor::commandsOf(uint16_t type)
{
    std::vector<Bytes> out;
    for (auto& r : peer_.received())
        if (typeOf(r) == type)
            out.push_back(r);
    return out;
}

std::vector<ScriptedSensor::Bytes> ScriptedSensor::defaultAnswer(const Bytes& c)
{
    const uint16_t type = typeOf(c);
    switch (type) {
    case 0x0000: {
        std::vector<Bytes> out{pollAnswer(setup_.peer.mac, setup_.peer.version)};
        // The announcement follows the start-up Poll only, once per connection.
        if (setup_.peer.version >= 0x01010000 && !announced_) {
            announced_ = true;
            // On a little-endian host the address lies in memory as 7F 00 00 01, which is loopback
            // in network order.
            out.push_back(masterId(0x0100007F, 40000, setup_.masterFlags));
            out.insert(out.end(), setup_.afterMasterId.begin(), setup_.afterMasterId.end());
        }
        return out;
    }
    case 0x2010:
        return {radioInfo(setup_.bands)};
    case 0x1017: {
        // Body index i lands at record offset i + 6, after a 4-byte header and the 2-byte status,
        // so the text at index 70 is at 76.
        Bytes body(74, 0); // from +6: text offset, ..., the text at +76
        NsiBytes::putU16(body.data(), 76);
        NsiBytes::putU32(body.data() + 6, 0x5A);  // debug flags at +12
        NsiBytes::putU32(body.data() + 50, 0x01020304); // +56
        body[62] = 1;                            // +68: +56 is valid
        std::memcpy(body.data() + 70, "plat", 4);
        return {answer(type, 0, body)};
    }
    case 0x2011: {
        const uint32_t centre = NsiBytes::getU32(c.data() + 8);
        const uint32_t span = NsiBytes::getU32(c.data() + 12);
        // Rounds to the nearest whole step of 156.25 kHz: a span of 83500 gives 534. The 64-bit
        // product keeps spans above 4294967 from wrapping.
        const uint16_t points = setup_.monitorPoints ? setup_.monitorPoints
                                                     : static_cast<uint16_t>((span * 1000ull + 78125) / 156250);
        Bytes body(22, 0); // +6 .. +27
        body[0] = 40;      // radio usage at +6
        std::memcpy(body.data() + 2, c.data() + 4, 4); // stream id at +8
        NsiBytes::putU32(body.data() + 6, centre);
        NsiBytes::putU32(body.data() + 10, span);
        NsiBytes::putU32(body.data() + 14, NsiBytes::getU32(c.data() + 28));
        NsiBytes::putU16(body.data() + 18, points);
        return {answer(type, 0, body)};
    }
    case 0x2012: {
        Bytes body(6, 0); // +6, +7, then the closed id at +8
        std::memcpy(body.data() + 2, c.data() + 4, 4);
        return {answer(type, 0, body)};
    }
    default:
        return {answer(type, 0)};
    }
}

void ScriptedSensor::run()
{
    size_t done = 0;
    size_t connection = 0;
    while (!stop_) {
        std::this_thread::sleep_for(2ms);
        if (peer_.connections() != connection) {
            connection = peer_.connections();
            done = 0;
            announced_ = false;
        }
        const auto all = peer_.received();
        // A list shorter than the handled count has been restarted. Without going back to 0, its
        // records up to the old count would go unanswered.
        if (all.size() < done) {
            done = 0;
            announced_ = false;
        }
        for (; done < all.size(); ++done) {
            const Bytes& c = all[done];
            const uint16_t type = typeOf(c);
            if (qeb::NsiProtocol::recordClass(type) != 0)
                continue;
            // The copy lets the script run without the mutex, so it may block or call script
            // itself while tests go on changing scripts.
            Script s;
            {
                std::lock_guard lock(mutex_);
                const auto it = scripts_.find(type);
                if (it != scripts_.end())
                    s = it->second;
            }
            const std::vector<Bytes> out = s ? s(c) : defaultAnswer(c);
            for (const auto& r : out)
                peer_.send({r}, true);
        }
    }
}
