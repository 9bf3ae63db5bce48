#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Keeps a secret (the sensor key) out of the settings file in the clear: AES-256-GCM under a
// per-user key file that only its owner may read (mode 0600), made on first use. The protected
// form is the mark "kpk1:" followed by base64 of the nonce, the cipher text and the tag.
class BKeyProtector {
public:
    static constexpr std::wstring_view kMark = L"kpk1:";
    static constexpr std::size_t kKeyBytes = 32;
    static constexpr std::size_t kNonceBytes = 12;
    static constexpr std::size_t kTagBytes = 16;

    // The per-user key file: "settings.key" in the per-user settings folder.
    static std::filesystem::path DefaultKeyFile();

    explicit BKeyProtector(std::filesystem::path keyFile = DefaultKeyFile());

    static bool IsProtected(std::wstring_view text);
    // The protected form; an empty secret stays empty. Nullopt when no key file can be used.
    std::optional<std::wstring> Protect(const std::wstring& secret);
    // The secret; nullopt when the text is damaged or was protected under another key.
    std::optional<std::wstring> Unprotect(const std::wstring& text) const;

    const std::filesystem::path& KeyFile() const { return keyFile_; }

private:
    using Key = std::array<std::uint8_t, kKeyBytes>;
    // Only a regular file of this user, readable by nobody else, of the right size.
    std::optional<Key> ReadKey() const;
    std::optional<Key> ReadOrCreateKey();

    std::filesystem::path keyFile_;
};
