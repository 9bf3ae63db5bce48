/*
 * Encrypts a short secret into a line of text and back, under a random key kept in a file of its
 * own. Protect makes that file when there is none, seals the secret and returns the mark plus
 * base64. Unprotect cuts the bytes back into nonce, cipher text and tag, and gives the secret only
 * if the tag verifies. The object holds just the path: the key is read from disk when a call needs
 * it, so calls and processes share it through the file. Failures come back as nullopt, without a
 * reason.
 */
#include "kestrane/src/settings/BKeyProtector.h"

#include "common/TextCodec.h"
#include "platform/folders/Folders.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Authenticated with the cipher text but not stored beside it, so Protect and Unprotect must feed
// the same bytes. Changing them makes texts protected earlier fail the tag check.
constexpr unsigned char kAad[] = {'R', 'e', 'm', 'o', 't', 'e', 'K', 'e', 'y'};

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::string base64(const std::vector<std::uint8_t>& bytes) {
    // EVP_EncodeBlock also writes a closing NUL, hence the extra byte: 33 bytes give 4 * 11 = 44
    // characters and need a buffer of 45. The resize drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

std::optional<std::vector<std::uint8_t>> unbase64(const std::string& text) {
    if (text.empty() || text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts padding as zero bytes, which are cut off here: "TQ==" decodes to 3
    // bytes, has 2 padding signs and leaves 1.
    std::size_t padding = 0;
    for (auto it = text.rbegin(); it != text.rend() && *it == '=' && padding < 2; ++it) {
        ++padding;
    }
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

bool readExactly(int fd, std::uint8_t* data, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, data + got, size - got);
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::filesystem::path BKeyProtector::DefaultKeyFile() {
    return platform::Folders::userConfigFolder() / "settings.key";
}

BKeyProtector::BKeyProtector(std::filesystem::path keyFile) : keyFile_(std::move(keyFile)) {}

bool BKeyProtector::IsProtected(std::wstring_view text) {
    return text.substr(0, kMark.size()) == kMark;
}

std::optional<BKeyProtector::Key> BKeyProtector::ReadKey() const {
    const int fd = ::open(keyFile_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    Key key{};
    // The checks look at the open descriptor, not the path, so they hold for the very file that is
    // then read, even if the name is replaced meanwhile. The mask 077 covers the group and other
    // bits: 0600 passes, 0640 leaves 040 and is refused.
    const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                    (info.st_mode & 077) == 0 && info.st_size == static_cast<off_t>(kKeyBytes) &&
                    readExactly(fd, key.data(), key.size());
    ::close(fd);
    if (!ok) {
        return std::nullopt;
    }
    return key;
}

std::optional<BKeyProtector::Key> BKeyProtector::ReadOrCreateKey() {
    if (auto key = ReadKey()) {
        return key;
    }
    std::error_code ec;
    // symlink_status looks at the link itself, so a link that leads nowhere also counts as
    // existing.
    if (std::filesystem::exists(std::filesystem::symlink_status(keyFile_, ec))) {
        // Just made by another writer, or a file not to trust: read it again, never overwrite it.
        return ReadKey();
    }
    std::filesystem::create_directories(keyFile_.parent_path(), ec);
    Key key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        return std::nullopt;
    }
    // Made complete under a temporary name, then linked into place: a second process racing for
    // the same file either wins or reads the winner's key.
    std::uint8_t tag[8];
    if (RAND_bytes(tag, sizeof tag) != 1) {
        return std::nullopt;
    }
    std::string suffix;
    for (std::uint8_t b : tag) {
        suffix += "0123456789abcdef"[b >> 4];
        suffix += "0123456789abcdef"[b & 15];
    }
    const std::filesystem::path temporary = keyFile_.string() + ".new-" + suffix;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return ReadKey();
    }
    // fchmod sets the exact mode whatever the umask took away. A short write counts as failure,
    // and fsync comes before the link so that the final name is not given to data still unwritten.
    bool ok = ::fchmod(fd, 0600) == 0 &&
              ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    // link refuses a name that exists, where a rename would replace it. The first process's key
    // stays, and with it the texts already protected under it.
    if (ok && ::link(temporary.c_str(), keyFile_.c_str()) != 0) {
        ok = false;
    }
    ::unlink(temporary.c_str());
    OPENSSL_cleanse(key.data(), key.size());
    return ReadKey(); // the file in place is the one to use, ours or the other process's
}

std::optional<std::wstring> BKeyProtector::Protect(const std::wstring& secret) {
    if (secret.empty()) {
        return std::wstring();
    }
    auto key = ReadOrCreateKey();
    if (!key) {
        return std::nullopt;
    }
    std::string plain = common::TextCodec::toUtf8(secret);
    // GCM cipher text is as long as its plain text, so the size is known beforehand: a 5-byte
    // secret takes 12 + 5 + 16 = 33 bytes.
    std::vector<std::uint8_t> sealed(kNonceBytes + plain.size() + kTagBytes);
    std::optional<std::wstring> result;
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    int finalLength = 0;
    // GCM must not use a nonce twice under one key, so each call draws a new one and the same
    // secret gives a different text each time. The null output pointer marks kAad as data to
    // authenticate only.
    if (ctx && RAND_bytes(sealed.data(), static_cast<int>(kNonceBytes)) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), sealed.data()) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, kAad, sizeof kAad) == 1 &&
        EVP_EncryptUpdate(ctx.get(), sealed.data() + kNonceBytes, &length,
                          reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), sealed.data() + kNonceBytes + length, &finalLength) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                            sealed.data() + kNonceBytes + plain.size()) == 1) {
        result = std::wstring(kMark) + common::TextCodec::fromUtf8(base64(sealed));
    }
    OPENSSL_cleanse(plain.data(), plain.size());
    OPENSSL_cleanse(key->data(), key->size());
    return result;
}

std::optional<std::wstring> BKeyProtector::Unprotect(const std::wstring& text) const {
    if (!IsProtected(text)) {
        return std::nullopt;
    }
    const auto sealed = unbase64(common::TextCodec::toUtf8(text.substr(kMark.size())));
    if (!sealed || sealed->size() < kNonceBytes + kTagBytes) {
        return std::nullopt;
    }
    // ReadKey, not ReadOrCreateKey: a key made now could not open a text sealed earlier.
    auto key = ReadKey();
    if (!key) {
        return std::nullopt;
    }
    const std::size_t cipherBytes = sealed->size() - kNonceBytes - kTagBytes;
    std::string plain(cipherBytes, '\0');
    std::vector<std::uint8_t> tag(sealed->end() - static_cast<std::ptrdiff_t>(kTagBytes), sealed->end());
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    int finalLength = 0;
    // The tag has to be set before EVP_DecryptFinal_ex, the step that compares it. Until then the
    // decrypted bytes are unverified, so a failure wipes them and returns nothing.
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), sealed->data()) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, kAad, sizeof kAad) == 1 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                          sealed->data() + kNonceBytes, static_cast<int>(cipherBytes)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + length, &finalLength) == 1;
    OPENSSL_cleanse(key->data(), key->size());
    if (!ok) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    std::wstring secret = common::TextCodec::fromUtf8(plain);
    OPENSSL_cleanse(plain.data(), plain.size());
    return secret;
}
