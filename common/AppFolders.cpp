/*
 * Resolves the suite's program, shared and per-user folders, creating them when missing, and
 * handles deletion, copying and link files. A kind number picks a base and a name from one table,
 * and getAppFolder joins them with an optional subpath and creates the levels. Paths are wide
 * strings at the interface and become UTF-8 through TextCodec before they reach the filesystem
 * library. Filesystem errors are collected in error codes, and several functions return a path
 * even if creating it failed. Links written by createShortcut use the escaping that readShortcut
 * undoes.
 */
#include "common/AppFolders.h"

#include "common/TextCodec.h"
#include "platform/folders/Folders.h"
#include "platform/sync/ThreadName.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

enum class Base { Program, Common, User };

struct FolderKind {
    Base base;
    const wchar_t* name;
};

// The position in this table is the kind number callers pass, so entries must keep their order.
// For example, kind 4 is Classifiers beside the program and kind 5 is Classifiers in the shared
// data; the logging code relies on 1 being the logs folder.
constexpr std::array<FolderKind, 12> kFolders{{
    {Base::Program, L"rfdefinitions"},
    {Base::Common, L"logs"},
    {Base::Common, L"LocalSettings"},
    {Base::Program, L"Predefined"},
    {Base::Program, L"Classifiers"},
    {Base::Common, L"Classifiers"},
    {Base::User, L"SnapshotBuffers"},
    {Base::User, L"Certs"},
    {Base::User, L"ViduvudaCaptures"},
    {Base::User, L"ViduvudaViewsWiFi"},
    {Base::User, L"ViduvudaViewsRFID"},
    {Base::Program, L"firmware"},
}};

fs::path toPath(const std::wstring& w) {
    return fs::path(common::TextCodec::toUtf8(w));
}

std::wstring fromPath(const fs::path& p) {
    return common::TextCodec::fromUtf8(p.string());
}

// An empty string becomes "/".
std::wstring withSlash(std::wstring s) {
    if (s.empty() || s.back() != L'/') {
        s.push_back(L'/');
    }
    return s;
}

// The maker and product levels, created one by one below a base folder.
std::wstring productFolder(const fs::path& base) {
    // Errors are dropped on purpose of the flow: a level that already exists is no error, and the
    // path is returned whether or not the folders could be made.
    std::error_code ec;
    const fs::path maker = base / "Varno";
    fs::create_directories(base, ec);
    fs::create_directory(maker, ec);
    const fs::path product = maker / "Varno Brisvane";
    fs::create_directory(product, ec);
    return withSlash(fromPath(product));
}

// A lone "/" is kept, and "a//" becomes "a/". Without the strip, a path ending in a slash would
// have an empty filename(), and a symbolic link named that way would be followed instead of
// examined itself.
std::wstring stripOneSlash(const std::wstring& path) {
    if (path.size() > 1 && path.back() == L'/') {
        return path.substr(0, path.size() - 1);
    }
    return path;
}

// Desktop-entry strings escape backslash and line breaks.
std::string escapeEntry(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

// Consumes a backslash together with the character after it, so an escaped backslash followed by n
// gives a backslash and an n, not a line break. An unknown escape yields its second character, and
// a lone backslash at the end is kept.
std::string unescapeEntry(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char n = s[++i];
            out.push_back(n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n);
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Works on the UTF-8 bytes, so a space becomes %20 and a two-byte letter becomes two escapes. The
// unsigned type keeps isalnum defined for bytes above 127 and limits the hex output to two digits,
// which fits buf with its terminator.
std::string percentEncode(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

bool percentDecode(const std::string& s, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out.push_back(s[i]);
            continue;
        }
        // Two hex digits must follow: "%41" gives "A", while "%4" fails. Checking them first also
        // means stoi cannot throw. On failure out may hold the part decoded so far.
        if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            return false;
        }
        out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
        i += 2;
    }
    return true;
}

} // namespace

std::wstring getUserDataFolder() {
    return productFolder(platform::Folders::documentsFolder());
}

std::wstring getCommonDataFolder() {
    return productFolder(platform::Folders::commonAppDataFolder());
}

std::wstring getExeFolder() {
    // Worked out on the first call and kept, since the executable's folder is asked for
    // repeatedly.
    static const std::wstring folder = withSlash(fromPath(platform::Folders::executablePath().parent_path()));
    return folder;
}

std::wstring getAppFolder(int kind, const wchar_t* sub) {
    if (kind < 0 || kind >= static_cast<int>(kFolders.size())) {
        return {};
    }
    const FolderKind& k = kFolders[static_cast<std::size_t>(kind)];
    const std::wstring base = k.base == Base::Program ? getExeFolder()
                              : k.base == Base::Common ? getCommonDataFolder()
                                                        : getUserDataFolder();
    const std::wstring folder = base + k.name;
    std::wstring subText = sub ? sub : L"";
    // A backslash is an ordinary file-name character here; callers mean a separator.
    for (auto& c : subText) {
        if (c == L'\\') c = L'/';
    }
    // The base already ends in a slash, so only the subpath needs one. With kind 1 and a sub of
    // a\b the result ends in logs/a/b; with a null sub it ends in logs, without a slash.
    const std::wstring result = sub ? folder + L"/" + subText : folder;
    if (!folderExists(result)) {
        std::error_code ec;
        // create_directory makes a single level, so the path is built up from the folder itself,
        // one part at a time. A failure is not reported; the caller gets the path regardless.
        fs::path level = toPath(folder);
        fs::create_directory(level, ec);
        for (const auto& part : splitString(subText, L"/")) {
            level /= toPath(part);
            fs::create_directory(level, ec);
        }
    }
    return result;
}

bool folderExists(const std::wstring& path) {
    const std::wstring p = stripOneSlash(path);
    if (p.empty()) {
        return false;
    }
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // existing.
    return fs::exists(fs::symlink_status(toPath(p), ec));
}

bool deleteFolder(const std::wstring& path, bool permanently) {
    const fs::path target = toPath(stripOneSlash(path));
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(target, ec))) {
        return false;
    }
    if (permanently) {
        fs::remove_all(target, ec);
        return !ec;
    }
    // Into the desktop trash: the entry under files/ and its origin under info/.
    const fs::path trash = platform::Folders::trashFolder();
    fs::create_directories(trash / "files", ec);
    fs::create_directories(trash / "info", ec);
    const std::string baseName = target.filename().string();
    // Looks for a free trash name: "logs" first, then "logs.2", "logs.3" and so on.
    for (int n = 1; n < 10000; ++n) {
        const std::string name = n == 1 ? baseName : baseName + "." + std::to_string(n);
        const fs::path infoPath = trash / "info" / (name + ".trashinfo");
        // The x flag makes creation fail if the file exists, so making the info file reserves the
        // name in one step, even against another program. Only a name clash moves on to the next
        // number; other errors end the attempt.
        std::FILE* info = std::fopen(infoPath.c_str(), "wx");
        if (!info) {
            if (errno == EEXIST) continue;
            return false;
        }
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char when[32];
        std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
        const std::string body = "[Trash Info]\nPath=" + percentEncode(fs::absolute(target, ec).string()) +
                                 "\nDeletionDate=" + when + "\n";
        const bool written = std::fwrite(body.data(), 1, body.size(), info) == body.size();
        std::fclose(info);
        // rename can replace an existing file or empty folder, so a leftover under files/ is
        // checked for first. If the write, this check or the rename fails, the info file is
        // removed again so that it does not describe an item that never arrived.
        if (written && !fs::exists(trash / "files" / name, ec)) {
            fs::rename(target, trash / "files" / name, ec);
            if (!ec) return true;
        }
        fs::remove(infoPath, ec);
        return false;
    }
    return false;
}

int copyFolder(const std::wstring& source, const std::wstring& target) {
    std::error_code ec;
    const fs::path src = toPath(source);
    const fs::path dst = toPath(target);
    // Creates one level only, so the parent of the target must exist. The result is not reported,
    // because the next call overwrites ec.
    fs::create_directory(dst, ec);
    fs::directory_iterator it(src, ec);
    if (ec) {
        return 0; // nothing to enumerate
    }
    // When increment fails it sets ec and turns the iterator into the end iterator, so the loop
    // stops and the return below passes the error on.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') {
            continue;
        }
        // Kept apart from ec so that one entry that cannot be copied neither ends the listing nor
        // changes the result. Errors from nested folders are ignored in the same way.
        std::error_code entryError;
        if (it->is_directory(entryError)) {
            copyFolder(fromPath(src / name), fromPath(dst / name));
        } else {
            fs::copy_file(src / name, dst / name, fs::copy_options::skip_existing, entryError);
        }
    }
    return ec ? ec.value() : 0;
}

bool isXpSp2OrOlder() {
    return false;
}

HRESULT createShortcut(const std::wstring& target, const std::wstring& link, const std::wstring& description) {
    const std::string body = "[Desktop Entry]\nType=Link\nName=" + escapeEntry(common::TextCodec::toUtf8(description)) +
                             "\nURL=file://" + percentEncode(common::TextCodec::toUtf8(target)) + "\n";
    const fs::path linkPath = toPath(link);
    // The text goes to a temporary file beside the link and is renamed over it, so a reader finds
    // the old link or the complete new one. The inner block closes the stream before the rename.
    const fs::path tmp = linkPath.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        // errno may be 0 here, and hresultFromErrno(0) would be S_OK, so EIO stands in for it.
        if (!out) return hresultFromErrno(errno ? errno : EIO);
        out << body;
        if (!out.flush()) return E_FAIL;
    }
    std::error_code ec;
    fs::rename(tmp, linkPath, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return E_FAIL;
    }
    return S_OK;
}

// link is taken by value, so a caller may pass the same string as link and target without the
// clear below erasing the name. Both outputs stay empty on failure.
HRESULT readShortcut(void* /*window*/, std::wstring link, std::wstring& target, std::wstring& description) {
    target.clear();
    description.clear();
    std::ifstream in(toPath(link), std::ios::binary);
    if (!in) {
        return hresultFromErrno(errno ? errno : ENOENT);
    }
    std::string line, url, name;
    bool header = false;
    // Lines may come in any order and unknown ones are skipped; if URL or Name is repeated, the
    // last one counts.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "[Desktop Entry]") header = true;
        else if (line.rfind("URL=", 0) == 0) url = line.substr(4);
        else if (line.rfind("Name=", 0) == 0) name = line.substr(5);
    }
    std::string path;
    if (!header || url.rfind("file://", 0) != 0 || !percentDecode(url.substr(7), path)) {
        return E_FAIL;
    }
    target += common::TextCodec::fromUtf8(path);
    description += common::TextCodec::fromUtf8(unescapeEntry(name));
    return S_OK;
}

HRESULT createLogsShortcut() {
    const std::wstring link = getUserDataFolder() + L"Logs.lnk";
    // getAppFolder creates the logs folder if needed before the link to it is written. The link's
    // own path also serves as its description.
    return createShortcut(getAppFolder(1), link, link);
}

void setThreadName(pthread_t thread, const char* name) {
    platform::setThreadName(thread, name ? name : "");
}

// Skipping a whole run of delimiters before each part is what rules out empty parts: "a//b/" split
// at "/" gives "a" and "b", and a text of delimiters alone gives an empty list.
std::vector<std::wstring> splitString(const std::wstring& text, const std::wstring& delimiters) {
    std::vector<std::wstring> parts;
    std::size_t start = text.find_first_not_of(delimiters);
    while (start != std::wstring::npos) {
        const std::size_t end = text.find_first_of(delimiters, start);
        parts.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        start = end == std::wstring::npos ? end : text.find_first_not_of(delimiters, end);
    }
    return parts;
}
