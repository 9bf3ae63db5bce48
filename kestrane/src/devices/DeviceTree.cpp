#include "kestrane/src/devices/DeviceTree.h"

#include <algorithm>
#include <cwctype>

int CompareTextNoCase(const std::wstring& a, const std::wstring& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const wint_t x = std::towlower(static_cast<wint_t>(a[i])), y = std::towlower(static_cast<wint_t>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int DeviceTreeNode::Row() const {
    if (!parent) return 0;
    const auto& siblings = parent->children;
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i].get() == this) return static_cast<int>(i);
    }
    return -1;
}

DeviceTree::DeviceTree() { root_.expanded = true; }
DeviceTree::~DeviceTree() = default;

DeviceTreeNode* DeviceTree::Insert(DeviceTreeNode* parent, int row, std::wstring text, DisplayDevice* device) {
    auto node = std::make_unique<DeviceTreeNode>();
    node->text = std::move(text);
    node->device = device;
    node->parent = parent;
    DeviceTreeNode* raw = node.get();
    if (observer_) observer_->AboutToInsert(parent, row);
    parent->children.insert(parent->children.begin() + row, std::move(node));
    if (observer_) observer_->Inserted();
    return raw;
}

DeviceTreeNode* DeviceTree::InsertAfter(DeviceTreeNode* parent, DeviceTreeNode* after, std::wstring text,
                                        DisplayDevice* device) {
    if (!parent) parent = &root_;
    const int row = after ? after->Row() + 1 : 0;
    return Insert(parent, row, std::move(text), device);
}

DeviceTreeNode* DeviceTree::InsertSorted(DeviceTreeNode* parent, std::wstring text) {
    if (!parent) parent = &root_;
    int row = 0;
    while (row < static_cast<int>(parent->children.size()) &&
           CompareTextNoCase(parent->children[static_cast<std::size_t>(row)]->text, text) <= 0) {
        ++row;
    }
    return Insert(parent, row, std::move(text), nullptr);
}

DeviceTreeNode* DeviceTree::Append(DeviceTreeNode* parent, std::wstring text) {
    if (!parent) parent = &root_;
    return Insert(parent, static_cast<int>(parent->children.size()), std::move(text), nullptr);
}

void DeviceTree::SetText(DeviceTreeNode* node, std::wstring text) {
    node->text = std::move(text);
    if (observer_) observer_->Changed(node);
}

void DeviceTree::Expand(DeviceTreeNode* node) {
    if (node == &root_ || node->expanded) return;
    node->expanded = true;
    if (observer_) observer_->ExpandedChanged(node);
}

void DeviceTree::Delete(DeviceTreeNode* node) {
    if (!node || node == &root_) return;
    DeviceTreeNode* parent = node->parent;
    const int row = node->Row();
    if (observer_) observer_->AboutToRemove(parent, row);
    parent->children.erase(parent->children.begin() + row);
    if (observer_) observer_->Removed();
}

void DeviceTree::DeleteAll() {
    if (observer_) observer_->AboutToReset();
    root_.children.clear();
    if (observer_) observer_->Reset();
}
