#pragma once

#include <string>

namespace views {

// The names a spectrum view shows and writes: its title, its temporary view file, the band type
// of its default view and the extension a chosen file gets.
class ViewNames {
public:
    // base, " (n)" for the second and later views, and " 'name'" of the file shown (a migrated
    // name cut before ".dsv").
    static std::wstring Title(const std::wstring& base, int instance, const std::wstring& currentFile);
    // The file name (no folder) of the view's temporary view file.
    static std::wstring TempFileName(int instance, const std::wstring& currentFile);
    // True when the path names the view's own unnamed temporary file.
    static bool IsOwnTempFile(const std::wstring& path, int instance);
    // ".svc" appended when the file name has no dot.
    static std::wstring WithViewExtension(const std::wstring& path);
    // Whether the file dialog's default-view box is ticked for a file name (".svc" added when it
    // has no dot): when it names the default view.
    static bool IsDefaultView(const std::wstring& defaultPath, const std::wstring& name);
    // The default view path after a file was chosen with the box ticked or not: the chosen file,
    // or, unticked, no default when the chosen file was it.
    static std::wstring DefaultAfterChoice(const std::wstring& defaultPath, const std::wstring& chosen, bool ticked);
    // "WIFI" for index 0, "RFID" for any other.
    static const char* BandTypeName(int index);
    // File name without folder; without extension when asked.
    static std::wstring FileName(const std::wstring& path, bool withExtension);
};

} // namespace views
