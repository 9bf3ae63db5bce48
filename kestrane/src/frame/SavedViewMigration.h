#pragma once

#include <string>
#include <utility>
#include <vector>

// Predefined spectrum views of the older ".dsv" form brought into the user's saved views: each
// "<base>.<n>.dsv.wifi" (".rfid" for the other band mode) of the predefined folder becomes
// "<base>.svc" in the band type's saved views folder (copied only when that folder is new), with a
// read-only shortcut "<base>.svc" to it in the shortcuts folder; copied views become default view n - 1.
class SavedViewMigration {
public:
    struct Folders {
        std::wstring predefined; // where the installed views are
        std::wstring views;      // the band type's saved views
        std::wstring links;      // where the shortcuts go (the same for both band types)
    };

    // The base name and number of a predefined view of that band mode (1 Wi-Fi, else the other
    // type); false for any other name.
    static bool ParseName(const std::wstring& fileName, int bandMode, std::wstring& base, int& number);
    // Migrates every predefined view; the default views to record (index, shortcut path), in name
    // order, when copying.
    static std::vector<std::pair<int, std::wstring>> Run(int bandMode, const Folders& folders, bool copy);
};
