/*
 * Collects export lines in a temporary file and later moves that file to a name the user picks.
 * Create opens the file, WriteLine appends to it, and SaveExportFileAs takes ownership, closes the
 * stream and only then runs the chooser. Destroying an ExportFile closes its stream but leaves the
 * file on disk, so the file outlives the object until it is moved or the user cancels.
 */
#include "kestrane/src/uiutil/ExportFile.h"

#include "common/AppFolders.h"
#include "common/TextCodec.h"
#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/registry/BConsoleRegEntry.h"
#include "kestrane/src/uiutil/UiResourceIds.h"
#include "kestrane/src/uiutil/UiText.h"

#include <QFileDialog>
#include <QString>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace {

constexpr std::size_t kFolderValueBytes = 520;

std::string TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// Moves replacing the target, copying across file systems.
bool MoveReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    // rename cannot cross file systems, so a failure leads to a copy over the target. If the copy
    // fails too, the source is left in place and can be tried with another target.
    std::filesystem::rename(from, to, ec);
    if (!ec) return true;
    if (!std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec)) return false;
    // A failed removal is ignored: the target is already complete, so the move counts as done.
    std::filesystem::remove(from, ec);
    return true;
}

std::wstring LocalTimeText(std::uint32_t formatId) {
    const std::wstring format = LoadResString(formatId);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    wchar_t buffer[261] = {};
    if (format.empty() || std::wcsftime(buffer, 261, format.c_str(), &local) == 0) return {};
    return buffer;
}

} // namespace

std::unique_ptr<ExportFile> ExportFile::Create() {
    std::string pattern = TempFolder() + "/expXXXXXX";
    // mkstemp replaces the XXXXXX in pattern with the unique part, so pattern then holds the real
    // path that the object keeps.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return nullptr;
    std::FILE* stream = ::fdopen(fd, "w");
    if (!stream) {
        ::close(fd);
        ::unlink(pattern.c_str());
        return nullptr;
    }
    return std::unique_ptr<ExportFile>(new ExportFile(stream, pattern));
}

ExportFile::~ExportFile() { Close(); }

bool ExportFile::WriteLine(const std::wstring& line) {
    if (!stream_) return false;
    const std::string text = common::TextCodec::toUtf8(line) + "\n";
    // The stream is buffered, so true here does not prove that the data reached the disk; a late
    // error shows up in Close.
    return std::fwrite(text.data(), 1, text.size(), stream_) == text.size();
}

bool ExportFile::Close() {
    if (!stream_) return true;
    const bool ok = std::fclose(stream_) == 0;
    // fclose ends the stream even when it reports an error, so the pointer is cleared either way
    // and a second Close returns true.
    stream_ = nullptr;
    return ok;
}

SaveFileChooser SystemSaveFileChooser() {
    return [](const std::wstring& title, const std::wstring& filter, const std::wstring& extension,
              const std::wstring& defaultName, const std::wstring& initialFolder) -> std::optional<std::wstring> {
        QFileDialog dialog(nullptr, QString::fromStdWString(title), QString::fromStdWString(initialFolder),
                           QString::fromStdWString(filter));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QString::fromStdWString(extension));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.selectFile(QString::fromStdWString(defaultName));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().front().toStdWString();
    };
}

std::optional<std::wstring> SaveExportFileAs(std::unique_ptr<ExportFile> file, const SaveFileChooser& chooser) {
    if (!file) return std::nullopt;
    // The path is copied first because reset() destroys the object that holds it.
    const std::string tempPath = file->Path();
    file->Close();
    file.reset();

    const std::wstring defaultName = LoadResString(res::kIdsExportNamePrefix) + LocalTimeText(res::kIdsExportTimeFormat);
    const BConsoleRegEntry_CU user;
    std::wstring remembered;
    const bool haveRemembered = user.ReadString("CaptureDisplayFolder", remembered, kFolderValueBytes);
    std::wstring initial;
    if (haveRemembered && !remembered.empty()) {
        std::error_code ec;
        const std::filesystem::path folder(common::TextCodec::toUtf8(remembered));
        // A remembered folder that is gone is created again; if that fails, initial stays empty.
        if (std::filesystem::is_directory(folder, ec) || std::filesystem::create_directories(folder, ec)) initial = remembered;
    }

    const std::optional<std::wstring> chosen = chooser(LoadResString(res::kIdsExportFileTitle), LoadResString(res::kIdsExportFileFilter),
                                                       L"csv", defaultName, initial);
    std::error_code ec;
    if (!chosen) {
        std::filesystem::remove(tempPath, ec);
        return std::nullopt;
    }
    const std::wstring folder = GetFolderPart(*chosen);
    // Stored before the move, so the folder is remembered even if every move fails.
    if (!haveRemembered || folder != remembered) user.WriteString("CaptureDisplayFolder", folder);

    const std::string target = common::TextCodec::toUtf8(*chosen);
    if (MoveReplacing(tempPath, target)) return chosen;
    for (int n = 1; n <= 19; ++n) {
        // For a.csv the tries are a.csv.1, a.csv.2 and so on, and each replaces an existing file
        // of that name.
        const std::string numbered = target + "." + std::to_string(n);
        if (MoveReplacing(tempPath, numbered)) return common::TextCodec::fromUtf8(numbered);
    }
    return std::nullopt;
}
