/*
 * Keeps a tree of named, typed values in one text file, with a "[key]" line followed by
 * "name=type:payload" lines. Nothing is cached: each read parses the whole file, and each change
 * goes through modify, which takes a lock, loads the file, applies a function to the parsed Store
 * and saves the result. Keys and value names are matched without regard to case by using
 * lower-cased map keys, while the first spelling is kept beside them. Reads take no lock; they
 * rely on save replacing the file in a single step.
 */
#include "Registry.h"

#include "platform/folders/Folders.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

namespace {

std::string lower(std::string s) {
    // tolower needs a value in the range of unsigned char, so a negative char is converted first.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Names and text are stored percent-escaped so that any byte survives the line format.
std::string escape(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        // '=' and the brackets would be taken for line structure, a raw newline would split the
        // line, and '%' starts an escape. For example, "50%" is stored as "50%25".
        if (c < 0x20 || c == '%' || c == '=' || c == '[' || c == ']' || c >= 0x7F) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// Reverses escape. A '%' without two hex digits after it makes the whole text invalid, and the
// caller drops that line.
std::optional<std::string> unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out.push_back(s[i]);
            continue;
        }
        if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// Wide strings are kept as UTF-32 code units in hex, so the store needs no text codec.
std::string wideToHex(const std::wstring& w) {
    std::string out;
    char buf[12];
    for (wchar_t c : w) {
        // Eight digits for each character, so 'A' becomes "00000041" and hexToWide can cut the
        // text at fixed places.
        std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(c));
        out += buf;
    }
    return out;
}

std::optional<std::wstring> hexToWide(const std::string& s) {
    // A length that isn't a multiple of eight means a truncated payload. An empty payload passes
    // and gives an empty string.
    if (s.size() % 8 != 0) {
        return std::nullopt;
    }
    std::wstring out;
    for (std::size_t i = 0; i < s.size(); i += 8) {
        try {
            out.push_back(static_cast<wchar_t>(std::stoul(s.substr(i, 8), nullptr, 16)));
        } catch (...) {
            return std::nullopt;
        }
    }
    return out;
}

std::string bytesToHex(const std::vector<std::uint8_t>& b) {
    std::string out;
    char buf[4];
    for (auto c : b) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        out += buf;
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> hexToBytes(const std::string& s) {
    if (s.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        // Both digits are checked first, so the stoi below can't throw or accept a sign or a
        // space.
        if (!std::isxdigit(static_cast<unsigned char>(s[i])) || !std::isxdigit(static_cast<unsigned char>(s[i + 1]))) {
            return std::nullopt;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
    }
    return out;
}

} // namespace

struct Registry::Value {
    std::string name;     // as first written
    std::string type;     // "dword", "sz" or "hex"
    std::string payload;  // encoded as the type says
};

struct Registry::Store {
    struct Key {
        std::string name;                    // as first written
        std::map<std::string, Value> values; // by lower-cased name
    };
    std::map<std::string, Key> keys;         // by lower-cased key path
};

Registry::Registry(RegistryScope scope)
    : file_(scope == RegistryScope::User ? Folders::userConfigFolder() / "user.reg"
                                         : Folders::machineConfigFolder() / "machine.reg") {}

Registry::Registry(std::filesystem::path file) : file_(std::move(file)) {}

// A file that can't be opened gives an empty store, so a registry not yet written looks the same
// as one without keys.
Registry::Store Registry::load() const {
    Store store;
    std::ifstream in(file_);
    std::string line;
    // Points into the map; this stays valid because inserting into a std::map doesn't move its
    // other entries.
    Store::Key* current = nullptr;
    while (std::getline(in, line)) {
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            auto name = unescape(line.substr(1, line.size() - 2));
            if (!name) {
                // Values below an unreadable header are skipped until the next good one, so they
                // don't end up under the previous key.
                current = nullptr;
                continue;
            }
            current = &store.keys[lower(*name)];
            current->name = *name;
            continue;
        }
        const auto eq = line.find('=');
        // Searched from the '=' on, because a ':' in a name isn't escaped. In "a:b=dword:0000000A"
        // the '=' is at 3 and the ':' found is at 9, which gives the type "dword".
        const auto colon = eq == std::string::npos ? std::string::npos : line.find(':', eq);
        if (!current || colon == std::string::npos) {
            continue; // a damaged line loses only itself
        }
        auto name = unescape(line.substr(0, eq));
        if (!name) {
            continue;
        }
        Value v{*name, line.substr(eq + 1, colon - eq - 1), line.substr(colon + 1)};
        current->values[lower(*name)] = std::move(v);
    }
    return store;
}

// Writes the complete text to a temporary file and renames it over the real one, so a reader sees
// either the old contents or the new. A key without values still gets its header line and so
// survives a reload.
bool Registry::save(const Store& store) const {
    std::ostringstream out;
    for (const auto& [_, key] : store.keys) {
        out << '[' << escape(key.name) << "]\n";
        for (const auto& [__, v] : key.values) {
            out << escape(v.name) << '=' << v.type << ':' << v.payload << '\n';
        }
    }
    const std::string text = out.str();
    // In the same folder as the target, since rename can't cross file systems. The fixed name is
    // enough because writers hold the lock taken in modify.
    const auto tmp = file_.string() + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // The data is flushed before the rename, so the new name shouldn't refer to contents not yet
    // on disk. The calls stand left of "&& ok" so that they run even after a failed write;
    // otherwise the descriptor would stay open.
    ok = (::fsync(fd) == 0) && ok;
    ok = (::close(fd) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), file_.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

// Runs change on a freshly loaded store and saves only if it returns true. The result is false if
// the lock file can't be opened, change declines or saving fails.
template <typename Change> bool Registry::modify(Change change) {
    std::error_code ec;
    // The error is ignored here; if the folder is really missing, opening the lock file below
    // fails.
    std::filesystem::create_directories(file_.parent_path(), ec);
    // The lock is on a file of its own because save replaces the data file, and a lock on that
    // would stay with the old file.
    const auto lockName = file_.string() + ".lock";
    const int lockFd = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) {
        return false;
    }
    ::flock(lockFd, LOCK_EX);
    // Loaded only once the lock is held; otherwise two writers could start from the same contents
    // and the later save would drop the other's change.
    Store store = load();
    bool ok = change(store);
    if (ok) {
        ok = save(store);
    }
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
    return ok;
}

std::optional<std::uint32_t> Registry::getDword(const std::string& key, const std::string& name) const {
    const Store store = load();
    auto k = store.keys.find(lower(key));
    if (k == store.keys.end()) return std::nullopt;
    auto v = k->second.values.find(lower(name));
    // A value of another type is reported as absent, not converted. The payload must have the
    // eight digits setDword writes: 10 is kept as "0000000A".
    if (v == k->second.values.end() || v->second.type != "dword" || v->second.payload.size() != 8) return std::nullopt;
    try {
        return static_cast<std::uint32_t>(std::stoul(v->second.payload, nullptr, 16));
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::wstring> Registry::getString(const std::string& key, const std::string& name) const {
    const Store store = load();
    auto k = store.keys.find(lower(key));
    if (k == store.keys.end()) return std::nullopt;
    auto v = k->second.values.find(lower(name));
    if (v == k->second.values.end() || v->second.type != "sz") return std::nullopt;
    return hexToWide(v->second.payload);
}

std::optional<std::vector<std::uint8_t>> Registry::getBinary(const std::string& key, const std::string& name) const {
    const Store store = load();
    auto k = store.keys.find(lower(key));
    if (k == store.keys.end()) return std::nullopt;
    auto v = k->second.values.find(lower(name));
    if (v == k->second.values.end() || v->second.type != "hex") return std::nullopt;
    return hexToBytes(v->second.payload);
}

namespace {
template <typename Store, typename Value>
bool put(Store& store, const std::string& key, const std::string& name, const char* type, std::string payload) {
    auto& k = store.keys[lower(key)];
    // A new entry takes the caller's spelling; an existing one keeps its own, so setting "NAME"
    // after "Name" changes the value but not the stored name.
    if (k.name.empty()) k.name = key;
    auto& v = k.values[lower(name)];
    if (v.name.empty()) v.name = name;
    v.type = type;
    v.payload = std::move(payload);
    return true;
}
} // namespace

bool Registry::setDword(const std::string& key, const std::string& name, std::uint32_t value) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "%08X", value);
    return modify([&](Store& s) { return put<Store, Value>(s, key, name, "dword", buf); });
}

bool Registry::setString(const std::string& key, const std::string& name, const std::wstring& value) {
    return modify([&](Store& s) { return put<Store, Value>(s, key, name, "sz", wideToHex(value)); });
}

bool Registry::setBinary(const std::string& key, const std::string& name, const std::vector<std::uint8_t>& value) {
    return modify([&](Store& s) { return put<Store, Value>(s, key, name, "hex", bytesToHex(value)); });
}

// Returns false and leaves the file untouched if the value isn't there. Deleting a key's last
// value keeps the key itself.
bool Registry::deleteValue(const std::string& key, const std::string& name) {
    return modify([&](Store& s) {
        auto k = s.keys.find(lower(key));
        return k != s.keys.end() && k->second.values.erase(lower(name)) > 0;
    });
}

bool Registry::deleteKey(const std::string& key) {
    return modify([&](Store& s) {
        const std::string base = lower(key);
        bool any = false;
        for (auto it = s.keys.begin(); it != s.keys.end();) {
            // The added backslash limits the match to the key and its subkeys: "soft" also removes
            // "soft\x" but not "software".
            if (it->first == base || it->first.rfind(base + "\\", 0) == 0) {
                it = s.keys.erase(it);
                any = true;
            } else {
                ++it;
            }
        }
        return any;
    });
}

// The names come back as first written, sorted by their lower-case form. An unknown key gives an
// empty list, just like a key without values.
std::vector<std::string> Registry::valueNames(const std::string& key) const {
    std::vector<std::string> names;
    const Store store = load();
    auto k = store.keys.find(lower(key));
    if (k != store.keys.end()) {
        for (const auto& [_, v] : k->second.values) names.push_back(v.name);
    }
    return names;
}

bool Registry::keyExists(const std::string& key) const {
    const std::string base = lower(key);
    const Store store = load();
    for (const auto& [name, _] : store.keys) {
        // A key also exists when only something below it is stored: with just "A\B" in the file,
        // "a" is found.
        if (name == base || name.rfind(base + "\\", 0) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace platform
