#pragma once

#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_store_ctx_st X509_STORE_CTX;
class LocpLinkEnvironment;

// One TLS context of the link (server side for the listener, client side for the sender) and the
// checks made of the peer: its address before the handshake, its certificate chain during it and
// its certificate's name after it.
class BLocpConnectionHelper {
public:
    enum Role { kClient = 0, kServer = 1, kNone = 2 };
    static constexpr int kMaxChainDepth = 4;

    explicit BLocpConnectionHelper(LocpLinkEnvironment& environment);
    virtual ~BLocpConnectionHelper();
    BLocpConnectionHelper(const BLocpConnectionHelper&) = delete;
    BLocpConnectionHelper& operator=(const BLocpConnectionHelper&) = delete;

    // The context, made on first use for the role (an existing one is returned whatever the
    // role); null when the certificate or the set-up fails.
    SSL_CTX* GetContext(int role);
    void FreeContext();
    int GetRole() const { return role_; }
    // The server that client connections are checked against.
    void SetHost(const std::string& host) { host_ = host; }

    // Before the handshake: the peer's address is the configured server's (or one its name
    // resolves to).
    bool IsPeerAuthorized(int fd);
    // After the handshake: the chain verified (or a self-signed certificate was accepted) and the
    // certificate names the configured server (or the operator accepts that it does not).
    bool VerifyPeerCertificate(SSL* ssl);

    // The configured server: the host when set, else the environment's server address.
    std::string GetServerAddress() const;
    // A self-signed server certificate (by its SHA-256 fingerprint, hex) is trusted when it is the
    // one accepted before, the first one met while the setting trusts self-signed certificates,
    // or one the operator accepts when asked. An accepted one is remembered in the settings.
    bool TrustSelfSigned(const std::string& fingerprint);
    bool AcceptCnMismatch();

    static int VerifyCallback(int preverifyOk, X509_STORE_CTX* store);
    static void InfoCallback(const SSL* ssl, int where, int value);

private:
    bool SetupServerContext(const std::string& certificateFile);
    bool SetupClientContext(const std::string& certificateFile);
    void ApplyCommonSettings();
    bool NameMatches(void* certificate, const std::string& commonName, const std::string& server);
    static BLocpConnectionHelper* FromSsl(const SSL* ssl);

    LocpLinkEnvironment& env_;
    SSL_CTX* context_ = nullptr; // null when none
    int role_ = kNone;
    std::string host_;           // the server client connections are compared with
};
