#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// A text export in the making: a temporary file ("exp" + a unique part, in the user's temporary
// folder) that a plot, chart or list writes its lines into before the user names the real file.
class ExportFile {
public:
    // Null when the file cannot be made or opened.
    static std::unique_ptr<ExportFile> Create();
    ~ExportFile();
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    std::FILE* Stream() const { return stream_; }
    // Writes the text as UTF-8; false when the write failed.
    bool WriteLine(const std::wstring& line);
    const std::string& Path() const { return path_; }
    // Closes the stream; the file stays.
    bool Close();

private:
    ExportFile(std::FILE* stream, std::string path) : stream_(stream), path_(std::move(path)) {}

    std::FILE* stream_; // null once closed
    std::string path_;
};

// Asks the user where a file goes: title, filter, default extension, default name and the folder
// to start in (empty: the dialog's own). Nothing when the user cancelled.
using SaveFileChooser = std::function<std::optional<std::wstring>(
    const std::wstring& title, const std::wstring& filter, const std::wstring& extension,
    const std::wstring& defaultName, const std::wstring& initialFolder)>;

// The platform's save dialog.
SaveFileChooser SystemSaveFileChooser();

// Closes the export, asks where it goes (title 732, filter 733, extension "csv", name 731 + the
// local time formatted with 427, starting in the user's "CaptureDisplayFolder") and moves it there,
// replacing a file of that name; when the move fails, to that name + ".1" up to ".19". Cancel
// deletes it. A folder other than the remembered one is remembered. Returns the final path, or
// nothing when cancelled or every move failed (the data then stays in the temporary file).
std::optional<std::wstring> SaveExportFileAs(std::unique_ptr<ExportFile> file, const SaveFileChooser& chooser);
