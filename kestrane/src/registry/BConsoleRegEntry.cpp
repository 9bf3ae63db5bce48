/*
 * Reads and writes single values under one registry key. Each operation gets a store from Open,
 * checks the name, and passes the key and name on; a false result does not tell which of these
 * steps failed. The two derived entries differ just in the scope and key they hand to the base
 * class.
 */
#include "kestrane/src/registry/BConsoleRegEntry.h"

#include "common/TextCodec.h"
#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/core/ResourceText.h"

// A default-built entry has no root, and a per-user entry has a root but an empty key when its
// name could not be loaded. Both count as no location, so an empty path is not passed to the
// store.
std::optional<platform::Registry> BConsoleRegEntry::Open() const {
    if (!root_ || subKey_.empty()) {
        return std::nullopt;
    }
    return platform::Registry(*root_);
}

bool BConsoleRegEntry::ReadDword(const char* name, std::uint32_t& value) const {
    const auto reg = Open();
    if (!reg || !name) {
        return false;
    }
    const auto v = reg->getDword(subKey_, name);
    if (!v) {
        return false;
    }
    value = *v;
    return true;
}

bool BConsoleRegEntry::ReadBinary(const char* name, std::vector<std::uint8_t>& data, std::size_t maxBytes) const {
    const auto reg = Open();
    if (!reg || !name) {
        return false;
    }
    auto v = reg->getBinary(subKey_, name);
    // A value of exactly maxBytes still fits. The check comes before the move, so the caller's
    // data is not touched by a value that is too large.
    if (!v || v->size() > maxBytes) {
        return false;
    }
    data = std::move(*v);
    return true;
}

bool BConsoleRegEntry::ReadString(const char* name, std::wstring& text, std::size_t maxBytes) const {
    const auto reg = Open();
    if (!reg || !name) {
        return false;
    }
    auto v = reg->getString(subKey_, name);
    // The terminator counts too: "abcd" needs (4 + 1) * 2 = 10 bytes, so a limit of 9 refuses it.
    if (!v || (v->size() + 1) * 2 > maxBytes) {
        return false;
    }
    text = std::move(*v);
    return true;
}

bool BConsoleRegEntry::WriteDword(const char* name, std::uint32_t value) const {
    auto reg = Open();
    return reg && name && reg->setDword(subKey_, name, value);
}

bool BConsoleRegEntry::WriteBinary(const char* name, const std::vector<std::uint8_t>& data) const {
    auto reg = Open();
    return reg && name && reg->setBinary(subKey_, name, data);
}

bool BConsoleRegEntry::WriteString(const char* name, const std::wstring& text) const {
    auto reg = Open();
    return reg && name && reg->setString(subKey_, name, text);
}

// The key name is loaded once, at construction; changing the language module later does not move
// an existing entry.
BConsoleRegEntry_CU::BConsoleRegEntry_CU()
    : BConsoleRegEntry(platform::RegistryScope::User,
                       common::TextCodec::toUtf8(LoadResString(res::kIdsUserRegistryKey))) {}

BConsoleRegEntry_LM::BConsoleRegEntry_LM() : BConsoleRegEntry(platform::RegistryScope::Machine, kSubKey) {}
