#include "serverLib/Orvex/libsrc/front/LiveBackgroundCallback.h"

#include "serverLib/Orvex/libsrc/OrvexEntryPoints.h"

void LiveBackgroundCallback::notify()
{
    // The sensor link delivers fatal events on its own threads, which the shut-down joins: hand it on.
    if (status == 1) requestPrimaryShutdown();
}
