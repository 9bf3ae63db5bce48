#include "kestrane/src/BLocp/BLocpSettings.h"

std::string BLocpSettings::GetSignedCert() const
{
    std::lock_guard<std::mutex> lock(certMutex_);
    return signedCert_;
}

void BLocpSettings::SetSignedCert(const std::string& path)
{
    std::lock_guard<std::mutex> lock(certMutex_);
    signedCert_ = path;
}
