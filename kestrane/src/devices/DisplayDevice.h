#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

class DeviceSources;
class DeviceTree;
class NetworkDevice;
struct DeviceTreeNode;

// The group nodes of the device pane's tree, shared by the devices filed under them: a group is
// its text under its parent node, so equal texts under different parents are different groups.
class DisplayGroups {
public:
    struct Group {
        DeviceTreeNode* node = nullptr;
        int count = 0;
    };
    using Key = std::pair<std::wstring, const DeviceTreeNode*>;

    Group* Find(const Key& key);
    Group& Add(const Key& key) { return groups_[key]; }
    void Remove(const Key& key) { groups_.erase(key); }
    void Clear() { groups_.clear(); }
    bool Empty() const { return groups_.empty(); }

private:
    std::map<Key, Group> groups_;
};

// What a display device files itself into.
struct DisplayContext {
    DeviceTree& tree;
    DisplayGroups& groups;
    const DeviceSources& sources;
};

// The device pane's handle on one device: it owns the latest record copy, knows the texts of
// its node and of the groups above it (level 0 supercategory, 1 category, 2 network), and puts
// them into the tree. Only a device in the tree holds a share of its groups' counts.
class DisplayDevice {
public:
    DisplayDevice(int kind, std::unique_ptr<NetworkDevice> record, DisplayContext& context);
    virtual ~DisplayDevice();
    DisplayDevice(const DisplayDevice&) = delete;
    DisplayDevice& operator=(const DisplayDevice&) = delete;

    int Kind() const { return kind_; }
    NetworkDevice* GetRecord() const { return record_.get(); }
    // Takes a newer record of the same device.
    void SetRecord(std::unique_ptr<NetworkDevice> record);
    bool InTree() const { return node_ != nullptr; }
    DeviceTreeNode* Node() const { return node_; }
    const std::wstring& Name() const { return name_; }
    const std::wstring& GroupText(int level) const { return groupTexts_[static_cast<std::size_t>(level)]; }
    bool FiledUnder(int level) const { return levels_[static_cast<std::size_t>(level)]; }
    // The network text, " -- " and the name (spaces normalised): the device finder's target.
    std::wstring GetFinderText() const;

    void InsertIntoTree();
    void RemoveFromTree();

    virtual bool IsFindable() const = 0;
    // Files a network under a new category; false (and nothing changes) for anything else.
    virtual bool SetCategory(int category) = 0;
    // Brings the nodes in line with the current record.
    virtual void UpdateNode() = 0;

protected:
    DeviceTreeNode* AddGroupNode(int level, const std::wstring& text, DeviceTreeNode* parent, bool& created);
    DeviceTreeNode* FindInsertPosition(DeviceTreeNode* parent, const std::wstring& text) const;
    void Replace();
    virtual void UpdateTexts() {}

    int kind_;
    DeviceTreeNode* node_ = nullptr;
    std::wstring name_;
    std::array<std::wstring, 3> groupTexts_;
    std::array<bool, 3> levels_{};
    std::unique_ptr<NetworkDevice> record_;
    DisplayContext& context_;
};
