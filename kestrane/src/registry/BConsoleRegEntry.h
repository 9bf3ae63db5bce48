#pragma once

#include "platform/registry/Registry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One location among the console's registry values. Every operation opens the store anew. Reads
// that fail leave the caller's value alone; writes create the key when it is missing.
class BConsoleRegEntry {
public:
    BConsoleRegEntry() = default;
    virtual ~BConsoleRegEntry() = default;

    bool ReadDword(const char* name, std::uint32_t& value) const;
    // False when the value is missing or larger than maxBytes.
    bool ReadBinary(const char* name, std::vector<std::uint8_t>& data, std::size_t maxBytes) const;
    // False when the value is missing or its text and terminator would not fit in maxBytes
    // (two bytes a character, as stored).
    bool ReadString(const char* name, std::wstring& text, std::size_t maxBytes) const;
    bool WriteDword(const char* name, std::uint32_t value) const;
    bool WriteBinary(const char* name, const std::vector<std::uint8_t>& data) const;
    bool WriteString(const char* name, const std::wstring& text) const;

    const std::string& SubKey() const { return subKey_; }

protected:
    BConsoleRegEntry(platform::RegistryScope root, std::string subKey) : root_(root), subKey_(std::move(subKey)) {}

private:
    // Null when no location is set: nothing is opened then.
    std::optional<platform::Registry> Open() const;

    std::optional<platform::RegistryScope> root_;
    std::string subKey_;
};

// The console's per-user key, named by the language module (string 146).
class BConsoleRegEntry_CU : public BConsoleRegEntry {
public:
    BConsoleRegEntry_CU();
};

// The maker's per-machine key.
class BConsoleRegEntry_LM : public BConsoleRegEntry {
public:
    static constexpr const char* kSubKey = "Software\\TellumFamily";
    BConsoleRegEntry_LM();
};
