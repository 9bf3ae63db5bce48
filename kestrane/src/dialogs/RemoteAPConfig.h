#pragma once

#include <string>

class BLocalSettings;

// A networked sensor's address, radio and key imported from a small XML file whose root element is
// "BrisvaneConfig" (children IpAddress, VuzIvo and RadioNumber).
class RemoteAPConfig {
public:
    static constexpr const char* kRootName = "BrisvaneConfig";

    virtual ~RemoteAPConfig() = default;

    // True when the file is a sensor configuration: its values are then stored as the settings'
    // RemoteIP, RadioNumber and RemoteKey (a missing element stores the empty or 0 value) and the
    // settings file is saved. The sensor mode is not changed. Otherwise nothing changes.
    bool Import(const std::wstring& path, BLocalSettings& settings);

    const std::wstring& GetAddress() const { return address_; }
    const std::wstring& GetKey() const { return key_; }
    int GetRadio() const { return radio_; }

private:
    std::wstring address_;
    std::wstring key_;
    int radio_ = 0;
};
