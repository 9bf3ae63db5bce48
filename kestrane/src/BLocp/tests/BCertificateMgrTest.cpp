/*
 * Tests how the certificate manager creates, keeps, replaces and loads certificates, using real
 * files in temporary folders. The openssl program inspects the results independently of the
 * manager, and a recording trace shows which path was taken. File contents are compared before and
 * after a call to tell a kept certificate from a new one.
 */
#include "kestrane/src/BLocp/BCertificateMgr.h"
#include "kestrane/src/BLocp/tests/LocpTestSupport.h"
#include "kestrane/src/BLocp/tests/OpensslTool.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace {

// Reads in binary so that comparisons are byte for byte; a file that cannot be opened gives an
// empty string.
std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns the permission bits alone. The structure starts zeroed, so a failed stat gives 0, which
// matches none of the modes expected here.
int Mode(const std::filesystem::path& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// Starts with no folder and no file, checks the certificate's properties through openssl, then
// calls again to show that a usable certificate is left alone.
TEST(BCertificateMgr, FreshStartMakesAHostCertificateWithAPrivateKeyFile)
{
    locptest::TempDir dir;
    locptest::RecordingTrace trace;
    // The subfolder does not exist yet, so the manager has to create it as well.
    BCertificateMgr certificates(&trace, dir.Path() / "locp");
    ASSERT_TRUE(certificates.EnsureSelfSignedCertificate()) << trace.Dump();

    const auto path = certificates.CertificatePath();
    EXPECT_EQ(path, dir.Path() / "locp" / "bv_cert.pem");
    // Owner access only, because the file also holds the private key.
    EXPECT_EQ(Mode(path), 0600);
    EXPECT_EQ(Mode(dir.Path() / "locp"), 0700);

    bool ok = false;
    const std::string text = locptest::RunOpenssl({"x509", "-in", path.string(), "-noout", "-text"}, &ok);
    ASSERT_TRUE(ok) << text;
    const std::string host = BCertificateMgr::LocalHostName();
    // An empty name would weaken the searches below: "DNS:" alone would match any host.
    ASSERT_FALSE(host.empty());
    EXPECT_NE(text.find("Subject: CN = " + host + "\n"), std::string::npos) << text;
    // Subject and issuer carry the same name, as in a self-signed certificate.
    EXPECT_NE(text.find("Issuer: CN = " + host + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Public-Key: (2048 bit)"), std::string::npos) << text;
    EXPECT_NE(text.find("sha256WithRSAEncryption"), std::string::npos) << text;
    EXPECT_NE(text.find("DNS:" + host), std::string::npos) << text;
    // An end-entity certificate: a server that trusts it trusts nothing else signed with its key.
    EXPECT_NE(text.find("CA:FALSE"), std::string::npos) << text;
    EXPECT_NE(text.find("Digital Signature, Key Encipherment"), std::string::npos) << text;
    // Both uses are needed, since the link accepts connections as a server and also opens them as
    // a client.
    EXPECT_NE(text.find("TLS Web Server Authentication, TLS Web Client Authentication"), std::string::npos) << text;
    // The key is in the same file and matches.
    const std::string key = locptest::RunOpenssl({"pkey", "-in", path.string(), "-pubout"}, &ok);
    EXPECT_TRUE(ok);
    const std::string certKey = locptest::RunOpenssl({"x509", "-in", path.string(), "-noout", "-pubkey"}, &ok);
    // Equal public halves show that the private key belongs to this certificate.
    EXPECT_EQ(key, certKey);

    // A later start keeps it.
    const std::string before = ReadAll(path);
    EXPECT_TRUE(certificates.EnsureSelfSignedCertificate());
    EXPECT_EQ(ReadAll(path), before);
}

// Puts one kind of unsuitable file after another in the same place and calls the same manager
// again each time. The steps depend on their order, as later ones start from the certificate an
// earlier one left behind.
TEST(BCertificateMgr, UnusableFilesAreReplaced)
{
    locptest::TempDir dir;
    locptest::RecordingTrace trace;
    BCertificateMgr certificates(&trace, dir.Path());
    {
        // The inner scope closes the stream, so the text is on disk before the manager reads it.
        std::ofstream garbage(certificates.CertificatePath());
        garbage << "this is no certificate\n";
    }
    ASSERT_TRUE(certificates.EnsureSelfSignedCertificate());
    EXPECT_TRUE(trace.Contains("Error reading Certificate in File - will proceed and create new certificate"));
    EXPECT_NE(ReadAll(certificates.CertificatePath()).find("-----BEGIN CERTIFICATE-----"), std::string::npos);
    EXPECT_EQ(Mode(certificates.CertificatePath()), 0600);

    // A certificate whose key is gone is no use either.
    const std::string whole = ReadAll(certificates.CertificatePath());
    // The end marker is 25 characters long; one more takes in its line break.
    const std::string certOnly = whole.substr(0, whole.find("-----END CERTIFICATE-----") + 26);
    {
        std::ofstream out(certificates.CertificatePath(), std::ios::trunc);
        out << certOnly;
    }
    ASSERT_TRUE(certificates.EnsureSelfSignedCertificate());
    // A difference from the cut-down text alone could mean an added key, so the next check looks
    // for the key itself.
    EXPECT_NE(ReadAll(certificates.CertificatePath()), certOnly);
    EXPECT_NE(ReadAll(certificates.CertificatePath()).find("PRIVATE KEY"), std::string::npos);

    // One made as a CA, as the console once made its own, gives way to an end-entity one.
    ASSERT_TRUE(locptest::TestPki::WriteConsoleCertificate(certificates.CertificatePath(), "old-console", true));
    ASSERT_TRUE(certificates.EnsureSelfSignedCertificate());
    EXPECT_TRUE(trace.Contains("Self Signed Certificate is a CA certificate"));
    bool ok = false;
    const std::string text =
        locptest::RunOpenssl({"x509", "-in", certificates.CertificatePath().string(), "-noout", "-text"}, &ok);
    EXPECT_NE(text.find("CA:FALSE"), std::string::npos) << text;
    // The old name is gone, so the certificate was replaced and not merely adjusted.
    EXPECT_EQ(text.find("old-console"), std::string::npos) << text;

    // A good file readable by others is kept but closed to them.
    ::chmod(certificates.CertificatePath().c_str(), 0644);
    // Taken after the mode change, so the comparison shows that the contents stay and only the
    // permissions are tightened.
    const std::string good = ReadAll(certificates.CertificatePath());
    ASSERT_TRUE(certificates.EnsureSelfSignedCertificate());
    EXPECT_EQ(ReadAll(certificates.CertificatePath()), good);
    EXPECT_EQ(Mode(certificates.CertificatePath()), 0600);
}

// Places a regular file where a parent folder is needed. Creating the folder then fails whatever
// the user's rights, which removing permissions would not ensure for root.
TEST(BCertificateMgr, ACertificateThatCannotBeWrittenIsAFailure)
{
    locptest::TempDir dir;
    {
        std::ofstream blocker(dir.Path() / "file");
        blocker << "x";
    }
    locptest::RecordingTrace trace;
    BCertificateMgr certificates(&trace, dir.Path() / "file" / "locp");
    EXPECT_FALSE(certificates.EnsureSelfSignedCertificate());
    EXPECT_TRUE(trace.Contains("Could not create the certificate folder")) << trace.Dump();
}

// Counts the objects in the context's trust store. The list is borrowed from the store, so nothing
// is freed here.
int StoreCertificates(SSL_CTX* context)
{
    return sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(context)));
}

// Fills a folder with a file of two certificates, one with another extension and one without any
// certificate, then counts what reaches the trust store.
TEST(BCertificateMgr, LoadsTheFirstCertificateOfEachPemFile)
{
    locptest::TempDir dir;
    locptest::TestPki pki(dir.Path() / "pki");
    ASSERT_TRUE(pki.ok);
    const auto ca = dir.Path() / "certs";
    std::filesystem::create_directories(ca);
    {
        std::ofstream two(ca / "two.pem");
        // Two certificates in one file, of which only the first is expected to load.
        two << ReadAll(pki.ca) << ReadAll(pki.selfSigned);
        std::ofstream skipped(ca / "skipped.txt");
        skipped << ReadAll(pki.foreign);
        std::ofstream broken(ca / "broken.pem");
        broken << "nothing here";
    }
    locptest::RecordingTrace trace;
    BCertificateMgr certificates(&trace, dir.Path());
    SSL_CTX* context = SSL_CTX_new(TLS_method());
    // The broken file is traced and passed over; loading as a whole still succeeds.
    EXPECT_TRUE(certificates.LoadCACertificates(context, ca));
    // One object: the second certificate in two.pem, the .txt file and the broken file add
    // nothing.
    EXPECT_EQ(StoreCertificates(context), 1);
    EXPECT_TRUE(trace.Contains("Loading CA Certificate File : broken.pem"));
    EXPECT_TRUE(trace.Contains("Error reading Certificate in File - "));
    EXPECT_TRUE(trace.Contains("Loading CA Certificate File : two.pem"));

    SSL_CTX* empty = SSL_CTX_new(TLS_method());
    // A folder that does not exist counts as success with nothing loaded, not as a failure.
    EXPECT_TRUE(certificates.LoadCACertificates(empty, dir.Path() / "missing"));
    EXPECT_EQ(StoreCertificates(empty), 0);
    SSL_CTX_free(empty);
    SSL_CTX_free(context);
}

} // namespace
