#pragma once

#include <cstdint>

// How an editor covering an item's value reports clicks to its item (each editor stores its own
// state first). Items implement what their editor reports.
class CPropGridDlgListener {
public:
    virtual ~CPropGridDlgListener() = default;
    virtual void OnDlgSelChange(int index) {}
    virtual void OnDlgCheck(bool state) {}
    virtual void OnDlgButton(std::uint32_t code) {}
};
