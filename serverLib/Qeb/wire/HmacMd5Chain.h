#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

struct evp_mac_ctx_st;

namespace qeb {

// A restartable HMAC-MD5 computation: keyed once, then fed, finished and restarted from the
// keyed start as often as needed. The session's running signatures are built on it.
class HmacMd5Chain {
public:
    using Digest = std::array<uint8_t, 16>;

    HmacMd5Chain();
    ~HmacMd5Chain();
    HmacMd5Chain(const HmacMd5Chain&) = delete;
    HmacMd5Chain& operator=(const HmacMd5Chain&) = delete;

    // Keys the chain and restarts it.
    void setKey(std::span<const uint8_t> key);
    bool keyed() const { return keyed_ != nullptr; }
    // Back to the state right after the key.
    void restart();
    void update(std::span<const uint8_t> data);
    // The HMAC of everything fed since the last restart; restart before feeding again.
    Digest finish();

    // One-shot HMAC-MD5 over the concatenation of parts.
    static Digest compute(std::span<const uint8_t> key, std::initializer_list<std::span<const uint8_t>> parts);

private:
    evp_mac_ctx_st* keyed_ = nullptr;
    evp_mac_ctx_st* running_ = nullptr;
};

} // namespace qeb
