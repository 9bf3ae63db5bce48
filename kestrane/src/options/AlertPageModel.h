#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CAlertSettings;

// What the alert page decides: the rows of its three threshold grids, which cells may be edited,
// whether a typed value is taken (else the message to show), the switches and the device
// categories, and what Apply stores. No window: the page draws this and forwards edits.
class AlertPageModel {
public:
    static constexpr std::uint32_t kOutOfRange = 510;   // %1 minimum, %2 maximum
    static constexpr std::uint32_t kHighBelowLow = 511; // high must not be below low
    static constexpr std::uint32_t kHighAboveLow = 512; // inverted rows: high must not be above low
    static constexpr int kNoThreshold = 10000;          // the row has no high threshold

    // Grids by control id, and the tab each lives on.
    enum Grid : int { kDeviceGrid = 1252, kChannelGrid = 1254, kSpectrumGrid = 1260 };
    enum Tab : int { kDeviceTab = 0, kSpectrumTab = 1, kChannelTab = 2 };
    enum Switch : int { kChannel, kChannelBss, kDevice, kDeviceBss, kSpectrum, kSecurity, kSwitchCount };

    struct Row {
        int kind = 0;
        std::uint32_t caption = 0;
        int high = 0;
        int low = 0;
        int maximum = 0;
        int minimum = 0;
        bool inverted = false; // smaller is worse: high must not exceed low
    };
    struct Category {
        std::int32_t id = 0;
        std::wstring name;
        bool selected = false;
    };
    struct Refusal {
        std::uint32_t message = 0;
        int minimum = 0; // for kOutOfRange
        int maximum = 0;
    };

    AlertPageModel();

    // The stored alerts; the switches show their flags only in the Wi-Fi band mode.
    void Load(const CAlertSettings& alerts, bool wifi);
    // The sensor's categories (id, name), each selected as the alerts say.
    void SetCategories(const std::vector<std::pair<std::int32_t, std::wstring>>& categories,
                       const CAlertSettings& alerts);
    // The Defaults button: one tab's rows and switches (and, on the device tab, the categories).
    void RestoreTab(int tab, const CAlertSettings& defaults, bool wifi);

    // A finished cell edit; nullopt when the value was taken.
    std::optional<Refusal> Commit(int grid, int row, int column, const std::wstring& text);
    void Apply(CAlertSettings& alerts) const;

    const std::vector<Row>& Rows(int grid) const;
    bool IsReadOnly(int grid, int row, int column) const;
    std::wstring CellText(int grid, int row, int column) const;
    static int TabOf(int grid);

    bool GetSwitch(Switch s) const { return switches_[s]; }
    void SetSwitch(Switch s, bool on);
    // The controls a switch governs.
    bool IsGridEnabled(int grid) const;
    bool IsCategoryListEnabled() const { return switches_[kSecurity]; }

    std::vector<Category>& Categories() { return categories_; }
    const std::vector<Category>& Categories() const { return categories_; }
    void ToggleCategory(std::size_t index);

    // Message 510's text with its two numbers put in.
    static std::wstring FormatRange(const std::wstring& text, int minimum, int maximum);

private:
    std::vector<Row>& RowsOf(int grid);
    void LoadGrid(int grid, const CAlertSettings& alerts);
    void LoadSwitches(int tab, const CAlertSettings& alerts, bool wifi);

    std::vector<Row> channel_, device_, spectrum_;
    std::array<bool, kSwitchCount> switches_{};
    // A switch is stored only when it showed its flag or the user set it: outside the Wi-Fi band
    // mode the page shows every switch off, and storing that would switch the alerts off.
    std::array<bool, kSwitchCount> switchKnown_{};
    std::vector<Category> categories_;
};
