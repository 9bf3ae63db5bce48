#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace locptest {

// Runs the openssl command once to the end; its output, or empty with ok false.
std::string RunOpenssl(const std::vector<std::string>& args, bool* ok = nullptr);

// An openssl command running beside the test (s_client, s_server): its standard input is a pipe
// the test writes, its output and error are collected. Killed and reaped when destroyed.
class OpensslProcess {
public:
    explicit OpensslProcess(const std::vector<std::string>& args) : OpensslProcess("openssl", args) {}
    // Any other program run the same way.
    OpensslProcess(const std::string& program, const std::vector<std::string>& args);
    ~OpensslProcess();
    OpensslProcess(const OpensslProcess&) = delete;
    OpensslProcess& operator=(const OpensslProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    bool Write(const std::vector<uint8_t>& bytes);
    void CloseInput();
    // Asks it to end (SIGTERM).
    void Terminate();
    std::string Output() const;
    std::string Errors() const;
    // Waits (real time) until the output holds the text.
    bool WaitForOutput(const std::string& text, int timeoutMs = 60000) const;
    bool WaitForErrors(const std::string& text, int timeoutMs = 60000) const;
    // Waits (real time) for the process to end; its exit status, or -1 when it still runs.
    int WaitExit(int timeoutMs);
    // After the exit: waits until everything the program wrote has been read.
    void FinishReading();
    bool Exited();

private:
    void Reader();

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    int status_ = -1;
    bool reaped_ = false;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::string out_;
    std::string err_;
};

// Certificates for the test peers: a CA the console trusts, certificates it signed for the
// loopback address (client and server) and for another name, a self-signed one and one from a CA
// the console does not know. EC keys made in process, so they are quick to make.
class TestPki {
public:
    explicit TestPki(const std::filesystem::path& folder);
    // A self-signed certificate and its key in one file, as the console keeps its own (EC here, to
    // be quick; the console makes RSA ones).
    // ca: made as a CA certificate, as the console once made its own.
    static bool WriteConsoleCertificate(const std::filesystem::path& file, const std::string& hostName,
                                        bool ca = false);

    std::filesystem::path ca, caKey;
    std::filesystem::path peer, peerKey;         // CA-signed, CN 127.0.0.1
    std::filesystem::path otherName, otherNameKey; // CA-signed, CN other.example
    std::filesystem::path selfSigned, selfSignedKey; // self-signed, CN 127.0.0.1
    std::filesystem::path otherSelfSigned, otherSelfSignedKey; // another key, the same name
    std::filesystem::path foreign, foreignKey;   // signed by an unknown CA, CN 127.0.0.1
    bool ok = true;

private:
    std::filesystem::path folder_;
};

} // namespace locptest
