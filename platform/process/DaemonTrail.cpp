/*
 * Scans a daemon's folder for logs, crash files and dumps, decides whether they are worth keeping,
 * then copies them and prints excerpts. The shorter overloads of keep() fill in the verdict and
 * label from the installed probes and pass them to the longest one, which does the work. That one
 * collects file names and sizes first, searches the logs for a fatal error, and creates a folder
 * only after the decision to keep.
 */
#include "platform/process/DaemonTrail.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <vector>

namespace fs = std::filesystem;

namespace platform {

namespace {

// Both stay null until setProbe() is called; keep() then takes the test as not failed and the
// label as empty.
std::atomic<bool (*)()> failedProbe{nullptr};
std::atomic<std::string (*)()> nameProbe{nullptr};

// A test's folder holds a few daemons' folders at most; a bound keeps a wrong root cheap.
constexpr int kMaxEntries = 20000;
// A daemon's log files are 512 KB each; a fatal error is looked for in this much of each.
constexpr std::uintmax_t kSearchBytes = 16u << 20;

struct Found {
    fs::path path;
    std::uintmax_t size = 0;
    fs::file_time_type written;
};

// The prefix and the ending take nine characters, so a longer name has something between them:
// deLog0.txt matches, deLog.txt does not.
bool isLog(const std::string& name)
{
    return name.rfind("deLog", 0) == 0 && name.size() > 9 && name.compare(name.size() - 4, 4, ".txt") == 0;
}

// The last `bytes` of a file (all of it when shorter).
std::string tail(const fs::path& path, std::uintmax_t size, std::uintmax_t bytes)
{
    std::ifstream in(path, std::ios::binary);
    const std::uintmax_t from = size > bytes ? size - bytes : 0;
    in.seekg(static_cast<std::streamoff>(from));
    // size dates from the scan. If the file has shrunk since or cannot be opened, fewer bytes
    // arrive and the resize below drops the unused zeros.
    std::string text(static_cast<std::size_t>(size - from), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// Copies the file's last `bytes`; the number of bytes written.
std::uintmax_t copyTail(const Found& f, const fs::path& to, std::uintmax_t bytes)
{
    std::ifstream in(f.path, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    if (!in || !out)
        return 0;
    const std::uintmax_t from = f.size > bytes ? f.size - bytes : 0;
    in.seekg(static_cast<std::streamoff>(from));
    std::vector<char> buffer(1 << 16);
    std::uintmax_t written = 0;
    // The last read may hit the end of the file and fail the stream, but gcount() still tells how
    // much of the buffer to write.
    while (in && written < bytes) {
        in.read(buffer.data(), static_cast<std::streamsize>(std::min<std::uintmax_t>(buffer.size(), bytes - written)));
        out.write(buffer.data(), in.gcount());
        written += static_cast<std::uintmax_t>(in.gcount());
    }
    return written;
}

std::string flatName(const fs::path& root, const fs::path& file)
{
    std::string name = file.lexically_relative(root).generic_string();
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

// Makes a label usable as one folder name: a slash, as in "Suite/Case.Name/0", would otherwise
// create nested folders.
std::string safeLabel(std::string label)
{
    for (char& c : label)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            c = '_';
    return label.substr(0, 120);
}

} // namespace

void DaemonTrail::setProbe(Probe probe)
{
    failedProbe = probe.failed;
    nameProbe = probe.name;
}

fs::path DaemonTrail::keep(const fs::path& folder) { return keep(folder, std::cout); }

fs::path DaemonTrail::keep(const fs::path& folder, std::ostream& out)
{
    // Each pointer is loaded once, so the one tested for null is the one called even if setProbe()
    // runs meanwhile.
    bool (*const failed)() = failedProbe.load();
    std::string (*const name)() = nameProbe.load();
    return keep(folder, failed && failed(), name ? name() : std::string{}, out, {}, Limits{});
}

fs::path DaemonTrail::keep(const fs::path& folder, bool failed, const std::string& label, std::ostream& out,
                           const fs::path& into, const Limits& limits)
{
    std::vector<Found> logs, crashes;
    std::error_code ec;
    int entries = 0;
    // Directories count toward the bound too. A folder that cannot be opened sets ec and gives no
    // entries; an error on the way ends the scan with what was found so far.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end && ++entries < kMaxEntries; it.increment(ec)) {
        // Separate from ec, so that a file that vanishes during the scan is skipped without ending
        // the loop.
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc))
            continue;
        const std::string fileName = it->path().filename().string();
        const bool log = isLog(fileName);
        if (!log && fileName != "crashFile" && fileName != "tarnwick2.dmp")
            continue;
        Found f{it->path(), it->file_size(fileEc), it->last_write_time(fileEc)};
        if (fileEc)
            continue;
        (log ? logs : crashes).push_back(f);
    }
    // A crash file or a fatal error in a log: a daemon ended on its fatal path.
    std::map<fs::path, std::string> fatalLines;
    for (const Found& f : logs) {
        const std::string text = tail(f.path, f.size, kSearchBytes);
        // Only the first match is used, with up to 2000 bytes before it and 300 from it on. A
        // match at 5000 gives bytes 3000 to 5300; one at 400 gives the first 700.
        const std::size_t at = text.find("FatalError");
        if (at != std::string::npos)
            fatalLines[f.path] = text.substr(at > 2000 ? at - 2000 : 0, std::min<std::size_t>(at, 2000) + 300);
    }
    // A dump alone does not count as a fatal end; it is kept only along with another reason.
    const bool fatal = !fatalLines.empty() ||
                       std::any_of(crashes.begin(), crashes.end(), [](const Found& f) { return f.path.filename() == "crashFile"; });
    if ((!failed && !fatal) || (logs.empty() && crashes.empty()))
        return {};

    fs::path root = into;
    if (root.empty()) {
        const char* named = std::getenv("KESTRANE_KEEP_DIR");
        root = named && *named ? fs::path(named) : fs::temp_directory_path(ec) / "kestrane-kept";
    }
    static std::atomic<int> counter{0};
    const fs::path kept = root / (safeLabel(label.empty() ? "daemon" : label) + "-" + std::to_string(::getpid()) + "-" +
                                  std::to_string(counter++));
    // Overwrites whatever the scan left in ec; from here on ec tells only whether the kept folder
    // could be created.
    fs::create_directories(kept, ec);
    out << "---- daemon trail of " << folder.string() << ": " << (failed ? "the test failed" : "")
        << (failed && fatal ? ", " : "") << (fatal ? "a daemon ended on its fatal path" : "") << "; kept in "
        << (ec ? "(nothing: " + ec.message() + ")" : kept.string()) << "\n";

    std::uintmax_t total = 0;
    for (const std::vector<Found>* group : {&logs, &crashes})
        for (const Found& f : *group) {
            const bool dump = f.path.filename() == "tarnwick2.dmp";
            // A dump is copied whole or not at all, other files may be cut to their tail. Logs go
            // first, so a large dump cannot use up the total before them.
            const std::uintmax_t want = dump ? f.size : std::min(f.size, limits.copyFile);
            if (ec || (dump && f.size > limits.copyDump) || total + want > limits.copyTotal) {
                out << "not kept: " << f.path.string() << " (" << f.size << " bytes)\n";
                continue;
            }
            total += copyTail(f, kept / flatName(folder, f.path), want);
        }

    // The two newest logs of each daemon's folder, and each fatal error with what led to it.
    std::map<fs::path, std::vector<Found>> byFolder;
    for (const Found& f : logs)
        byFolder[f.path.parent_path()].push_back(f);
    for (auto& [dir, files] : byFolder) {
        std::sort(files.begin(), files.end(), [](const Found& a, const Found& b) { return a.written > b.written; });
        for (std::size_t i = 0; i < files.size() && i < 2; ++i)
            out << "---- tail of " << files[i].path.string() << "\n"
                << tail(files[i].path, files[i].size, limits.printTail) << "\n";
    }
    for (const auto& [path, text] : fatalLines)
        out << "---- fatal error in " << path.string() << "\n" << text << "\n";
    out << "---- end of the daemon trail\n" << std::flush;
    // The tails were read from the original files, so they are printed even when the folder could
    // not be made and the result is empty.
    return ec ? fs::path{} : kept;
}

} // namespace platform
