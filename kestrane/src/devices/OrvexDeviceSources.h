/*
 * Implements the device windows' data source on a session and an optional channel catalogue. It
 * owns neither, so both must outlive it.
 */
#pragma once

#include "kestrane/src/devices/DeviceSources.h"

class BBCManager;
class DeviceSession;

// The device windows' sources on the session's analysis instance and the band catalogue.
class OrvexDeviceSources : public DeviceSources {
public:
    OrvexDeviceSources(const DeviceSession& session, const BBCManager* catalogue)
        : session_(session), catalogue_(catalogue) {}

    std::shared_ptr<Classifier> GetClassifier(int templateId) const override;
    std::wstring GetCategoryName(int categoryId) const override;
    const BBCChannel* FindChannel(int runtimeId) const override;
    std::int64_t Now() const override;
    std::wstring FormatDate(std::int32_t time) const override;
    bool GetDescription(int id, Description& out) const override;
    // Returns at most count strings, and none without an analysis instance or for a count of zero
    // or less.
    std::vector<std::wstring> GetClassifierStrings(int templateId, int count) const override;
    std::wstring ClassifierFolder() const override;

private:
    const DeviceSession& session_;
    const BBCManager* catalogue_; // null: no channel names
};
