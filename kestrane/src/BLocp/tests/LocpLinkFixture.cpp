/*
 * Prepares certificates once per test program and builds a connection over them for a test. SetUp
 * makes the certificate manager, the test calls MakeConnection once its clock is chosen, and
 * TearDown releases the connection and its environment.
 */
#include "kestrane/src/BLocp/tests/LocpLinkFixture.h"

namespace locptest {

SharedPki::SharedPki()
{
    pki = std::make_unique<TestPki>(dir.Path() / "pki");
    consoleFolder = dir.Path() / "console";
    BCertificateMgr certificates(nullptr, consoleFolder);
    std::filesystem::create_directories(consoleFolder);
    ok = pki->ok && TestPki::WriteConsoleCertificate(certificates.CertificatePath(), BCertificateMgr::LocalHostName()) &&
         certificates.EnsureSelfSignedCertificate();
    std::filesystem::create_directories(certificates.CaFolder());
    // copy_file fails if the target exists, so this relies on a new folder and on running once.
    std::filesystem::copy_file(pki->ca, certificates.CaFolder() / "test-ca.pem");
}

SharedPki& SharedPki::Get()
{
    static SharedPki shared;
    return shared;
}

void LocpLinkFixture::SetUp()
{
    ASSERT_TRUE(shared.ok);
    certificates = std::make_unique<BCertificateMgr>(&trace, shared.consoleFolder);
}

void LocpLinkFixture::MakeConnection()
{
    env = std::make_unique<LocpLinkEnvironment>(settings, *certificates, trace, *clockInUse_, prompt);
    env->serverAddress = [this] {
        std::lock_guard<std::mutex> lock(addressMutex_);
        return serverAddress_;
    };
    env->observer = &observer;
    connection = BLocpConnection::Create(*env);
    ASSERT_TRUE(connection) << trace.Dump();
}

void LocpLinkFixture::SetServerAddress(const std::string& address)
{
    std::lock_guard<std::mutex> lock(addressMutex_);
    serverAddress_ = address;
}

void LocpLinkFixture::TearDown()
{
    // The connection goes first because it was created over env, which has to outlive it.
    connection.reset();
    env.reset();
}

} // namespace locptest
