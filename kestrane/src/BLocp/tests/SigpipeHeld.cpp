/*
 * Blocks SIGPIPE for the calling thread and takes back one raised meanwhile before restoring the
 * mask.
 */
#include "kestrane/src/BLocp/tests/SigpipeHeld.h"

#include <pthread.h>
#include <ctime>

namespace locptest {

SigpipeHeld::SigpipeHeld()
{
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
}

SigpipeHeld::~SigpipeHeld()
{
    sigset_t pending;
    sigpending(&pending);
    // One that the thread had already blocked is left pending; the zero timeout never waits.
    if (sigismember(&pending, SIGPIPE) == 1 && sigismember(&old_, SIGPIPE) == 0) {
        const timespec none{0, 0};
        sigtimedwait(&pipe_, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

} // namespace locptest
