/*
 * Computes HMAC-MD5 with two OpenSSL contexts: one stays as it was right after keying, the other
 * is a copy that takes the data. Keying builds the first and restarts the chain, which duplicates
 * it into the second; feeding and finishing work on that copy alone. A further message under the
 * same key therefore costs a context copy, not another key setup.
 */
#include "serverLib/Qeb/wire/HmacMd5Chain.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <stdexcept>

namespace qeb {

namespace {

EVP_MAC* hmacAlgorithm()
{
    // Fetched once per process and kept: fetching is costly and the algorithm never changes.
    static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!mac)
        throw std::runtime_error("HMAC not available from OpenSSL");
    return mac;
}

} // namespace

HmacMd5Chain::HmacMd5Chain() = default;

HmacMd5Chain::~HmacMd5Chain()
{
    EVP_MAC_CTX_free(running_);
    EVP_MAC_CTX_free(keyed_);
}

void HmacMd5Chain::setKey(std::span<const uint8_t> key)
{
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(hmacAlgorithm());
    if (!ctx)
        throw std::runtime_error("EVP_MAC_CTX_new failed");
    // A writable array because the OSSL_PARAM constructor takes a non-const char pointer; the size
    // 0 passed with it makes OpenSSL measure the string itself.
    char digest[] = "MD5";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    // A zero-length key is legal for HMAC; give OpenSSL a valid pointer all the same.
    static const uint8_t empty = 0;
    if (EVP_MAC_init(ctx, key.empty() ? &empty : key.data(), key.size(), params) != 1) {
        EVP_MAC_CTX_free(ctx);
        throw std::runtime_error("EVP_MAC_init failed");
    }
    // The old key is dropped only once the new context is initialised, so a failed init leaves the
    // previous key and running computation in place.
    EVP_MAC_CTX_free(keyed_);
    keyed_ = ctx;
    restart();
}

void HmacMd5Chain::restart()
{
    if (!keyed_)
        throw std::logic_error("HMAC chain restarted before it was keyed");
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_dup(keyed_);
    if (!ctx)
        throw std::runtime_error("EVP_MAC_CTX_dup failed");
    EVP_MAC_CTX_free(running_);
    running_ = ctx;
}

void HmacMd5Chain::update(std::span<const uint8_t> data)
{
    if (!running_)
        throw std::logic_error("HMAC chain fed before it was keyed");
    if (!data.empty() && EVP_MAC_update(running_, data.data(), data.size()) != 1)
        throw std::runtime_error("EVP_MAC_update failed");
}

HmacMd5Chain::Digest HmacMd5Chain::finish()
{
    if (!running_)
        throw std::logic_error("HMAC chain finished before it was keyed");
    Digest d{};
    size_t len = 0;
    if (EVP_MAC_final(running_, d.data(), &len, d.size()) != 1 || len != d.size())
        throw std::runtime_error("EVP_MAC_final failed");
    // A finished context cannot take more input; the caller restarts it.
    EVP_MAC_CTX_free(running_);
    // Null makes update() and finish() throw until restart() or setKey() supplies a new copy;
    // keyed_ is kept, so the key need not be given again.
    running_ = nullptr;
    return d;
}

HmacMd5Chain::Digest HmacMd5Chain::compute(std::span<const uint8_t> key,
                                           std::initializer_list<std::span<const uint8_t>> parts)
{
    HmacMd5Chain chain;
    chain.setKey(key);
    for (auto part : parts)
        chain.update(part);
    return chain.finish();
}

} // namespace qeb
