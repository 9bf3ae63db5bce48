#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
class LocpClock;

// One TLS connection over a non-blocking socket. Every operation ends by its deadline (on the
// link's clock) or when the cancel descriptor becomes readable, whatever the peer does.
class LocpTlsStream {
public:
    enum class Result { Ok, Closed, TimedOut, Cancelled, Failed };

    // Takes the socket; cancelFd is not owned.
    LocpTlsStream(LocpClock& clock, int fd, int cancelFd);
    ~LocpTlsStream();
    LocpTlsStream(const LocpTlsStream&) = delete;
    LocpTlsStream& operator=(const LocpTlsStream&) = delete;

    // A TLS session on the context; false when the library refuses one.
    bool Attach(SSL_CTX* context);
    SSL* Ssl() const { return ssl_; }
    int Fd() const { return fd_; }

    // serverName: sent to the server (not for address texts); empty sends none.
    Result Connect(int timeoutMs, const std::string& serverName);
    Result Accept(int timeoutMs);
    // Up to capacity bytes; timeoutMs < 0 waits without a deadline. got is 0 unless Ok.
    Result Read(uint8_t* data, std::size_t capacity, std::size_t& got, int timeoutMs);
    // All bytes, or as many as went before a failure; the deadline restarts with every progress.
    Result WriteAll(const uint8_t* data, std::size_t length, std::size_t& written, int timeoutMs);
    // Client side, after Connect. Under TLS 1.3 the server judges our certificate only after our
    // handshake has ended, so its refusal comes as an alert on the first read. Reads until the
    // server shows its verdict: Ok once it sent a session ticket or data (it accepted us), or at
    // once below TLS 1.3; Failed for an alert; Closed when it left; TimedOut when it said nothing
    // (a server that sends no tickets).
    Result AwaitServerVerdict(int timeoutMs);
    // Sends the closing alert without waiting for the peer's.
    void Shutdown();

    static const char* Describe(Result result);

private:
    Result Handshake(bool server, int timeoutMs);
    Result Drive(int rc, uint64_t deadline);

    LocpClock& clock_;
    int fd_;
    int cancelFd_;
    SSL* ssl_ = nullptr;
    bool established_ = false; // a handshake completed
};
