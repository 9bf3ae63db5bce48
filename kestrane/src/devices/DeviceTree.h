#pragma once

#include <memory>
#include <string>
#include <vector>

class DisplayDevice;

// One item of the device pane's tree: a group (no device) or a device's node.
struct DeviceTreeNode {
    std::wstring text;
    DisplayDevice* device = nullptr; // not owned; null for groups and the empty-tree item
    DeviceTreeNode* parent = nullptr;
    std::vector<std::unique_ptr<DeviceTreeNode>> children;
    bool expanded = false;

    int Row() const;
};

// The device pane's tree without its window: items under a root, inserted after a sibling or in
// text order, with texts and expanded states. An observer hears every change around it.
class DeviceTree {
public:
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void AboutToInsert(DeviceTreeNode* /*parent*/, int /*row*/) {}
        virtual void Inserted() {}
        virtual void AboutToRemove(DeviceTreeNode* /*parent*/, int /*row*/) {}
        virtual void Removed() {}
        virtual void Changed(DeviceTreeNode* /*node*/) {}
        virtual void ExpandedChanged(DeviceTreeNode* /*node*/) {}
        virtual void AboutToReset() {}
        virtual void Reset() {}
    };

    DeviceTree();
    ~DeviceTree();
    DeviceTree(const DeviceTree&) = delete;
    DeviceTree& operator=(const DeviceTree&) = delete;

    void SetObserver(Observer* observer) { observer_ = observer; }
    DeviceTreeNode* Root() { return &root_; }
    const DeviceTreeNode* Root() const { return &root_; }
    bool Empty() const { return root_.children.empty(); }

    // Inserts after a sibling (null: first).
    DeviceTreeNode* InsertAfter(DeviceTreeNode* parent, DeviceTreeNode* after, std::wstring text, DisplayDevice* device);
    // Inserts among the siblings in case-insensitive text order, after its equals.
    DeviceTreeNode* InsertSorted(DeviceTreeNode* parent, std::wstring text);
    // Appends at the end.
    DeviceTreeNode* Append(DeviceTreeNode* parent, std::wstring text);
    void SetText(DeviceTreeNode* node, std::wstring text);
    void Expand(DeviceTreeNode* node);
    // Deletes the node and everything below it.
    void Delete(DeviceTreeNode* node);
    void DeleteAll();

private:
    DeviceTreeNode* Insert(DeviceTreeNode* parent, int row, std::wstring text, DisplayDevice* device);

    DeviceTreeNode root_;
    Observer* observer_ = nullptr;
};

// Case-insensitive comparison of two texts.
int CompareTextNoCase(const std::wstring& a, const std::wstring& b);
