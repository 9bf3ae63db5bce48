/*
 * Keeps the link's configuration usable from several threads while it is loaded from and saved to
 * the settings file. Numbers and flags are atomics; the two certificate texts share one mutex and
 * are handed out as copies. Load and Save use the locking accessors for those texts and end by
 * telling the registered manager. No lock is held by then, so the manager can read settings back
 * during the call.
 */
#include "kestrane/src/BLocp/BLocpSettings.h"

#include "kestrane/src/BLocp/LocpSettingsListener.h"
#include "kestrane/src/xml/BXmlDocument.h"
#include "kestrane/src/xml/BXmlElement.h"

#include <cctype>
#include <cwctype>

namespace {
const char* const kAcceptedCertKey = "KPZAcceptedCertSHA256";

// A SHA-256 fingerprint as 64 lower-case hex digits; anything else trusts nothing.
std::string FingerprintText(const std::wstring& text)
{
    if (text.size() != 64)
        return {};
    std::string out;
    for (wchar_t c : text) {
        // iswxdigit depends on the locale, so the second test keeps the text to ASCII and makes
        // the cast to char lossless.
        if (!std::iswxdigit(c) || c > 0x7F)
            return {};
        out += static_cast<char>(std::tolower(static_cast<int>(c)));
    }
    return out;
}
} // namespace

BLocpSettings::BLocpSettings()
{
    name_ = L"LOCPSettings";
}

void BLocpSettings::Create(BLocalSettings& owner)
{
    // An existing section stays, so a second call loses neither its loaded values nor its
    // registered manager.
    if (!owner.GetSection(BLocalSettings::Section::Locp))
        owner.SetSection(BLocalSettings::Section::Locp, std::make_unique<BLocpSettings>());
}

BLocpSettings* GetLocpSettings(BLocalSettings& owner)
{
    return owner.GetSectionAs<BLocpSettings>(BLocalSettings::Section::Locp);
}

std::wstring BLocpSettings::GetSignedCert() const
{
    // The copy is made under the lock; a reference would let the caller read the text while a
    // setter changes it.
    std::lock_guard<std::mutex> lock(certMutex_);
    return signedCert_;
}

void BLocpSettings::SetSignedCert(const std::wstring& path)
{
    std::lock_guard<std::mutex> lock(certMutex_);
    signedCert_ = path;
}

std::string BLocpSettings::GetAcceptedServerCert() const
{
    std::lock_guard<std::mutex> lock(certMutex_);
    return acceptedServerCert_;
}

void BLocpSettings::SetAcceptedServerCert(const std::string& fingerprint)
{
    std::lock_guard<std::mutex> lock(certMutex_);
    acceptedServerCert_ = fingerprint;
}

void BLocpSettings::NotifyManager()
{
    // The pointer is read once, so the test and the call see the same manager even if another
    // thread replaces it in between. The manager must stay alive during the call.
    if (LocpSettingsListener* manager = manager_)
        manager->OnSettingsChanged();
}

bool BLocpSettings::Load(const BXmlElement& root)
{
    const BXmlElement section = root.GetChild(kSectionName);
    if (section.IsValid()) {
        auto readBool = [&](std::atomic<bool>& field, const char* key) {
            // ReadBool fills a plain bool, so the atomic is copied out and stored back in one
            // write.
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
        std::wstring fingerprint;
        // A missing key keeps the old fingerprint, but a malformed one, such as 63 digits,
        // replaces it with empty text.
        if (section.ReadText(fingerprint, kAcceptedCertKey))
            SetAcceptedServerCert(FingerprintText(fingerprint));
    }
    // Stands outside the condition, so the manager is told even when the section is absent.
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
    // One local copy is needed because begin and end must belong to the same string, and each
    // getter call returns a new one.
    const std::string fingerprint = GetAcceptedServerCert();
    document.WriteElement(std::wstring(fingerprint.begin(), fingerprint.end()), kAcceptedCertKey);
    document.CloseElement();
    NotifyManager();
    return true;
}
