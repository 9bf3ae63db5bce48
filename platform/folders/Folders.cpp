/*
 * Works out each folder afresh on every call from the environment, with fallbacks that end at the
 * home folder. Nothing is cached, so a changed variable shows in the next call. The path is
 * returned whether or not the folder exists.
 */
#include "Folders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace platform {

namespace {
// An unset or relative XDG variable is to be ignored.
const char* absoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    // An empty value fails the slash test too, so it counts as unset.
    return (v && v[0] == '/') ? v : nullptr;
}

std::filesystem::path dataHome() {
    if (const char* v = absoluteEnv("XDG_DATA_HOME")) {
        return v;
    }
    return Folders::homeFolder() / ".local" / "share";
}
} // namespace

std::filesystem::path Folders::homeFolder() {
    if (const char* v = absoluteEnv("HOME")) {
        return v;
    }
    // Reached when HOME is unset or relative. The record belongs to the C library and a later
    // lookup may overwrite it, so the folder is copied into the returned path.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
        return pw->pw_dir;
    }
    return std::filesystem::temp_directory_path();
}

std::filesystem::path Folders::documentsFolder() {
    if (const char* v = absoluteEnv("XDG_DOCUMENTS_DIR")) {
        return v;
    }
    return homeFolder() / "Documents";
}

std::filesystem::path Folders::commonAppDataFolder() {
    // Taken as it stands, while the XDG fallback has the suite's folder name appended.
    if (const char* v = absoluteEnv("KESTRANE_COMMON_DIR")) {
        return v;
    }
    return dataHome() / "kestrane";
}

std::filesystem::path Folders::userConfigFolder() {
    if (const char* v = absoluteEnv("XDG_CONFIG_HOME")) {
        return std::filesystem::path(v) / "kestrane";
    }
    return homeFolder() / ".config" / "kestrane";
}

std::filesystem::path Folders::machineConfigFolder() {
    if (const char* v = absoluteEnv("KESTRANE_MACHINE_DIR")) {
        return v;
    }
    return userConfigFolder();
}

std::filesystem::path Folders::trashFolder() {
    return dataHome() / "Trash";
}

std::filesystem::path Folders::executablePath() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    // With the error code a failed read gives an empty path instead of an exception.
    return ec ? std::filesystem::path() : p;
}

} // namespace platform
