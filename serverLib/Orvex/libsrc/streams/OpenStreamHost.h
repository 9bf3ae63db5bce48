#pragma once

#include <ctime>

class OrvexStream;

// What a buffer handed out by an instance needs of it: the instance's time, and the list of open
// buffers that stopping the sensor detaches. The buffers see only this, not the whole instance.
class OpenStreamHost {
public:
    virtual ~OpenStreamHost() = default;

    // The instance's time (a playback's position while it plays).
    virtual time_t getCurrentTime() = 0;
    // A buffer the console holds that stopping the sensor must detach; null is ignored.
    virtual void addOpenStream(OrvexStream* stream) = 0;
    // The buffer closed or was detached.
    virtual void removeOpenStream(OrvexStream* stream) = 0;
    // The software sweep streams open now (the power-versus-time one and the PvF consumers).
    virtual int countSoftwareStreams() = 0;
    // Whether the one power-versus-time buffer is open.
    virtual void setPvtOpen(bool open) = 0;
};
