#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class RegistryScope { User, Machine };

// Key/value settings kept in one file per scope. Keys are paths such as "Software\\Varno\\Kestrane";
// key and value names compare without regard to ASCII case. Every change rewrites the file
// atomically (a temporary file renamed over it) under a lock shared with other processes.
class Registry {
public:
    explicit Registry(RegistryScope scope);
    explicit Registry(std::filesystem::path file);

    std::optional<std::uint32_t> getDword(const std::string& key, const std::string& name) const;
    std::optional<std::wstring> getString(const std::string& key, const std::string& name) const;
    std::optional<std::vector<std::uint8_t>> getBinary(const std::string& key, const std::string& name) const;

    bool setDword(const std::string& key, const std::string& name, std::uint32_t value);
    bool setString(const std::string& key, const std::string& name, const std::wstring& value);
    bool setBinary(const std::string& key, const std::string& name, const std::vector<std::uint8_t>& value);

    bool deleteValue(const std::string& key, const std::string& name);
    // Removes the key and every key below it.
    bool deleteKey(const std::string& key);
    std::vector<std::string> valueNames(const std::string& key) const;
    // True when the key, or a key below it, exists.
    bool keyExists(const std::string& key) const;

    const std::filesystem::path& file() const { return file_; }

private:
    struct Value;
    struct Store;
    Store load() const;
    bool save(const Store& store) const;
    template <typename Change> bool modify(Change change);

    std::filesystem::path file_;
};

} // namespace platform
