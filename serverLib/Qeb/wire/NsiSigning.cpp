/*
 * Derives the two session keys of a signed connection and runs one HMAC-MD5 chain per direction
 * over its records. The calls go in order: deriveKeys, keyChains, then startInbound with the
 * sensor's first signature and startOutbound with the CONN3 digest. After that, records are fed to
 * their chain and a SYSSIGN closes each run. Every signature seeds the next run together with a
 * counter, so both ends must feed the same records in the same order.
 */
#include "serverLib/Qeb/wire/NsiSigning.h"

#include "common/TextCodec.h"
#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/wire/NsiProtocol.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace qeb {

namespace {

int hexValue(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

std::span<const uint8_t> bytesOf(std::string_view s)
{
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

} // namespace

NsiSigning::Key NsiSigning::builtInDefaultKey()
{
    static constexpr char text[] = "kestrane-sensor";
    // The terminating zero counts in sizeof, so the copy below fills the key exactly; a text of
    // another length would not compile.
    static_assert(sizeof text == 16);
    Key key{};
    std::memcpy(key.data(), text, sizeof text);
    return key;
}

NsiSigning::Key NsiSigning::keyFromText(std::wstring_view text)
{
    Key key{};
    if (text.size() >= 32 &&
        std::all_of(text.begin(), text.begin() + 32, [](wchar_t c) { return hexValue(c) >= 0; })) {
        // Two digits make one byte, high half first: "3F" gives 3 << 4 | 15 = 0x3F.
        for (size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<uint8_t>(hexValue(text[2 * i]) << 4 | hexValue(text[2 * i + 1]));
        return key;
    }
    // A character outside ASCII takes several UTF-8 bytes, so the 16-byte limit can cut one in the
    // middle.
    const std::string bytes = common::TextCodec::toUtf8(text.substr(0, 32));
    std::memcpy(key.data(), bytes.data(), std::min(bytes.size(), key.size()));
    return key;
}

NsiSigning::Nonce NsiSigning::makeClientNonce()
{
    Nonce nonce{};
    size_t got = 0;
    while (got < nonce.size()) {
        const ssize_t n = getrandom(nonce.data() + got, nonce.size() - got, 0);
        // A signal may interrupt the call, which is simply repeated. Other errors throw, so a
        // partly filled nonce is never returned.
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("getrandom failed");
        }
        got += static_cast<size_t>(n);
    }
    return nonce;
}

void NsiSigning::deriveKeys(const Key& shared, const Mac& mac, const Nonce& clientNonce,
                            const Nonce& serverNonce, Digest& kcs, Digest& ksc)
{
    // Label and nonce order both differ between the two directions, which keeps the keys apart
    // although the shared key and the MAC are the same.
    kcs = HmacMd5Chain::compute(shared, {bytesOf(clientLabel), mac, clientNonce, serverNonce});
    ksc = HmacMd5Chain::compute(shared, {bytesOf(providerLabel), mac, serverNonce, clientNonce});
}

NsiSigning::Signature NsiSigning::expectedSig1(const Digest& ksc, std::span<const uint8_t> connCmd,
                                               const Nonce& serverNonce)
{
    const Digest d = HmacMd5Chain::compute(ksc, {connCmd, serverNonce});
    Signature s{};
    std::copy_n(d.begin(), s.size(), s.begin());
    return s;
}

NsiSigning::Signature NsiSigning::conn3Digest(const Digest& kcs, std::span<const uint8_t> connRsp,
                                              const Nonce& clientNonce)
{
    const Digest d = HmacMd5Chain::compute(kcs, {connRsp, clientNonce});
    Signature s{};
    std::copy_n(d.begin(), s.size(), s.begin());
    return s;
}

void NsiSigning::keyChains(const Digest& kcs, const Digest& ksc)
{
    // This end is the client, so it signs with the client-to-sensor key and checks with the other.
    outbound_.setKey(kcs);
    inbound_.setKey(ksc);
    outboundCounter_ = 0;
    inboundCounter_ = 0;
}

// Seeds a new run with 12 signature bytes and the 4-byte counter, 16 in all. The restart has to
// come before the update, or the seed would not open the new run.
void NsiSigning::restartWith(HmacMd5Chain& chain, const uint8_t* sig, uint32_t counter)
{
    uint8_t seed[16];
    std::memcpy(seed, sig, 12);
    NsiBytes::putU32(seed + 12, counter);
    chain.restart();
    chain.update(seed);
}

void NsiSigning::startInbound(const Signature& sig1)
{
    inboundCounter_ = 1;
    restartWith(inbound_, sig1.data(), inboundCounter_);
}

void NsiSigning::startOutbound(const Signature& conn3)
{
    outboundCounter_ = 1;
    restartWith(outbound_, conn3.data(), outboundCounter_);
}

std::array<uint8_t, 16> NsiSigning::nextOutboundSignature()
{
    const Digest d = outbound_.finish();
    std::array<uint8_t, 16> record{};
    NsiBytes::putU16(record.data(), NsiProtocol::sysSignLength);
    NsiBytes::putU16(record.data() + 2, NsiProtocol::typeSysSign);
    std::copy_n(d.begin(), 12, record.begin() + 4);
    // The counter rises before the reseed: startOutbound used 1, so the first signature made here
    // seeds the next run with 2.
    ++outboundCounter_;
    restartWith(outbound_, d.data(), outboundCounter_);
    return record;
}

bool NsiSigning::checkInbound(const uint8_t* signature)
{
    ++inboundCounter_;
    const Digest d = inbound_.finish();
    // On a mismatch the chain is left without a new seed although the counter has already moved
    // on.
    if (std::memcmp(d.data(), signature, 12) != 0)
        return false;
    restartWith(inbound_, d.data(), inboundCounter_);
    return true;
}

} // namespace qeb
