#include "kestrane/src/devices/DisplayDevice.h"

#include "kestrane/src/devices/DeviceTree.h"
#include "kestrane/src/uiutil/UiText.h"
#include "serverLib/Orvex/libsrc/NetworkDevice.h"

#include <vector>

namespace {

std::wstring GroupLabel(const std::wstring& text, int count, bool normalise) {
    const std::wstring label = text + L" [" + std::to_wstring(count) + L"]";
    return normalise ? NormalizeSpaces(label) : label;
}

} // namespace

DisplayGroups::Group* DisplayGroups::Find(const Key& key) {
    const auto it = groups_.find(key);
    return it == groups_.end() ? nullptr : &it->second;
}

DisplayDevice::DisplayDevice(int kind, std::unique_ptr<NetworkDevice> record, DisplayContext& context)
    : kind_(kind), record_(std::move(record)), context_(context) {}

DisplayDevice::~DisplayDevice() = default;

void DisplayDevice::SetRecord(std::unique_ptr<NetworkDevice> record) { record_ = std::move(record); }

std::wstring DisplayDevice::GetFinderText() const {
    return NormalizeSpaces(levels_[2] ? groupTexts_[2] + L" -- " + name_ : name_);
}

void DisplayDevice::InsertIntoTree() {
    if (node_) return;
    DeviceTreeNode* parent = context_.tree.Root();
    bool created = false;
    for (int level = 0; level < 3; ++level) {
        if (!levels_[static_cast<std::size_t>(level)]) continue;
        bool made = false;
        parent = AddGroupNode(level, groupTexts_[static_cast<std::size_t>(level)], parent, made);
        created = created || made;
    }
    DeviceTreeNode* after = FindInsertPosition(parent, name_);
    node_ = context_.tree.InsertAfter(parent, after, NormalizeSpaces(name_), this);
    if (created) {
        for (DeviceTreeNode* n = parent; n && n != context_.tree.Root(); n = n->parent) context_.tree.Expand(n);
    }
}

DeviceTreeNode* DisplayDevice::AddGroupNode(int level, const std::wstring& text, DeviceTreeNode* parent, bool& created) {
    const DisplayGroups::Key key{text, parent};
    if (DisplayGroups::Group* group = context_.groups.Find(key)) {
        group->count += 1;
        context_.tree.SetText(group->node, GroupLabel(text, group->count, level == 2));
        created = false;
        return group->node;
    }
    DisplayGroups::Group& group = context_.groups.Add(key);
    group.count = 1;
    if (level == 2) {
        group.node = context_.tree.InsertAfter(parent, FindInsertPosition(parent, text), GroupLabel(text, 1, true), nullptr);
    } else {
        group.node = context_.tree.InsertSorted(parent, GroupLabel(text, 1, false));
    }
    created = true;
    return group.node;
}

void DisplayDevice::RemoveFromTree() {
    if (!node_) return;
    // The groups above the node, innermost first.
    std::vector<std::pair<int, DeviceTreeNode*>> chain;
    DeviceTreeNode* group = node_->parent;
    for (int level = 2; level >= 0; --level) {
        if (!levels_[static_cast<std::size_t>(level)] || !group) continue;
        chain.emplace_back(level, group);
        group = group->parent;
    }
    context_.tree.Delete(node_);
    node_ = nullptr;
    for (const auto& [level, groupNode] : chain) {
        const DisplayGroups::Key key{groupTexts_[static_cast<std::size_t>(level)], groupNode->parent};
        DisplayGroups::Group* g = context_.groups.Find(key);
        if (!g) continue;
        if (--g->count > 0) {
            context_.tree.SetText(g->node, GroupLabel(key.first, g->count, true));
        } else {
            context_.tree.Delete(g->node);
            context_.groups.Remove(key);
        }
    }
}

DeviceTreeNode* DisplayDevice::FindInsertPosition(DeviceTreeNode* parent, const std::wstring& text) const {
    DeviceTreeNode* result = nullptr; // first
    for (const auto& child : parent->children) {
        const DisplayDevice* device = child->children.empty() ? child->device
                                                              : child->children.front()->device;
        if (!device) break;
        const std::wstring& sortText = child->children.empty() ? device->name_ : device->groupTexts_[2];
        if (CompareTextNoCase(sortText, text) > 0) break;
        result = child.get();
    }
    return result;
}

void DisplayDevice::Replace() {
    RemoveFromTree();
    UpdateTexts();
    InsertIntoTree();
}
