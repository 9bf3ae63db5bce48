#include "kestrane/src/BLocp/tests/OpensslTool.h"

#include "kestrane/src/BLocp/tests/LocpTestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>

extern char** environ;

namespace locptest {

namespace {

std::vector<char*> Argv(const std::vector<std::string>& args, std::vector<std::string>& storage)
{
    storage.clear();
    storage.push_back("openssl");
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
    process.CloseInput();
    const int status = process.WaitExit(60000);
    if (ok)
        *ok = status == 0;
    return process.Output();
}

OpensslProcess::OpensslProcess(const std::vector<std::string>& args)
{
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    std::vector<std::string> storage;
    std::vector<char*> argv = Argv(args, storage);
    // stdbuf keeps the tool's own lines (ports, states) coming as they are written.
    std::vector<char*> full;
    std::string stdbuf = "stdbuf", unbuffered = "-o0";
    full.push_back(stdbuf.data());
    full.push_back(unbuffered.data());
    full.insert(full.end(), argv.begin(), argv.end());
    if (::posix_spawnp(&pid_, "stdbuf", &actions, &attr, full.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    input_ = in[1];
    output_ = out[0];
    errors_ = err[0];
    reader_ = std::thread(&OpensslProcess::Reader, this);
}

OpensslProcess::~OpensslProcess()
{
    if (pid_ > 0 && !Exited()) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
    }
    WaitExit(10000);
    CloseInput();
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
        pollfd fds[2] = {{outOpen ? output_ : -1, POLLIN, 0}, {errOpen ? errors_ : -1, POLLIN, 0}};
        if (::poll(fds, 2, 200) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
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
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void OpensslProcess::CloseInput()
{
    if (input_ >= 0) {
        ::close(input_);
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
    return WaitUntil([&] { return Output().find(text) != std::string::npos; }, timeoutMs);
}

bool OpensslProcess::WaitForErrors(const std::string& text, int timeoutMs) const
{
    return WaitUntil([&] { return Errors().find(text) != std::string::npos; }, timeoutMs);
}

bool OpensslProcess::Exited()
{
    if (pid_ <= 0 || reaped_)
        return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        return true;
    }
    return false;
}

int OpensslProcess::WaitExit(int timeoutMs)
{
    if (!WaitUntil([&] { return Exited(); }, timeoutMs))
        return -1;
    return status_;
}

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
    foreign = folder / "foreign.pem";
    foreignKey = folder / "foreign.key";
    const auto foreignCa = folder / "foreign-ca.pem";
    const auto foreignCaKey = folder / "foreign-ca.key";

    MakeCa(ca, caKey, "Test Root");
    MakeCa(selfSigned, selfSignedKey, "127.0.0.1");
    MakeCa(foreignCa, foreignCaKey, "Unknown Root");
    MakeSigned(peer, peerKey, "127.0.0.1", ca, caKey);
    MakeSigned(otherName, otherNameKey, "other.example", ca, caKey);
    MakeSigned(foreign, foreignKey, "127.0.0.1", foreignCa, foreignCaKey);
}

void TestPki::MakeCa(const std::filesystem::path& cert, const std::filesystem::path& key, const std::string& cn)
{
    bool made = false;
    RunOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj",
                "/CN=" + cn, "-days", "2", "-keyout", key.string(), "-out", cert.string()},
               &made);
    ok = ok && made;
}

void TestPki::MakeSigned(const std::filesystem::path& cert, const std::filesystem::path& key, const std::string& cn,
                         const std::filesystem::path& caCert, const std::filesystem::path& caKeyPath)
{
    const auto request = folder_ / (cert.stem().string() + ".csr");
    bool made = false;
    RunOpenssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj",
                "/CN=" + cn, "-keyout", key.string(), "-out", request.string()},
               &made);
    ok = ok && made;
    RunOpenssl({"x509", "-req", "-in", request.string(), "-CA", caCert.string(), "-CAkey", caKeyPath.string(),
                "-CAcreateserial", "-days", "2", "-out", cert.string()},
               &made);
    ok = ok && made;
}

} // namespace locptest
