#include "kestrane/src/devices/DisplayDeviceBss.h"

#include "kestrane/src/devices/DeviceSources.h"
#include "kestrane/src/devices/DeviceTexts.h"
#include "serverLib/Orvex/libsrc/Bss.h"

DisplayDeviceBss::DisplayDeviceBss(std::unique_ptr<Bss> record, DisplayContext& context)
    : DisplayDevice(0, std::move(record), context) {
    const Bss& b = static_cast<const Bss&>(*record_);
    name_ = DeviceTexts::GetDeviceLabel(b, context_.sources);
    levels_[1] = true;
    groupTexts_[1] = context_.sources.GetCategoryName(b.getCategoryId());
    groupTexts_[2] = name_;
}

bool DisplayDeviceBss::AdHoc() const { return static_cast<const Bss&>(*record_).capFlag1 != 0; }

bool DisplayDeviceBss::IsFindable() const { return !AdHoc(); }

bool DisplayDeviceBss::SetCategory(int category) {
    if (AdHoc()) return false;
    record_->setCategoryId(category);
    RemoveFromTree();
    groupTexts_[1] = context_.sources.GetCategoryName(category);
    InsertIntoTree();
    return true;
}

void DisplayDeviceBss::UpdateNode() {
    if (AdHoc()) return;
    const std::wstring category = context_.sources.GetCategoryName(record_->getCategoryId());
    if (category == groupTexts_[1]) return;
    RemoveFromTree();
    groupTexts_[1] = category;
    InsertIntoTree();
}
