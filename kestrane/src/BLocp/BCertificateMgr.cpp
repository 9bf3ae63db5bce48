/*
 * Keeps a self-signed certificate and its private key together in one PEM file, and fills an
 * OpenSSL context's trust store from a folder of CA files. EnsureSelfSignedCertificate drives the
 * first part: it tests the file on disk, and only if that fails does it look up the host name,
 * make the folder, create and write a new pair, and test the result again. LoadCACertificates
 * drives the second part and takes its folder as an argument. Failures come back as false with the
 * cause in the log, and OpenSSL objects are held in owning pointers so that early returns release
 * them.
 */
#include "kestrane/src/BLocp/BCertificateMgr.h"

#include "kestrane/src/BLocp/LocpLog.h"
#include "kestrane/src/BLocp/LocpTrace.h"
#include "platform/folders/Folders.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// These deleters let unique_ptr hold OpenSSL objects, so each early return below frees what was
// made up to that point.
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Builds one extension from OpenSSL's configuration syntax and appends it. The certificate is
// given as both issuer and subject because it signs itself; the key identifier extensions take
// their data from there. X509_add_ext stores a copy, so ext is freed here whether or not the call
// succeeds.
bool AddExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool added = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return added;
}

// Writes the whole text to a new file of mode 0600 beside path, then puts it in path's place.
bool WritePrivateFile(const fs::path& path, const std::string& text, std::string& error)
{
    // The temporary file has to be in the same folder, since rename can replace a file in one step
    // only within one file system. Until that step the old file stays whole, and a failure before
    // it removes just the temporary one.
    std::string temp = (path.parent_path() / (path.filename().string() + ".XXXXXX")).string();
    // mkstemp overwrites the six X characters in place, so it needs a writable buffer that ends in
    // zero.
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data()); // mode 0600
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    // write may take only part of the data: with 3000 bytes and a first write of 2000, the next
    // round starts at offset 2000 and asks for 1000. A call interrupted by a signal is repeated
    // without moving on.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The message is taken before close and unlink, as either of them may change errno.
            error = std::strerror(errno);
            ::close(fd);
            ::unlink(name.data());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // fchmod sets the mode exactly, even where a strict umask took away owner bits at creation.
    // fsync comes before the rename so that a crash cannot leave the final name pointing at
    // contents that never reached the disk.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 || ::fsync(fd) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        ::unlink(name.data());
        return false;
    }
    ::close(fd);
    if (::rename(name.data(), path.c_str()) != 0) {
        error = std::strerror(errno);
        ::unlink(name.data());
        return false;
    }
    return true;
}

} // namespace

// An empty folder selects DefaultFolder(). The parameter is tested before it is moved from, and
// moved only in the branch that uses it.
BCertificateMgr::BCertificateMgr(LocpTrace* trace, fs::path folder)
    : trace_(trace), folder_(folder.empty() ? DefaultFolder() : std::move(folder))
{
}

fs::path BCertificateMgr::DefaultFolder()
{
    return platform::Folders::userConfigFolder() / "locp";
}

// Returns the resolver's canonical name where there is one, otherwise the plain name from
// gethostname, so a failed lookup is not an error. An empty result means that the machine has no
// usable name, and EnsureSelfSignedCertificate then gives up.
std::string BCertificateMgr::LocalHostName()
{
    char name[256] = {};
    // One byte less than the buffer is offered, so the zero that the initializer put at the end
    // stays there even if the name is cut off.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return {};
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    hints.ai_family = AF_UNSPEC;
    addrinfo* found = nullptr;
    std::string official = name;
    if (::getaddrinfo(name, nullptr, &hints, &found) == 0 && found) {
        if (found->ai_canonname && found->ai_canonname[0])
            official = found->ai_canonname;
        ::freeaddrinfo(found);
    }
    return official;
}

// Decides whether the file can be kept: it needs a readable certificate, a private key that
// matches it, and must not be a self-issued CA certificate. False tells
// EnsureSelfSignedCertificate to make a new pair in its place.
bool BCertificateMgr::HoldsCertificateAndKey(const fs::path& path)
{
    BioPtr in(BIO_new_file(path.c_str(), "r"));
    if (!in) {
        // On a first run the file is simply absent, so nothing is logged. The error queue is still
        // emptied, because OpenSSL keeps it per thread and a later log line would otherwise report
        // this old entry.
        ClearTlsErrors();
        return false;
    }
    X509Ptr cert(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
    if (!cert) {
        LOCP_LOG_TLS(trace_, "Error reading Certificate in File - will proceed and create new certificate");
        return false;
    }
    // Opening the file again starts the search for the key at the top, so key and certificate may
    // stand in either order. Passing a passphrase argument instead of null keeps OpenSSL from
    // prompting on the terminal.
    BioPtr again(BIO_new_file(path.c_str(), "r"));
    PkeyPtr key(again ? PEM_read_bio_PrivateKey(again.get(), nullptr, nullptr, const_cast<char*>(""))
                      : nullptr);
    if (!key || X509_check_private_key(cert.get(), key.get()) != 1) {
        LOCP_LOG_TLS(trace_, "Error reading the private key of the Certificate - will proceed and create new certificate");
        return false;
    }
    // One made as a CA would let a server that trusts it accept anything signed with its key.
    if (X509_check_ca(cert.get()) != 0 && X509_check_issued(cert.get(), cert.get()) == X509_V_OK) {
        LOCP_LOG(trace_, "Self Signed Certificate is a CA certificate - will proceed and create an end-entity "
                         "certificate in its place");
        return false;
    }
    // The file holds a private key: keep it to its owner.
    struct stat st {};
    // The mask 0077 picks out the group and other bits: 0644 & 0077 is 0044, so that file is
    // tightened to 0600, while 0600 gives 0 and is left alone. A failing stat or chmod does not
    // change the result.
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 0077) != 0) {
        if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) == 0)
            LOCP_LOG(trace_, "Certificate file was readable by others - now readable by its owner only");
    }
    return true;
}

// Can be called at each start: a file that passes the test is kept, so peers go on seeing the same
// certificate. A new one is made only when the test fails.
bool BCertificateMgr::EnsureSelfSignedCertificate()
{
    const fs::path path = CertificatePath();
    if (HoldsCertificateAndKey(path))
        return true;

    const std::string host = LocalHostName();
    if (host.empty()) {
        LOCP_LOG(trace_, "Error in retrieving Host Information for creating Certificate");
        return false;
    }
    std::error_code ec;
    // Owner-only access is set just on a folder created here; one that already exists keeps its
    // mode.
    if (!fs::exists(folder_, ec)) {
        fs::create_directories(folder_, ec);
        if (ec) {
            LOCP_LOG(trace_, "Could not create the certificate folder " + folder_.string() + " : " + ec.message());
            return false;
        }
        fs::permissions(folder_, fs::perms::owner_all, ec);
    }
    LOCP_LOG(trace_, "Creating Self Signed Certificate for " + LocpEscape(host) + " in " + path.string());
    if (!CreateCertificate(path, host))
        return false;
    // The new file goes through the same test that the next call will apply, so true means that it
    // can be read back from disk and not just that the write went through.
    return HoldsCertificateAndKey(path);
}

// Makes the key and certificate in memory, signs, encodes both as PEM and hands the text to
// WritePrivateFile. Nothing on disk is touched until all of that has worked.
bool BCertificateMgr::CreateCertificate(const fs::path& path, const std::string& host)
{
    PkeyPtr key(EVP_RSA_gen(kKeyBits));
    X509Ptr cert(X509_new());
    if (!key || !cert) {
        LOCP_LOG_TLS(trace_, "Failed to Create Self Signed Certificate : key generation failed");
        return false;
    }
    // A random positive 63-bit serial.
    unsigned char serialBytes[8];
    if (RAND_bytes(serialBytes, sizeof serialBytes) != 1) {
        LOCP_LOG_TLS(trace_, "Failed to Create Self Signed Certificate : no random serial");
        return false;
    }
    // BN_bin2bn takes byte 0 as the most significant, so clearing its top bit leaves 63 random
    // bits: 0xC4 becomes 0x44. With that bit set, the encoded integer would need a ninth, leading
    // zero byte to stay positive.
    serialBytes[0] &= 0x7F;
    BIGNUM* serial = BN_bin2bn(serialBytes, sizeof serialBytes, nullptr);
    const bool serialSet = serial && BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()));
    BN_free(serial);

    // This points into the certificate and must not be freed. The entry added to it below
    // therefore changes the subject directly, and the same name is then set as issuer, which makes
    // the certificate self-issued.
    X509_NAME* name = X509_get_subject_name(cert.get());
    const std::string san = "DNS:" + host;
    // The order in this chain matters, and the first failure stops it. The public key must be set
    // before the "hash" subject key identifier is computed from it, and that identifier must exist
    // before the authority one copies it. Signing comes last because it covers everything before
    // it. Version 2 means X.509 v3, as the field counts from zero, and extensions require v3.
    const bool ok = serialSet && X509_set_version(cert.get(), 2) == 1 &&
                    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) &&
                    X509_time_adj_ex(X509_getm_notAfter(cert.get()), kValidDays, 0, nullptr) &&
                    X509_set_pubkey(cert.get(), key.get()) == 1 &&
                    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                               reinterpret_cast<const unsigned char*>(host.c_str()), -1, -1, 0) == 1 &&
                    X509_set_issuer_name(cert.get(), name) == 1 &&
                    AddExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE") &&
                    AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
                    AddExtension(cert.get(), NID_ext_key_usage, "serverAuth,clientAuth") &&
                    AddExtension(cert.get(), NID_subject_key_identifier, "hash") &&
                    AddExtension(cert.get(), NID_authority_key_identifier, "keyid:always") &&
                    AddExtension(cert.get(), NID_subject_alt_name, san.c_str()) &&
                    X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
    if (!ok) {
        LOCP_LOG_TLS(trace_, "Failed to Create Self Signed Certificate : the certificate could not be signed");
        return false;
    }

    BioPtr out(BIO_new(BIO_s_mem()));
    if (!out || PEM_write_bio_X509(out.get(), cert.get()) != 1 ||
        PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        LOCP_LOG_TLS(trace_, "Failed to Create Self Signed Certificate : PEM encoding failed");
        return false;
    }
    char* data = nullptr;
    // data points into the memory BIO's own buffer and is not zero-terminated, so the text is
    // copied by length while out still exists.
    const long size = BIO_get_mem_data(out.get(), &data);
    std::string text(data, static_cast<std::size_t>(size));
    std::string error;
    const bool written = WritePrivateFile(path, text, error);
    // The key was encoded without encryption, so this copy is wiped right after the write, before
    // the result is looked at, and so on the failure path too.
    OPENSSL_cleanse(text.data(), text.size());
    if (!written) {
        LOCP_LOG(trace_, "Failed to write the Self Signed Certificate to " + path.string() + " : " + error);
        return false;
    }
    return true;
}

// Adds the .pem files of a folder to the context's trust store. The result tells whether the
// folder could be listed, not whether each file loaded: a file that cannot be used is logged and
// the others still go in. A null context gives false.
bool BCertificateMgr::LoadCACertificates(SSL_CTX* context, const fs::path& folder)
{
    if (!context)
        return false;
    // The store still belongs to the context and must not be freed here.
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overloads stop the loop when opening or advancing fails. Names collected
    // before such an error are still loaded below, and the function then returns false.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& file = it->path();
        if (file.extension() == ".pem" && it->is_regular_file())
            names.push_back(file.filename().string());
    }
    if (names.empty()) {
        LOCP_LOG(trace_, "No CA Certificate files found in " + folder.string() +
                             (ec ? " : " + ec.message() : std::string()));
        // Having no CA files is not a failure if the folder is empty or does not exist. Another
        // error, such as denied access, gives false.
        return !ec || ec == std::errc::no_such_file_or_directory;
    }
    // Directory order is unspecified; sorting makes the load order and the log the same on each
    // run.
    std::sort(names.begin(), names.end());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i == 0)
            LOCP_LOG(trace_, "\nLoading CA Certificates - \nLoading CA Certificate File : " + LocpEscape(names[i]) + "\n");
        else
            LOCP_LOG(trace_, "Loading CA Certificate File : " + LocpEscape(names[i]));
        LoadCACertificateFile(store, names[i], folder);
    }
    if (ec) {
        LOCP_LOG(trace_, "Error listing the CA Certificate folder : " + ec.message());
        return false;
    }
    return true;
}

// Reads the first certificate in the file and adds it to the store, so a bundle of three
// contributes one. Each failure is logged with the path and returns false.
bool BCertificateMgr::LoadCACertificateFile(X509_STORE* store, const std::string& name, const fs::path& folder)
{
    const fs::path path = folder / name;
    BioPtr in(BIO_new_file(path.c_str(), "r"));
    if (!in) {
        LOCP_LOG_TLS(trace_, "File not Readable or found - Error Certificate File - " + LocpEscape(path.string()));
        return false;
    }
    X509Ptr cert(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
    if (!cert) {
        LOCP_LOG_TLS(trace_, "Error reading Certificate in File - " + LocpEscape(path.string()));
        return false;
    }
    // The store takes its own reference, so cert can release its one on return.
    if (!store || X509_STORE_add_cert(store, cert.get()) != 1) {
        LOCP_LOG_TLS(trace_, "Error adding Certificate to the store - " + LocpEscape(path.string()));
        return false;
    }
    return true;
}
