#pragma once

#include "platform/registry/Registry.h"

#include <string>

// The installation identity: a per-machine identity made at installation (or on first use), and
// the one the current user last started with. When they differ, the user's stored values of all
// the maker's products are cleared before the console reads any of them.
namespace identity {
constexpr const char* kMachineKey = "SOFTWARE\\TellumFamily";
constexpr const char* kUserKey = "Software\\Tellum\\Brisvane";
constexpr const char* kUserTree = "Software\\Tellum";
constexpr const char* kValueName = "ProductInstanceId";
} // namespace identity

enum class IdentityCheck {
    Unchanged, // the user already runs under this installation
    Renewed,   // the user's values were cleared and the identity recorded
    NotKept,   // an identity could not be stored, so nothing was cleared
};

// The whole check, run first at start-up. The result is for logs and tests; start-up goes on.
IdentityCheck CheckInstallationIdentity();

// The machine's identity, made and stored when missing or empty. stored (optional) tells whether
// the identity is in the store, so that the next start sees the same one.
std::wstring GetMachineInstanceId(bool* stored = nullptr);
// Empty when missing.
std::wstring GetUserInstanceId();
bool SetUserInstanceId(const std::wstring& id);
// Clears the user's values of the maker's products.
bool DeleteUserRegistryTrees();
// Deletes the key and every key below it; true also when it does not exist.
bool DeleteRegistryTree(platform::RegistryScope root, const std::string& path);
