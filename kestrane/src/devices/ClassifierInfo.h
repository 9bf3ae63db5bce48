#pragma once

#include <string>
#include <utility>
#include <vector>

class DeviceSources;
class NetworkDevice;

// What the classifier dialogs show of a device, gathered once from its record copy, its
// classifier, the description table and the catalogue: a snapshot that later records do not
// change.
class ClassifierInfo {
public:
    // kind 1: the record is an Interferer; otherwise a Bss.
    ClassifierInfo(const NetworkDevice& record, int kind, const DeviceSources& sources);

    bool IsInterferer() const { return interferer_; }
    int DescriptionId() const { return descriptionId_; }
    const std::wstring& Name() const { return name_; }
    const std::wstring& About() const { return about_; }
    const std::wstring& Action() const { return action_; }
    // Networks: the channel line and the kind word.
    const std::wstring& ChannelText() const { return channelText_; }
    // Interferers: the classifier's strings, one a line.
    const std::wstring& Strings() const { return strings_; }
    // Picture files, in order of preference.
    const std::vector<std::wstring>& Pictures() const { return pictures_; }
    // The detail list: (label, value).
    const std::vector<std::pair<std::wstring, std::wstring>>& Details() const { return details_; }
    double AveragePower() const { return power_; }
    int DutyCycle() const { return duty_; }
    // The detail list's export: caption, name, about, the rows, the strings.
    std::vector<std::wstring> ExportLines(const std::wstring& caption) const;

private:
    void GatherInterferer(const NetworkDevice& record, const DeviceSources& sources);
    void GatherNetwork(const NetworkDevice& record, const DeviceSources& sources);
    void Add(unsigned label, std::wstring value);

    bool interferer_ = false;
    int descriptionId_ = -1;
    std::wstring name_, about_, action_, channelText_, strings_;
    std::vector<std::wstring> pictures_;
    std::vector<std::pair<std::wstring, std::wstring>> details_;
    double power_ = 0;
    int duty_ = 0;
};
