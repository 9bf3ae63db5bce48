#include "kestrane/src/registry/InstallationIdentity.h"

#include "kestrane/src/core/NewGuidText.h"

#include <cwctype>

namespace {

constexpr std::size_t kValueBytes = 520;

std::wstring readIdentity(platform::RegistryScope scope, const char* key) {
    const auto value = platform::Registry(scope).getString(key, identity::kValueName);
    if (!value || (value->size() + 1) * 2 > kValueBytes) {
        return {};
    }
    return *value;
}

bool sameIgnoringCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) {
            return false;
        }
    }
    return true;
}

} // namespace

std::wstring GetMachineInstanceId(bool* stored) {
    std::wstring id = readIdentity(platform::RegistryScope::Machine, identity::kMachineKey);
    bool kept = !id.empty();
    if (!kept) {
        id = NewGuidText();
        kept = !id.empty() &&
               platform::Registry(platform::RegistryScope::Machine).setString(identity::kMachineKey,
                                                                              identity::kValueName, id) &&
               readIdentity(platform::RegistryScope::Machine, identity::kMachineKey) == id;
    }
    if (stored) {
        *stored = kept;
    }
    return id;
}

std::wstring GetUserInstanceId() {
    return readIdentity(platform::RegistryScope::User, identity::kUserKey);
}

bool SetUserInstanceId(const std::wstring& id) {
    return platform::Registry(platform::RegistryScope::User).setString(identity::kUserKey, identity::kValueName, id);
}

bool DeleteRegistryTree(platform::RegistryScope root, const std::string& path) {
    platform::Registry reg(root);
    if (!reg.keyExists(path)) {
        return true;
    }
    return reg.deleteKey(path);
}

bool DeleteUserRegistryTrees() {
    // This platform keeps no per-user copies of machine values, so the user's own tree is all.
    return DeleteRegistryTree(platform::RegistryScope::User, identity::kUserTree);
}

IdentityCheck CheckInstallationIdentity() {
    bool stored = false;
    const std::wstring machine = GetMachineInstanceId(&stored);
    if (!stored) {
        // Without a lasting machine identity every start would look like a new installation and
        // clear the user's values again; keep them instead.
        return IdentityCheck::NotKept;
    }
    if (sameIgnoringCase(machine, GetUserInstanceId())) {
        return IdentityCheck::Unchanged;
    }
    // The user's store must be able to keep the new identity before anything is cleared, or the
    // next start would clear again.
    if (!SetUserInstanceId(machine) || !sameIgnoringCase(GetUserInstanceId(), machine)) {
        return IdentityCheck::NotKept;
    }
    DeleteUserRegistryTrees();
    SetUserInstanceId(machine);
    return IdentityCheck::Renewed;
}
