#pragma once

#include "kestrane/src/settings/BLocalSettings.h"
#include "kestrane/src/settings/BSettingsContainer.h"

#include <atomic>
#include <mutex>
#include <string>

class LocpSettingsListener;

// The console's LOCP configuration: one section ("LOCPSettings") of the local settings file.
// The link's threads read it while the user-interface thread (and the certificate questions on the
// link's threads) write it, so every field is read and written whole.
class BLocpSettings : public BSettingsContainer {
public:
    static constexpr int kDefaultPort = 16113;
    static constexpr const char* kSectionName = "LOCPSettings";

    BLocpSettings();

    // Makes the section with its defaults in the owner's LOCP slot, unless it holds one.
    static void Create(BLocalSettings& owner);

    // Reads the keys the "LOCPSettings" child of the root holds (a missing key keeps its value),
    // then tells the manager. Always true.
    bool Load(const BXmlElement& root) override;
    // Writes the section under the cursor, then tells the manager. Always true.
    bool Save(BXmlDocument& document) override;

    bool GetEnabled() const { return enabled_; }
    void SetEnabled(bool on) { enabled_ = on; }
    int GetServerPort() const { return serverPort_; }
    void SetServerPort(int port) { serverPort_ = port; }
    int GetReceivePort() const { return receivePort_; }
    void SetReceivePort(int port) { receivePort_ = port; }
    int GetRetryInterval() const { return retryInterval_; }
    void SetRetryInterval(int minutes) { retryInterval_ = minutes; }
    bool GetUseSelfSignedCertRemote() const { return selfSignedRemote_; }
    void SetUseSelfSignedCertRemote(bool on) { selfSignedRemote_ = on; }
    // The SHA-256 fingerprint (hex) of the self-signed server certificate last accepted; a
    // self-signed certificate is trusted by it, not by its name. Empty when none was.
    std::string GetAcceptedServerCert() const;
    void SetAcceptedServerCert(const std::string& fingerprint);
    bool GetUseSelfSignedCertLocal() const { return selfSignedLocal_; }
    void SetUseSelfSignedCertLocal(bool on) { selfSignedLocal_ = on; }
    std::wstring GetSignedCert() const;
    void SetSignedCert(const std::wstring& path);
    int GetNotifyThrottle() const { return notifyThrottle_; }
    void SetNotifyThrottle(int entries) { notifyThrottle_ = entries; }
    int GetActionOnCnMismatch() const { return actionOnCnMismatch_; }
    void SetActionOnCnMismatch(int action) { actionOnCnMismatch_ = action; }
    // Sets the action only when it is still `expected`; true when it was.
    bool ExchangeActionOnCnMismatch(int expected, int action)
    {
        return actionOnCnMismatch_.compare_exchange_strong(expected, action);
    }
    int GetNotifyInterval() const { return notifyInterval_; }
    void SetNotifyInterval(int seconds) { notifyInterval_ = seconds; }
    int GetDownFailCount() const { return downFailCount_; }
    void SetDownFailCount(int count) { downFailCount_ = count; }

    // The manager told after each load and save; not owned.
    void SetLocpManager(LocpSettingsListener* manager) { manager_ = manager; }
    LocpSettingsListener* GetLocpManager() const { return manager_; }

    // The next settings notification restarts a running link.
    void MarkRestartNeeded() { restartNeeded_ = true; }
    bool IsRestartNeeded() const { return restartNeeded_; }
    void ClearRestartNeeded() { restartNeeded_ = false; }

private:
    void NotifyManager();

    std::atomic<bool> enabled_{false};           // LOCPEnabled
    std::atomic<int> serverPort_{kDefaultPort};  // LOCPServerPort
    std::atomic<int> receivePort_{kDefaultPort}; // LOCPReceivePort
    std::atomic<int> retryInterval_{10};         // LOCPRetryInterval (minutes)
    // A self-signed server certificate is trusted only when the operator says so.
    std::atomic<bool> selfSignedRemote_{false};  // KPZUseSelfSignedCertRemote
    std::atomic<bool> selfSignedLocal_{true};    // KPZUseSelfSignedCertLocal
    mutable std::mutex certMutex_;
    std::wstring signedCert_;                    // LOCPSignedCert
    std::string acceptedServerCert_;             // KPZAcceptedCertSHA256
    std::atomic<int> notifyThrottle_{15};        // LOCPNotifyThrottle
    std::atomic<int> actionOnCnMismatch_{0};     // KPZActionOnCnMismatch: 0 ask, 1 accept, 2 reject
    std::atomic<int> notifyInterval_{10};        // LOCPNotifyInterval (seconds)
    std::atomic<int> downFailCount_{10};         // LOCPKPZDownFailCount
    std::atomic<LocpSettingsListener*> manager_{nullptr};
    std::atomic<bool> restartNeeded_{false};
};

// The LOCP section of the local settings, or null before it was created.
BLocpSettings* GetLocpSettings(BLocalSettings& owner);
