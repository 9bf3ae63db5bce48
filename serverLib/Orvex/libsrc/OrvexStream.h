#pragma once

// Base of every buffer the console receives from the library.
class OrvexStream {
public:
    OrvexStream() = default;
    OrvexStream(const OrvexStream&) {}
    OrvexStream& operator=(const OrvexStream&) { return *this; }
    virtual ~OrvexStream() = default;

    // Detaches the buffer from its source and deletes it.
    virtual void close() = 0;
    // State of the buffer's source; 1 means failed or no source.
    virtual int getStatus() = 0;
    // Number of items available.
    virtual int getCount() = 0;
    // Deregisters the buffer's callback from its source and forgets the source.
    virtual void detach() = 0;
};
