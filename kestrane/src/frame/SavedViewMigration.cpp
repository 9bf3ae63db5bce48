/*
 * Gives each predefined view file of one band mode a read-only shortcut in the links folder,
 * pointing to an ".svc" file in the views folder, which is copied there first on request.
 * ParseName picks the files and splits their names; Run works through them in sorted order. A file
 * that fails is skipped and the rest go on. The result lists the shortcuts by number, and stays
 * empty when nothing is copied.
 */
#include "kestrane/src/frame/SavedViewMigration.h"

#include "common/AppFolders.h"
#include "common/TextCodec.h"

#include <algorithm>
#include <cwchar>
#include <filesystem>

namespace fs = std::filesystem;

bool SavedViewMigration::ParseName(const std::wstring& fileName, int bandMode, std::wstring& base, int& number) {
    // Every band mode but 1 takes the second suffix.
    const std::wstring suffix = bandMode == 1 ? L".dsv.wifi" : L".dsv.rfid";
    if (fileName.size() <= suffix.size() || !fileName.ends_with(suffix)) return false;
    const std::wstring rest = fileName.substr(0, fileName.size() - suffix.size());
    // The last dot counts, so "My.View.3" gives base "My.View" and number 3. A dot in first place
    // would leave an empty base.
    const std::size_t dot = rest.rfind(L'.');
    if (dot == std::wstring::npos || dot == 0) return false;
    // The number reads as "%d" would: an optional sign and at least one digit.
    const wchar_t* digits = rest.c_str() + dot + 1;
    wchar_t* end = nullptr;
    const long n = std::wcstol(digits, &end, 10);
    // The bounds keep the cast to int exact; wcstol returns an extreme value on overflow, which
    // they reject too.
    if (end == digits || n < -1000000 || n > 1000000) return false;
    base = rest.substr(0, dot);
    number = static_cast<int>(n);
    return true;
}

std::vector<std::pair<int, std::wstring>> SavedViewMigration::Run(int bandMode, const Folders& folders, bool copy) {
    std::vector<std::pair<int, std::wstring>> defaults;
    std::error_code ec;
    const fs::path predefined(common::TextCodec::toUtf8(folders.predefined));
    std::vector<fs::path> found;
    // A folder that cannot be read ends the loop through the error code, without an exception.
    for (fs::directory_iterator it(predefined, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) found.push_back(it->path());
    }
    // Directory order is unspecified. Sorting fixes the order of the result and, when "A.1" and
    // "A.2" both become "A.svc", which copy is written last.
    std::sort(found.begin(), found.end());
    const fs::path views(common::TextCodec::toUtf8(folders.views));
    const fs::path links(common::TextCodec::toUtf8(folders.links));
    for (const fs::path& source : found) {
        std::wstring base;
        int number = 0;
        if (!ParseName(common::TextCodec::fromUtf8(source.filename().string()), bandMode, base, number)) continue;
        const std::string name = common::TextCodec::toUtf8(base) + ".svc";
        const fs::path target = views / name;
        if (copy) {
            fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
            // No shortcut is made or replaced for a file that was not copied.
            if (ec) continue;
        }
        const fs::path link = links / name;
        // A read-only shortcut from an earlier run is replaced.
        fs::permissions(link, fs::perms::owner_write, fs::perm_options::add, ec);
        if (createShortcut(common::TextCodec::fromUtf8(target.string()), common::TextCodec::fromUtf8(link.string()),
                           base) < 0) {
            continue;
        }
        fs::permissions(link, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove, ec);
        // Numbers in file names count from 1, the result from 0: number 3 is entered as 2.
        if (copy) defaults.emplace_back(number - 1, common::TextCodec::fromUtf8(link.string()));
    }
    return defaults;
}
