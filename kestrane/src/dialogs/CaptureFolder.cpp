/*
 * Chooses the folder a capture dialog opens in and keeps it for the object's life. Remember
 * compares a chosen file's folder with it and writes the registry entry when they differ.
 */
#include "kestrane/src/dialogs/CaptureFolder.h"

#include "common/AppFolders.h"
#include "common/TextCodec.h"
#include "kestrane/src/registry/BConsoleRegEntry.h"
#include "kestrane/src/uiutil/UiText.h"

#include <filesystem>
#include <system_error>

CaptureFolder::CaptureFolder() {
    std::wstring remembered;
    if (BConsoleRegEntry_CU().ReadString("CaptureStreamFolder", remembered, (kMaxChars + 1) * 2) && !remembered.empty()) {
        std::error_code ec;
        const std::filesystem::path folder(common::TextCodec::toUtf8(remembered));
        // The error_code overloads report failure instead of throwing, so a folder that cannot be
        // made falls through to the captures folder.
        if (std::filesystem::is_directory(folder, ec) || std::filesystem::create_directories(folder, ec)) {
            initial_ = remembered;
            return;
        }
    }
    initial_ = getAppFolder(8);
    // The application folders end in '/'; the folder part of a chosen path does not.
    while (initial_.size() > 1 && initial_.back() == L'/') initial_.pop_back();
}

bool CaptureFolder::Remember(const std::wstring& chosenPath) const {
    const std::wstring folder = GetFolderPart(chosenPath);
    // An exact text comparison, which is why the constructor strips trailing slashes.
    if (folder == initial_) return false;
    return BConsoleRegEntry_CU().WriteString("CaptureStreamFolder", folder);
}
