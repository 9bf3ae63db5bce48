/*
 * Derives a view's names from its instance number and file paths by text operations alone, without
 * touching the disk. FileName does the splitting for the other methods, and WithViewExtension
 * brings a chosen name into the form in which default paths are compared.
 */
#include "kestrane/src/views/ViewNames.h"

namespace views {

std::wstring ViewNames::FileName(const std::wstring& path, bool withExtension)
{
    const auto slash = path.find_last_of(L"/\\");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    // Only the last dot counts: "a.b.svc" becomes "a.b".
    if (!withExtension)
        if (const auto dot = name.rfind(L'.'); dot != std::wstring::npos)
            name.erase(dot);
    return name;
}

std::wstring ViewNames::Title(const std::wstring& base, int instance, const std::wstring& currentFile)
{
    std::wstring title = base;
    // Instances count from 0, so instance 1 is shown as " (2)" and the first view gets no number.
    if (instance > 0)
        title += L" (" + std::to_wstring(instance + 1) + L")";
    if (!currentFile.empty()) {
        std::wstring path = currentFile;
        // For "lab.dsv.svc" the cut leaves "lab", where removing the last extension alone would
        // leave "lab.dsv".
        if (const auto at = path.find(L".dsv"); at != std::wstring::npos && at > 0)
            path.erase(at);
        title += L" '" + FileName(path, false) + L"'";
    }
    return title;
}

std::wstring ViewNames::TempFileName(int instance, const std::wstring& currentFile)
{
    if (currentFile.empty())
        return L"__unnamed" + std::to_wstring(instance + 1) + L"__.svc";
    return FileName(currentFile, true);
}

bool ViewNames::IsOwnTempFile(const std::wstring& path, int instance)
{
    // Folder and extension are ignored; for instance 0 the name must be "__unnamed1__", matching
    // what TempFileName builds.
    return FileName(path, false) == L"__unnamed" + std::to_wstring(instance + 1) + L"__";
}

std::wstring ViewNames::WithViewExtension(const std::wstring& path)
{
    // Only the file name is searched, so the dot in "v1.2/lab" does not count and the path becomes
    // "v1.2/lab.svc".
    return FileName(path, true).find(L'.') == std::wstring::npos ? path + L".svc" : path;
}

bool ViewNames::IsDefaultView(const std::wstring& defaultPath, const std::wstring& name)
{
    return !defaultPath.empty() && !name.empty() && defaultPath == WithViewExtension(name);
}

std::wstring ViewNames::DefaultAfterChoice(const std::wstring& defaultPath, const std::wstring& chosen, bool ticked)
{
    const std::wstring path = WithViewExtension(chosen);
    if (ticked)
        return path;
    // Unticking clears the default only if the chosen file was the default; another file's default
    // stays.
    return defaultPath == path ? std::wstring() : defaultPath;
}

const char* ViewNames::BandTypeName(int index) { return index == 0 ? "WIFI" : "RFID"; }

} // namespace views
