#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BBCChannel;
class Classifier;
class ClassifierHelp;

// What the device rows, the display devices and the dialogs read besides the record: the analysis
// library's classifiers and category names, the catalogue's monitored channels, the session's
// clock and the user's date format. Read on the user-interface thread only.
class DeviceSources {
public:
    virtual ~DeviceSources() = default;
    // Empty when the library has no classifier of that id.
    virtual std::shared_ptr<Classifier> GetClassifier(int templateId) const = 0;
    // Empty for a category the library does not know.
    virtual std::wstring GetCategoryName(int categoryId) const = 0;
    // The monitored channel of that runtime id, or null.
    virtual const BBCChannel* FindChannel(int runtimeId) const = 0;
    // The session's current time, seconds since 1970.
    virtual std::int64_t Now() const = 0;
    // A time in the user's date format.
    virtual std::wstring FormatDate(std::int32_t time) const = 0;
    // The classifier description texts of an id (a classifier id; -1 access points, -2 ad-hoc
    // networks): about, action and picture file; false when there is none.
    struct Description {
        std::wstring about, action, imageFile;
    };
    virtual bool GetDescription(int id, Description& out) const { return false; }
    // Up to count strings of a classifier's string list.
    virtual std::vector<std::wstring> GetClassifierStrings(int templateId, int count) const { return {}; }
    // The folder of the classifier set's pictures, ending in '/'.
    virtual std::wstring ClassifierFolder() const { return {}; }
};
