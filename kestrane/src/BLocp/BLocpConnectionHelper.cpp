#include "kestrane/src/BLocp/BLocpConnectionHelper.h"

#include "common/TextCodec.h"
#include "kestrane/src/BLocp/BCertificateMgr.h"
#include "kestrane/src/BLocp/BLocpSettings.h"
#include "kestrane/src/BLocp/LocpLinkEnvironment.h"
#include "kestrane/src/BLocp/LocpLog.h"
#include "kestrane/src/BLocp/LocpPrompt.h"
#include "kestrane/src/BLocp/LocpSocket.h"
#include "kestrane/src/BLocp/LocpTrace.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <strings.h>

namespace {

const wchar_t* const kSelfSignedQuestion =
    L"KPZ sent Self-Signed Certificate. Brisvane is configured to accept CA Signed Certificate from KPZ.\n"
    L"Do you want to accept self-signed certificate from KPZ?";
const wchar_t* const kChangedCertificateNote =
    L"The certificate differs from the self-signed certificate accepted from KPZ before.\n";
const wchar_t* const kMismatchQuestion =
    L"The Certificate does not appear to be valid because there is mismatch in the common name\n"
    L"Do you still want to accept connections from KPZ?";

int HelperIndex()
{
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

bool SameText(const std::string& a, const std::string& b)
{
    return !a.empty() && a.size() == b.size() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

// The part before the first ".", or the whole text.
std::string ShortName(const std::string& text)
{
    const auto dot = text.find('.');
    return dot == std::string::npos ? text : text.substr(0, dot);
}

std::string Subject(X509* cert)
{
    char line[256] = {};
    if (cert)
        X509_NAME_oneline(X509_get_subject_name(cert), line, sizeof line);
    return line;
}

std::string CommonName(X509* cert)
{
    X509_NAME* name = X509_get_subject_name(cert);
    const int at = name ? X509_NAME_get_index_by_NID(name, NID_commonName, -1) : -1;
    if (at < 0)
        return {};
    unsigned char* utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
    if (n < 0)
        return {};
    std::string cn(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(n));
    OPENSSL_free(utf8);
    if (cn.size() > 511)
        cn.resize(511);
    return cn;
}

// The certificate's SHA-256 fingerprint as lower-case hex.
std::string Fingerprint(X509* cert)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(cert, EVP_sha256(), digest, &length) != 1)
        return {};
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

bool Readable(const std::string& path)
{
    std::ifstream in(path);
    return static_cast<bool>(in);
}

} // namespace

BLocpConnectionHelper::BLocpConnectionHelper(LocpLinkEnvironment& environment) : env_(environment) {}

BLocpConnectionHelper::~BLocpConnectionHelper()
{
    FreeContext();
}

BLocpConnectionHelper* BLocpConnectionHelper::FromSsl(const SSL* ssl)
{
    if (!ssl)
        return nullptr;
    return static_cast<BLocpConnectionHelper*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), HelperIndex()));
}

SSL_CTX* BLocpConnectionHelper::GetContext(int role)
{
    if (context_)
        return context_;
    std::string certificateFile;
    if (env_.settings.GetUseSelfSignedCertLocal()) {
        certificateFile = env_.certificates.CertificatePath().string();
        if (!Readable(certificateFile)) {
            LOCP_LOG(&env_.trace, "Self Signed Certificate Creation Failed : No Certificate Found");
            return nullptr;
        }
    } else {
        certificateFile = common::TextCodec::toUtf8(env_.settings.GetSignedCert());
        if (certificateFile.empty()) {
            LOCP_LOG(&env_.trace, "Signed Certificate is not present in the LocalSettings.xml");
            return nullptr;
        }
    }
    bool ready = false;
    if (role == kServer)
        ready = SetupServerContext(certificateFile);
    else if (role == kClient)
        ready = SetupClientContext(certificateFile);
    if (!ready) {
        FreeContext();
        return nullptr;
    }
    return context_;
}

void BLocpConnectionHelper::ApplyCommonSettings()
{
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    SSL_CTX_set_ex_data(context_, HelperIndex(), this);
    SSL_CTX_set_info_callback(context_, &BLocpConnectionHelper::InfoCallback);
    SSL_CTX_set_verify_depth(context_, kMaxChainDepth);
    SSL_CTX_set_session_cache_mode(context_, SSL_SESS_CACHE_OFF);
    env_.certificates.LoadCACertificates(context_, env_.certificates.CaFolder());
}

bool BLocpConnectionHelper::SetupServerContext(const std::string& certificateFile)
{
    context_ = SSL_CTX_new(TLS_method());
    if (!context_ || SSL_CTX_use_certificate_chain_file(context_, certificateFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, certificateFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context_) != 1) {
        LOCP_LOG_TLS(&env_.trace, "Error setting up SSL_CTX");
        return false;
    }
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                       &BLocpConnectionHelper::VerifyCallback);
    ApplyCommonSettings();
    role_ = kServer;
    return true;
}

bool BLocpConnectionHelper::SetupClientContext(const std::string& certificateFile)
{
    context_ = SSL_CTX_new(TLS_method());
    if (!context_) {
        LOCP_LOG_TLS(&env_.trace, "Error setting up SSL_CTX");
        return false;
    }
    if (SSL_CTX_use_certificate_chain_file(context_, certificateFile.c_str()) != 1) {
        LOCP_LOG_TLS(&env_.trace, "Failed to load a certificate chain from file the SSL_CTX");
        return false;
    }
    if (SSL_CTX_use_PrivateKey_file(context_, certificateFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context_) != 1) {
        LOCP_LOG_TLS(&env_.trace, "Failed to Add private key into the SSL_CTX");
        return false;
    }
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                       &BLocpConnectionHelper::VerifyCallback);
    ApplyCommonSettings();
    role_ = kClient;
    return true;
}

void BLocpConnectionHelper::FreeContext()
{
    if (!context_)
        return;
    LOCP_LOG(&env_.trace, "Freeing up context");
    SSL_CTX_free(context_);
    context_ = nullptr;
    role_ = kNone;
}

std::string BLocpConnectionHelper::GetServerAddress() const
{
    if (!host_.empty())
        return host_;
    return env_.serverAddress ? env_.serverAddress() : std::string();
}

int BLocpConnectionHelper::VerifyCallback(int preverifyOk, X509_STORE_CTX* store)
{
    const SSL* ssl =
        static_cast<const SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    BLocpConnectionHelper* self = FromSsl(ssl);
    X509* cert = X509_STORE_CTX_get_current_cert(store);
    int error = X509_STORE_CTX_get_error(store);
    const int depth = X509_STORE_CTX_get_error_depth(store);
    const std::string subject = LocpEscape(Subject(cert));
    LocpTrace* trace = self ? &self->env_.trace : nullptr;
    int ok = preverifyOk;

    if (depth > kMaxChainDepth) {
        ok = 0;
        error = X509_V_ERR_CERT_CHAIN_TOO_LONG;
        X509_STORE_CTX_set_error(store, error);
    }
    char line[1024];
    if (ok) {
        std::snprintf(line, sizeof line, "depth=%d:%s\n", depth, subject.c_str());
        LOCP_LOG(trace, line);
    } else if (error == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT) {
        if (self && cert && self->TrustSelfSigned(Fingerprint(cert)))
            ok = 1;
        std::snprintf(line, sizeof line, "verify warning:num=%d:%s:depth=%d:%s\n", error,
                      X509_verify_cert_error_string(error), depth, subject.c_str());
        LOCP_LOG(trace, line);
    } else {
        std::snprintf(line, sizeof line, "verify error:num=%d:%s:depth=%d:%s\n", error,
                      X509_verify_cert_error_string(error), depth, subject.c_str());
        LOCP_LOG(trace, line);
    }
    if (!ok && error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT && cert) {
        char issuer[256] = {};
        X509_NAME_oneline(X509_get_issuer_name(cert), issuer, sizeof issuer);
        LOCP_LOG(trace, "\nissuer= " + LocpEscape(issuer) + "\n");
    }
    return ok;
}

void BLocpConnectionHelper::InfoCallback(const SSL* ssl, int where, int value)
{
    BLocpConnectionHelper* self = FromSsl(ssl);
    if (!self)
        return;
    LocpTrace* trace = &self->env_.trace;
    const char* side = (where & SSL_ST_CONNECT) ? "SSL_connect" : (where & SSL_ST_ACCEPT) ? "SSL_accept" : "undefined";
    char line[512];
    if (where & SSL_CB_LOOP) {
        std::snprintf(line, sizeof line, "%s:%s", side, SSL_state_string_long(ssl));
    } else if (where & SSL_CB_ALERT) {
        std::snprintf(line, sizeof line, "SSL/TLS alert %s:%s:%s", (where & SSL_CB_READ) ? "read" : "write",
                      SSL_alert_type_string_long(value), SSL_alert_desc_string_long(value));
    } else if (where & SSL_CB_EXIT) {
        if (value > 0)
            return;
        std::snprintf(line, sizeof line, "%s:failed in %s", side, SSL_state_string_long(ssl));
    } else if (where & SSL_CB_HANDSHAKE_START) {
        std::snprintf(line, sizeof line, "SSL/TLS Handshake [Start] %s", SSL_state_string_long(ssl));
    } else if (where & SSL_CB_HANDSHAKE_DONE) {
        std::snprintf(line, sizeof line, "SSL/TLS Handshake [Done] %s", SSL_state_string_long(ssl));
    } else {
        std::snprintf(line, sizeof line, "CB : %d | Value : %d", where, value);
    }
    LOCP_LOG(trace, line);
}

bool BLocpConnectionHelper::TrustSelfSigned(const std::string& fingerprint)
{
    if (fingerprint.empty())
        return false;
    // One question at a time; a yes given while this thread waited counts for it too.
    std::lock_guard<std::mutex> lock(env_.promptMutex);
    const std::string accepted = env_.settings.GetAcceptedServerCert();
    if (accepted == fingerprint)
        return true;
    // The setting trusts the first self-signed certificate met, and from then on only that one.
    if (accepted.empty() && env_.settings.GetUseSelfSignedCertRemote()) {
        env_.settings.SetAcceptedServerCert(fingerprint);
        LOCP_LOG(&env_.trace, "Accepted self-signed server certificate SHA-256 " + fingerprint);
        return true;
    }
    std::wstring question = kSelfSignedQuestion;
    if (!accepted.empty()) {
        LOCP_LOG(&env_.trace, "Self-signed server certificate SHA-256 " + fingerprint +
                                  " is not the one accepted before (" + accepted + ")");
        question = kChangedCertificateNote + question;
    }
    if (!env_.prompt.AskYesNo(LocpPrompt::Question::SelfSignedServer, question))
        return false;
    env_.settings.SetAcceptedServerCert(fingerprint);
    env_.settings.SetUseSelfSignedCertRemote(true);
    LOCP_LOG(&env_.trace, "Accepted self-signed server certificate SHA-256 " + fingerprint);
    return true;
}

bool BLocpConnectionHelper::AcceptCnMismatch()
{
    std::lock_guard<std::mutex> lock(env_.promptMutex);
    // Asked at most once: the setting becomes 2 before the question, 1 on a yes.
    if (!env_.settings.ExchangeActionOnCnMismatch(0, 2))
        return env_.settings.GetActionOnCnMismatch() == 1;
    if (!env_.prompt.AskYesNo(LocpPrompt::Question::NameMismatch, kMismatchQuestion))
        return false;
    env_.settings.SetActionOnCnMismatch(1);
    return true;
}

bool BLocpConnectionHelper::IsPeerAuthorized(int fd)
{
    std::string peer;
    int port = 0;
    if (!locp::PeerAddress(fd, peer, port)) {
        LOCP_LOG(&env_.trace, "Error retrieveing Peer Information (IP Address), error code : -1, error : " +
                                  std::to_string(errno));
        return false;
    }
    LOCP_LOG(&env_.trace, "Peer IP address: " + peer + "\nPeer Port " + std::to_string(port));
    const std::string server = GetServerAddress();
    if (server.empty()) {
        LOCP_LOG(&env_.trace, "No management server is configured - closing connection from " + peer);
        return false;
    }
    if (SameText(peer, server))
        return true;
    // A name is trusted for what it resolves to, never for what an address says its name is.
    if (!locp::IsIpv4Text(server))
        for (const std::string& address : locp::ResolveIpv4(server))
            if (address == peer)
                return true;
    LOCP_LOG(&env_.trace, "Client at " + peer + " is not autherized to communicate with Brisvane at " +
                              LocpEscape(server));
    return false;
}

bool BLocpConnectionHelper::NameMatches(void* certificate, const std::string& cn, const std::string& server)
{
    X509* cert = static_cast<X509*>(certificate);
    if (SameText(cn, server) || SameText(ShortName(cn), server))
        return true;
    if (locp::IsIpv4Text(server)) {
        if (X509_check_ip_asc(cert, server.c_str(), 0) == 1)
            return true;
        // The server's own name, when that name leads back to its address.
        const std::string name = locp::ReverseLookup(server);
        if (!name.empty() && SameText(cn, name)) {
            for (const std::string& address : locp::ResolveIpv4(name))
                if (address == server)
                    return true;
        }
        return false;
    }
    return X509_check_host(cert, server.c_str(), server.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
}

bool BLocpConnectionHelper::VerifyPeerCertificate(SSL* ssl)
{
    const long result = SSL_get_verify_result(ssl);
    if (result != X509_V_OK && result != X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT) {
        LOCP_LOG(&env_.trace, "No Certificate was presented by Peer, Error " + std::to_string(result));
        return false;
    }
    X509* cert = SSL_get1_peer_certificate(ssl);
    if (!cert) {
        LOCP_LOG_TLS(&env_.trace, "Peer did not provide a certificate");
        return false;
    }
    const std::string cn = CommonName(cert);
    const std::string server = GetServerAddress();
    LOCP_LOG(&env_.trace, "Verifying Peer Certificate - Common Name : " + LocpEscape(cn));
    bool accepted = NameMatches(cert, cn, server);
    X509_free(cert);
    if (accepted)
        return true;
    LOCP_LOG(&env_.trace, "PEER cannot be verified : Common Name in PEER Certificate : " + LocpEscape(cn) +
                              " does not match host name : " + LocpEscape(server));
    // A self-signed certificate gets no pass on its name.
    return AcceptCnMismatch();
}
