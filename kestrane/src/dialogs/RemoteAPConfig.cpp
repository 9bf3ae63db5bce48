#include "kestrane/src/dialogs/RemoteAPConfig.h"

#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/xml/BXmlDocument.h"

bool RemoteAPConfig::Import(const std::wstring& path, BLocalSettings& settings) {
    BXmlDocument document(nullptr);
    const BXmlElement root = document.Load(path);
    // The name must match exactly: a root differing only in case is another kind of file.
    if (!root.IsValid() || root.GetName() != L"BrisvaneConfig") return false;
    std::wstring key, address;
    std::int32_t radio = 0;
    root.ReadText(key, "VuzIvo");
    root.ReadText(address, "IpAddress");
    root.ReadInt(radio, "RadioNumber");
    key_ = key;
    address_ = address;
    radio_ = radio;
    settings.SetRemoteIP(address_);
    settings.SetRadioNumber(radio_);
    settings.SetRemoteKey(key_);
    settings.Save();
    return true;
}
