/*
 * Resolves shortcut files to targets that can really be opened, and compares wide text with UTF-8
 * text by widening the narrow side first.
 */
#include "kestrane/src/controls/ControlUtilities.h"

#include "common/AppFolders.h"
#include "common/TextCodec.h"
#include "kestrane/src/core/BUserMessages.h"
#include "kestrane/src/core/ResourceIds.h"
#include "kestrane/src/core/ResourceText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A directory also opens with O_RDONLY, so the type is checked too, on the descriptor and not on
// the path again, which keeps the check on the very file opened.
bool OpensForReading(const std::wstring& path) {
    const std::string narrow = common::TextCodec::toUtf8(path);
    const int fd = ::open(narrow.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool file = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return file;
}

} // namespace

bool ResolveShortcut(const std::wstring& path, std::wstring& target) {
    std::wstring resolved;
    std::wstring description;
    // The path is read into a local, so target stays untouched whenever false is returned; an
    // empty path fails without a message.
    if (readShortcut(nullptr, path, resolved, description) < 0 || resolved.empty()) return false;
    if (!OpensForReading(resolved)) {
        ShowMessageBox(LoadResString(res::kIdsShortcutTargetMissing), LoadResString(res::kIdsAppTitle),
                       BUserMessages::kOk | BUserMessages::kIconWarning);
        return false;
    }
    target = resolved;
    return true;
}

bool EqualsAnsiText(std::wstring_view text, std::string_view ansi) {
    return common::TextCodec::fromUtf8(ansi) == text;
}
