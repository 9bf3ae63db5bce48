#pragma once

// What the link's threads tell the manager about the server.
class LocpLinkObserver {
public:
    virtual ~LocpLinkObserver() = default;
    // A transmission succeeded or a response was written.
    virtual void MarkLinkUp() = 0;
    // The sender reached the failure limit.
    virtual void MarkServerDown() = 0;
};
