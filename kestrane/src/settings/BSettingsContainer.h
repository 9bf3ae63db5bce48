#pragma once

#include <string>

class BXmlDocument;
class BXmlElement;

// One section of the local settings file (or of a file of the same layout). Each section finds
// and writes its own element(s) under the root and keeps its current values for whatever a file
// lacks.
class BSettingsContainer {
public:
    BSettingsContainer() = default;
    virtual ~BSettingsContainer() = default;
    BSettingsContainer(const BSettingsContainer&) = delete;
    BSettingsContainer& operator=(const BSettingsContainer&) = delete;

    // root: the root element of a settings file. The result is informational; callers go on.
    virtual bool Load(const BXmlElement& root) = 0;
    // document: write mode, its cursor on the root element. Writes under the cursor and leaves
    // the cursor where it found it.
    virtual bool Save(BXmlDocument& document) = 0;

    const std::wstring& GetName() const { return name_; }

protected:
    std::wstring name_;
};
