#include "kestrane/src/BLocp/BLocpSettings.h"

#include "kestrane/src/BLocp/LocpSettingsListener.h"
#include "kestrane/src/xml/BXmlDocument.h"
#include "kestrane/src/xml/BXmlElement.h"

BLocpSettings::BLocpSettings()
{
    name_ = L"LOCPSettings";
}

void BLocpSettings::Create(BLocalSettings& owner)
{
    if (!owner.GetSection(BLocalSettings::Section::Locp))
        owner.SetSection(BLocalSettings::Section::Locp, std::make_unique<BLocpSettings>());
}

BLocpSettings* GetLocpSettings(BLocalSettings& owner)
{
    return owner.GetSectionAs<BLocpSettings>(BLocalSettings::Section::Locp);
}

std::wstring BLocpSettings::GetSignedCert() const
{
    std::lock_guard<std::mutex> lock(certMutex_);
    return signedCert_;
}

void BLocpSettings::SetSignedCert(const std::wstring& path)
{
    std::lock_guard<std::mutex> lock(certMutex_);
    signedCert_ = path;
}

void BLocpSettings::NotifyManager()
{
    if (LocpSettingsListener* manager = manager_)
        manager->OnSettingsChanged();
}

bool BLocpSettings::Load(const BXmlElement& root)
{
    const BXmlElement section = root.GetChild(kSectionName);
    if (section.IsValid()) {
        auto readBool = [&](std::atomic<bool>& field, const char* key) {
            bool value = field;
            if (section.ReadBool(value, key))
                field = value;
        };
        auto readInt = [&](std::atomic<int>& field, const char* key) {
            std::int32_t value = field;
            if (section.ReadInt(value, key))
                field = value;
        };
        readBool(enabled_, "LOCPEnabled");
        readInt(serverPort_, "LOCPServerPort");
        readInt(receivePort_, "LOCPReceivePort");
        readInt(retryInterval_, "LOCPRetryInterval");
        readInt(notifyThrottle_, "LOCPNotifyThrottle");
        readInt(actionOnCnMismatch_, "KPZActionOnCnMismatch");
        readBool(selfSignedLocal_, "KPZUseSelfSignedCertLocal");
        readBool(selfSignedRemote_, "KPZUseSelfSignedCertRemote");
        std::wstring cert;
        if (section.ReadText(cert, "LOCPSignedCert"))
            SetSignedCert(cert);
        readInt(notifyInterval_, "LOCPNotifyInterval");
        readInt(downFailCount_, "LOCPKPZDownFailCount");
    }
    NotifyManager();
    return true;
}

bool BLocpSettings::Save(BXmlDocument& document)
{
    document.OpenElement(kSectionName);
    document.WriteBool(enabled_, "LOCPEnabled");
    document.WriteInt(serverPort_, "LOCPServerPort");
    document.WriteInt(receivePort_, "LOCPReceivePort");
    document.WriteInt(retryInterval_, "LOCPRetryInterval");
    document.WriteBool(selfSignedLocal_, "KPZUseSelfSignedCertLocal");
    document.WriteBool(selfSignedRemote_, "KPZUseSelfSignedCertRemote");
    document.WriteElement(GetSignedCert(), "LOCPSignedCert");
    document.WriteInt(notifyThrottle_, "LOCPNotifyThrottle");
    document.WriteInt(actionOnCnMismatch_, "KPZActionOnCnMismatch");
    document.WriteInt(notifyInterval_, "LOCPNotifyInterval");
    document.WriteInt(downFailCount_, "LOCPKPZDownFailCount");
    document.CloseElement();
    NotifyManager();
    return true;
}
