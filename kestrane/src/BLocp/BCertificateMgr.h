#pragma once

#include <filesystem>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_store_st X509_STORE;
class LocpTrace;

// The console's own certificate for the LOCP link and the CA certificates it trusts. Both live in
// a per-user folder: "bv_cert.pem" (the self-signed certificate and its private key, mode 0600) and
// the folder "certs" (trusted CA certificates, one PEM file each).
class BCertificateMgr {
public:
    static constexpr const char* kCertificateFile = "bv_cert.pem";
    static constexpr const char* kCaFolder = "certs";
    static constexpr int kValidDays = 9125;
    static constexpr int kKeyBits = 2048;

    // folder: where the files live; empty takes DefaultFolder().
    explicit BCertificateMgr(LocpTrace* trace, std::filesystem::path folder = {});

    // "locp" in the per-user settings folder.
    static std::filesystem::path DefaultFolder();
    const std::filesystem::path& Folder() const { return folder_; }
    std::filesystem::path CertificatePath() const { return folder_ / kCertificateFile; }
    std::filesystem::path CaFolder() const { return folder_ / kCaFolder; }

    // True when the certificate file holds a certificate with its private key, or a new one was
    // made (RSA 2048, SHA-256, the host name as common name; an end-entity certificate for client
    // and server authentication). A file without both, or whose certificate is a CA, is replaced.
    bool EnsureSelfSignedCertificate();
    // Adds the first certificate of every "*.pem" file of the folder to the context's store.
    bool LoadCACertificates(SSL_CTX* context, const std::filesystem::path& folder);
    bool LoadCACertificateFile(X509_STORE* store, const std::string& name, const std::filesystem::path& folder);

    // The host's official name (its canonical name when it resolves, else its own name); empty when
    // the host has no name.
    static std::string LocalHostName();

private:
    bool HoldsCertificateAndKey(const std::filesystem::path& path);
    bool CreateCertificate(const std::filesystem::path& path, const std::string& hostName);

    LocpTrace* trace_;
    std::filesystem::path folder_;
};
