#pragma once

#include <memory>

// Help texts of one classifier kind, named after their elements in the description file.
class ClassifierHelp {
public:
    ClassifierHelp() = default;
    ClassifierHelp(const ClassifierHelp&) = default;
    ClassifierHelp& operator=(const ClassifierHelp&) = default;

    std::shared_ptr<wchar_t[]> helpId;    // help topic id
    std::shared_ptr<wchar_t[]> about;     // what the device is
    std::shared_ptr<wchar_t[]> action;    // what to do about it
    std::shared_ptr<wchar_t[]> imageFile; // picture file name
};
