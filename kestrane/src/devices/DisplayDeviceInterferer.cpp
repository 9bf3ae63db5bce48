/*
 * Files a classified transmitter in the device tree and writes its texts, both derived from the
 * classifier its record names. Construction and a change of classifier go through Classify, which
 * takes the classifier and ends in UpdateTexts; that stores what Compute works out. UpdateNode
 * runs Compute again, compares the result with the stored texts, and either rewrites the node's
 * label or replaces the node. In levels_ and groupTexts_, index 0 is the supercategory, 1 the
 * category and 2 the network.
 */
#include "kestrane/src/devices/DisplayDeviceInterferer.h"

#include "kestrane/src/core/ResourceText.h"
#include "kestrane/src/devices/DeviceSources.h"
#include "kestrane/src/devices/DeviceStrings.h"
#include "kestrane/src/devices/DeviceTexts.h"
#include "kestrane/src/devices/DeviceTree.h"
#include "kestrane/src/uiutil/UiText.h"
#include "serverLib/Orvex/libsrc/Interferer.h"
#include "serverLib/Qeb/classifiers/Classifier.h"

DisplayDeviceInterferer::DisplayDeviceInterferer(std::unique_ptr<Interferer> record, DisplayContext& context)
    : DisplayDevice(1, std::move(record), context) {
    Classify();
}

void DisplayDeviceInterferer::Classify() {
    const auto& intf = static_cast<const Interferer&>(*record_);
    classifier_ = context_.sources.GetClassifier(intf.classifierId);
    levels_ = {false, true, false};
    groupTexts_ = {};
    // Without a classifier the device gets fixed texts and only the category level. The return
    // comes before UpdateTexts, which has nothing to compute from.
    if (!classifier_) {
        name_ = LoadResString(devices::ids::kUnknownDevice);
        groupTexts_[1] = LoadResString(devices::ids::kUnknownCategory);
        return;
    }
    groupTexts_[1] = classifier_->category;
    groupTexts_[0] = classifier_->supercategory;
    levels_[0] = !groupTexts_[0].empty();
    UpdateTexts();
}

bool DisplayDeviceInterferer::NetworkForm() const {
    return DeviceTexts::IsNetworkMember(static_cast<const Interferer&>(*record_)) ||
           (classifier_ && classifier_->displayNetwork != 0);
}

bool DisplayDeviceInterferer::IsFindable() const { return classifier_ && classifier_->findable != 0; }

DisplayDeviceInterferer::Texts DisplayDeviceInterferer::Compute() const {
    Texts t;
    if (!classifier_) return t;
    auto& intf = static_cast<Interferer&>(*record_);
    if (NetworkForm()) {
        t.network = classifier_->networklabel.empty() ? classifier_->name : classifier_->networklabel;
        DeviceTexts::AppendDeviceDetails(t.network, intf, *classifier_, true);
        t.name = DeviceTexts::GetDeviceKindText(intf);
        DeviceTexts::AppendDeviceDetails(t.name, intf, *classifier_, false);
        t.category = classifier_->category;
    } else {
        t.name = classifier_->devicelabel.empty() ? classifier_->name : classifier_->devicelabel;
        // Here the result of AppendDeviceDetails also decides the filing: true puts the device
        // under the category with id -5, and UpdateTexts then drops the supercategory level.
        t.fallback = DeviceTexts::AppendDeviceDetails(t.name, intf, *classifier_, false);
        t.category = t.fallback ? context_.sources.GetCategoryName(-5) : classifier_->category;
    }
    return t;
}

void DisplayDeviceInterferer::UpdateTexts() {
    if (!classifier_) return;
    const Texts t = Compute();
    name_ = t.name;
    if (NetworkForm()) {
        levels_[2] = true;
        groupTexts_[2] = t.network;
        levels_[0] = !classifier_->supercategory.empty();
        groupTexts_[0] = classifier_->supercategory;
        groupTexts_[1] = t.category;
        return;
    }
    levels_[2] = false;
    groupTexts_[2].clear();
    if (t.fallback) {
        levels_[0] = false;
        groupTexts_[0].clear();
    } else {
        levels_[0] = !classifier_->supercategory.empty();
        groupTexts_[0] = classifier_->supercategory;
    }
    groupTexts_[1] = t.category;
}

void DisplayDeviceInterferer::UpdateNode() {
    // The sensor may name another classifier for the same device (a first guess made good):
    // the device moves to where the new one files it.
    const int classifierId = static_cast<const Interferer&>(*record_).classifierId;
    if (!classifier_ || classifier_->templateId != static_cast<std::uint32_t>(classifierId)) {
        // A different id alone is not enough to move the device: the lookup may give the
        // classifier already held, or null again, and then the ordinary update below applies.
        if (context_.sources.GetClassifier(classifierId) != classifier_) {
            const bool shown = InTree();
            // The node leaves the tree before Classify overwrites the levels and texts that
            // describe its old place. A device that was not in the tree is reclassified but stays
            // out.
            RemoveFromTree();
            Classify();
            if (shown) InsertIntoTree();
            return;
        }
    }
    if (!classifier_) {
        // Removed and inserted again on every update, in the same place.
        Replace();
        return;
    }
    const Texts t = Compute();
    if (t.category != groupTexts_[1]) {
        Replace();
    } else if (levels_[2]) {
        if (t.network == groupTexts_[2]) {
            name_ = t.name;
            // Only the label differs, so the node keeps its place. node_ may be null, but name_ is
            // still brought up to date.
            if (node_) context_.tree.SetText(node_, NormalizeSpaces(name_));
        } else {
            Replace();
        }
    } else if (t.name != name_) {
        Replace();
    }
}
