#pragma once

#include "serverLib/Qeb/wire/HmacMd5Chain.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace qeb {

// Keys and running signatures of a signed NSI session: the key text rules, the derivation of
// the two session keys, the handshake digests and one signature chain per direction.
class NsiSigning {
public:
    using Key = std::array<uint8_t, 16>;
    using Nonce = std::array<uint8_t, 16>;
    using Mac = std::array<uint8_t, 6>;
    using Signature = std::array<uint8_t, 12>;
    using Digest = HmacMd5Chain::Digest;

    // Mixed into the key derivation; the daemon uses the same texts.
    static constexpr std::string_view clientLabel{"nsi-client"};
    static constexpr std::string_view providerLabel{"nsi-provider"};

    // The key a session holds until it is given one: 15 ASCII characters and a zero byte,
    // the same on the daemon's side.
    static Key builtInDefaultKey();
    // 32 hex digits give 16 bytes; any other text gives its first 16 bytes, zero-padded.
    // Only the first 32 characters are looked at.
    static Key keyFromText(std::wstring_view text);
    // 16 bytes from the operating system's random source.
    static Nonce makeClientNonce();

    // Client-to-sensor and sensor-to-client keys of one connection.
    static void deriveKeys(const Key& shared, const Mac& mac, const Nonce& clientNonce,
                           const Nonce& serverNonce, Digest& kcs, Digest& ksc);
    // The sensor's SIG1 over the connect command as sent (header included) and its nonce.
    static Signature expectedSig1(const Digest& ksc, std::span<const uint8_t> connCmd,
                                  const Nonce& serverNonce);
    // The client's CONN3 digest over the connect response as received and the client nonce.
    static Signature conn3Digest(const Digest& kcs, std::span<const uint8_t> connRsp,
                                 const Nonce& clientNonce);

    // Keys both chains for a new connection; counters start over.
    void keyChains(const Digest& kcs, const Digest& ksc);
    // Inbound chain after SIG1 (counter 1), outbound chain after CONN3 (counter 1).
    void startInbound(const Signature& sig1);
    void startOutbound(const Signature& conn3);

    void feedOutbound(std::span<const uint8_t> record) { outbound_.update(record); }
    void feedInbound(std::span<const uint8_t> record) { inbound_.update(record); }

    // The next SYSSIGN record (16 bytes) over everything fed since the last one; advances
    // the outbound counter and restarts the chain from the new signature.
    std::array<uint8_t, 16> nextOutboundSignature();
    // Checks a received SYSSIGN's 12 signature bytes; on a match restarts the chain from them.
    bool checkInbound(const uint8_t* signature);

    uint32_t inboundCounter() const { return inboundCounter_; }
    uint32_t outboundCounter() const { return outboundCounter_; }

private:
    static void restartWith(HmacMd5Chain& chain, const uint8_t* sig, uint32_t counter);

    HmacMd5Chain outbound_;
    HmacMd5Chain inbound_;
    uint32_t outboundCounter_ = 0;
    uint32_t inboundCounter_ = 0;
};

} // namespace qeb
