#pragma once

#include <signal.h>

namespace locptest {

// A peer may have ended, or the listener closed its connection, before the test writes to it: the
// write must fail, not end the test program with SIGPIPE. The signal is held while this lives and a
// raised one taken back before the thread's mask is restored, so later tests see the mask as it was.
class SigpipeHeld {
public:
    SigpipeHeld();
    ~SigpipeHeld();
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

private:
    sigset_t pipe_{};
    sigset_t old_{};
};

} // namespace locptest
