/*
 * Runs programs beside a test and makes the certificates the test peers use. A process object
 * spawns its program with three pipes; a reader thread collects output and errors under a mutex
 * while the test writes input, polls for texts and waits for the exit. The exit status is reaped
 * once and remembered, and destruction kills what still runs, then joins the reader before closing
 * its pipes. The certificate part issues EC certificates in memory with libcrypto and saves them
 * as PEM files for the tools to load.
 */
#include "kestrane/src/BLocp/tests/OpensslTool.h"

#include "kestrane/src/BLocp/tests/LocpTestSupport.h"
#include "kestrane/src/BLocp/tests/SigpipeHeld.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fstream>

extern char** environ;

namespace locptest {

namespace {

std::vector<char*> Argv(const std::string& program, const std::vector<std::string>& args,
                        std::vector<std::string>& storage)
{
    // The pointers returned refer to the strings in storage, so storage is filled completely
    // before any is taken; it must then stay unchanged and alive until the spawn.
    storage.clear();
    storage.push_back(program);
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    return argv;
}

} // namespace

std::string RunOpenssl(const std::vector<std::string>& args, bool* ok)
{
    OpensslProcess process(args);
    // A command that reads its standard input would otherwise wait for more until the timeout.
    process.CloseInput();
    // A timeout gives -1, so ok becomes false and the reader is not waited for, since the pipes
    // may still be open. The output collected so far is returned and the destructor kills the
    // program.
    const int status = process.WaitExit(60000);
    if (ok)
        *ok = status == 0;
    // Its output may still sit in the pipe when it has exited.
    if (status >= 0)
        process.FinishReading();
    return process.Output();
}

OpensslProcess::OpensslProcess(const std::string& program, const std::vector<std::string>& args)
{
    int in[2], out[2], err[2];
    // Close-on-exec keeps these descriptors out of other children, which could otherwise hold a
    // write end open and keep the reader from seeing the end. The dup2 copies on 0, 1 and 2 do not
    // carry the flag.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Group 0 makes the child leader of a new group numbered by its pid, which lets the destructor
    // kill its children too. The empty mask stops it inheriting signals blocked in this thread.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    std::vector<std::string> storage;
    std::vector<char*> argv = Argv(program, args, storage);
    // stdbuf keeps openssl's own lines (ports, states) coming as they are written; our programs
    // write theirs line by line already (and a preloaded library would upset the sanitizers).
    std::vector<char*> full;
    // Named strings, because the argument list holds pointers into them until the spawn.
    std::string stdbuf = "stdbuf", unbuffered = "-o0";
    // For example, the argument s_client gives: stdbuf -o0 openssl s_client. stdbuf replaces
    // itself with the program, so pid_ remains the one to signal and wait for.
    if (program == "openssl") {
        full.push_back(stdbuf.data());
        full.push_back(unbuffered.data());
    }
    full.insert(full.end(), argv.begin(), argv.end());
    // With -1 stored, Started is false and Exited is true, so no later call signals or waits for a
    // process that never began.
    if (::posix_spawnp(&pid_, full[0], &actions, &attr, full.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The parent has just closed its copies of the child's ends. Otherwise the reader would never
    // reach the end of the output, as this process would itself hold the write side open.
    input_ = in[1];
    output_ = out[0];
    errors_ = err[0];
    // Started last, since the reader uses output_ and errors_ without a lock.
    reader_ = std::thread(&OpensslProcess::Reader, this);
}

OpensslProcess::~OpensslProcess()
{
    if (pid_ > 0 && !Exited()) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
    }
    // Reaps the child after the kill, so no zombie is left.
    WaitExit(10000);
    CloseInput();
    // The descriptors are closed only after the join, because the reader still polls them until
    // then.
    if (reader_.joinable())
        reader_.join();
    if (output_ >= 0)
        ::close(output_);
    if (errors_ >= 0)
        ::close(errors_);
}

void OpensslProcess::Reader()
{
    bool outOpen = true, errOpen = true;
    char buffer[4096];
    while (outOpen || errOpen) {
        // poll ignores a negative descriptor, so a stream that has ended drops out while the other
        // is still read.
        pollfd fds[2] = {{outOpen ? output_ : -1, POLLIN, 0}, {errOpen ? errors_ : -1, POLLIN, 0}};
        if (::poll(fds, 2, 200) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up also leads to a read, since data may remain in the pipe; the stream is
            // done only when read returns 0 or fails.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                (i == 0 ? outOpen : errOpen) = false;
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
        }
    }
}

bool OpensslProcess::Write(const std::vector<uint8_t>& bytes)
{
    // Turns a write to a program that has ended into an error return instead of a signal.
    const SigpipeHeld held;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A pipe may take only part of the bytes, so the rest is offered again. After CloseInput
        // the descriptor is -1 and the write fails.
        const ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void OpensslProcess::Terminate()
{
    // Exited comes first because a reaped pid may already belong to another process.
    if (pid_ > 0 && !Exited())
        ::kill(pid_, SIGTERM);
}

void OpensslProcess::CloseInput()
{
    if (input_ >= 0) {
        ::close(input_);
        // Makes a second call, such as the destructor's, harmless to a descriptor number that has
        // been reused.
        input_ = -1;
    }
}

std::string OpensslProcess::Output() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return out_;
}

std::string OpensslProcess::Errors() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return err_;
}

bool OpensslProcess::WaitForOutput(const std::string& text, int timeoutMs) const
{
    // Each poll searches a copy of the whole output, so a text written before the call, or split
    // over two reads, is found too.
    return WaitUntil([&] { return Output().find(text) != std::string::npos; }, timeoutMs);
}

bool OpensslProcess::WaitForErrors(const std::string& text, int timeoutMs) const
{
    return WaitUntil([&] { return Errors().find(text) != std::string::npos; }, timeoutMs);
}

bool OpensslProcess::Exited()
{
    // A pid can be waited for only once, so the first success is remembered and later calls answer
    // from it.
    if (pid_ <= 0 || reaped_)
        return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        // An exit code of 3 reads as 3; death by a signal reads as 128, whichever signal it was.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        return true;
    }
    return false;
}

int OpensslProcess::WaitExit(int timeoutMs)
{
    // Also gives -1 at once for a program that never started, as status_ still has its initial
    // value.
    if (!WaitUntil([&] { return Exited(); }, timeoutMs))
        return -1;
    return status_;
}

namespace {

// Owns both objects; the free functions accept null, so a half-made pair is fine. Pass it by
// reference, as a copy would free them twice.
struct Issued {
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
    ~Issued()
    {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

bool AddExt(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The "hash" key identifier is computed from the subject certificate in this context, so its
    // public key must be set before.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores a copy, so this one is freed either way.
    X509_EXTENSION_free(ext);
    return ok;
}

// An EC certificate for the name, signed by the issuer (itself when null).
bool Issue(Issued& out, const std::string& cn, bool ca, const Issued* issuer, long serial)
{
    out.key = EVP_EC_gen("P-256");
    out.cert = X509_new();
    if (!out.key || !out.cert)
        return false;
    // The field counts from zero: 2 means version 3, which extensions require.
    X509_set_version(out.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(out.cert), serial);
    // Valid from an hour ago until two days ahead, which tolerates small clock differences.
    X509_gmtime_adj(X509_getm_notBefore(out.cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(out.cert), 2 * 86400);
    X509_set_pubkey(out.cert, out.key);
    X509_NAME* name = X509_get_subject_name(out.cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1,
                               -1, 0);
    // Self-signed when no issuer is given. The subject name must be complete by now, because it is
    // then copied as the issuer name.
    X509* issuerCert = issuer ? issuer->cert : out.cert;
    EVP_PKEY* issuerKey = issuer ? issuer->key : out.key;
    X509_set_issuer_name(out.cert, X509_get_subject_name(issuerCert));
    if (!AddExt(out.cert, issuerCert, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE") ||
        !AddExt(out.cert, issuerCert, NID_subject_key_identifier, "hash"))
        return false;
    if (!ca && !AddExt(out.cert, issuerCert, NID_ext_key_usage, "serverAuth,clientAuth"))
        return false;
    // Signing comes last, since it covers everything set above. It returns the signature's size,
    // hence the comparison with 0.
    return X509_sign(out.cert, issuerKey, EVP_sha256()) > 0;
}

bool Save(const Issued& issued, const std::filesystem::path& cert, const std::filesystem::path& key)
{
    BIO* c = BIO_new_file(cert.c_str(), "w");
    BIO* k = BIO_new_file(key.c_str(), "w");
    // No cipher is given, so the key is written unencrypted and needs no passphrase to load.
    const bool ok = c && k && PEM_write_bio_X509(c, issued.cert) == 1 &&
                    PEM_write_bio_PrivateKey(k, issued.key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    BIO_free(c);
    BIO_free(k);
    return ok;
}

} // namespace

TestPki::TestPki(const std::filesystem::path& folder) : folder_(folder)
{
    std::filesystem::create_directories(folder);
    ca = folder / "ca.pem";
    caKey = folder / "ca.key";
    peer = folder / "peer.pem";
    peerKey = folder / "peer.key";
    otherName = folder / "other.pem";
    otherNameKey = folder / "other.key";
    selfSigned = folder / "self.pem";
    selfSignedKey = folder / "self.key";
    otherSelfSigned = folder / "self2.pem";
    otherSelfSignedKey = folder / "self2.key";
    foreign = folder / "foreign.pem";
    foreignKey = folder / "foreign.key";

    // unknownRoot is never saved, so no file in the folder can vouch for the foreign certificate.
    Issued root, self, self2, unknownRoot, peerCert, otherCert, foreignCert;
    // The chain stops at the first failure and leaves ok false. Each issuer has to come before the
    // certificates it signs.
    ok = Issue(root, "Test Root", true, nullptr, 1) && Save(root, ca, caKey) &&
         Issue(self, "127.0.0.1", true, nullptr, 2) && Save(self, selfSigned, selfSignedKey) &&
         Issue(self2, "127.0.0.1", true, nullptr, 8) && Save(self2, otherSelfSigned, otherSelfSignedKey) &&
         Issue(unknownRoot, "Unknown Root", true, nullptr, 3) &&
         Issue(peerCert, "127.0.0.1", false, &root, 4) && Save(peerCert, peer, peerKey) &&
         Issue(otherCert, "other.example", false, &root, 5) && Save(otherCert, otherName, otherNameKey) &&
         Issue(foreignCert, "127.0.0.1", false, &unknownRoot, 6) && Save(foreignCert, foreign, foreignKey);
}

bool TestPki::WriteConsoleCertificate(const std::filesystem::path& file, const std::string& hostName, bool ca)
{
    Issued console;
    if (!Issue(console, hostName, ca, nullptr, 7))
        return false;
    const auto key = file.string() + ".key";
    if (!Save(console, file, key))
        return false;
    // The key goes through a file of its own and is appended, so the result holds the certificate
    // first, then the key.
    std::ifstream in(key);
    std::ofstream out(file, std::ios::app);
    out << in.rdbuf();
    // Closing flushes, so the state returned below includes a late write error.
    out.close();
    std::filesystem::remove(key);
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return static_cast<bool>(out);
}

void OpensslProcess::FinishReading()
{
    // The pipes reach their end once the program (and anything it started) has exited.
    if (reader_.joinable())
        reader_.join();
}

} // namespace locptest
