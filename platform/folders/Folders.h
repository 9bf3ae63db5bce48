#pragma once

#include <filesystem>

namespace platform {

// Where the desktop keeps things on this machine. Paths are UTF-8; nothing is created here.
class Folders {
public:
    static std::filesystem::path homeFolder();
    // $XDG_DOCUMENTS_DIR, else ~/Documents.
    static std::filesystem::path documentsFolder();
    // The folder shared by every user of the suite: $KESTRANE_COMMON_DIR, else $XDG_DATA_HOME/kestrane,
    // else ~/.local/share/kestrane.
    static std::filesystem::path commonAppDataFolder();
    // Per-user settings: $XDG_CONFIG_HOME/kestrane, else ~/.config/kestrane.
    static std::filesystem::path userConfigFolder();
    // Per-machine settings: $KESTRANE_MACHINE_DIR, else the per-user settings folder.
    static std::filesystem::path machineConfigFolder();
    // The desktop's trash: $XDG_DATA_HOME/Trash, else ~/.local/share/Trash.
    static std::filesystem::path trashFolder();
    // The running program's file (the host program, not a library).
    static std::filesystem::path executablePath();
};

} // namespace platform
