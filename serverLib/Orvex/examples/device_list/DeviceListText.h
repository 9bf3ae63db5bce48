#pragma once

#include <map>
#include <string>
#include <vector>

class Bss;
class Interferer;

// The device list as text, one line per active device: kind, centre, level, channel, network
// name. Lines are sorted so that two lists of the same devices give the same text.
class DeviceListText {
public:
    // names: classifier template id -> the classifier's display name.
    explicit DeviceListText(std::map<int, std::wstring> names) : names_(std::move(names)) {}

    std::vector<std::string> lines(const std::vector<Interferer>& interferers, const std::vector<Bss>& networks) const;
    // True when the lines differ from those of the previous call (the first call: when any).
    bool changed(const std::vector<std::string>& lines);

private:
    std::map<int, std::wstring> names_;   // classifier names
    std::vector<std::string> previous_;   // the last lines seen by changed()
};
