#pragma once

#include "kestrane/src/plots/GraphEnvironment.h"
#include "kestrane/src/plots/PvfRequest.h"
#include "kestrane/src/plots/PvtPlotRequest.h"

#include <memory>

class NotificationCallback;
class Orvex;
class SwPlotBuffer;
class SwPvfStreamParams;
class SwPvtPlotBuffer;
class SwPvtStreamParams;

namespace plots {

// What differs between the power-vs-frequency and power-vs-time streams: the types on either side
// and how a request maps to the library's parameters and back.
struct PvfStreamKind {
    using Stream = PvfPlotStream;
    using Request = PvfRequest;
    using Buffer = SwPlotBuffer;
    using Params = SwPvfStreamParams;

    static Params ParamsFor(const Request& request);
    // The asked request with the window of the running stream.
    static Request Opened(Request asked, const Params& running);
    static Buffer* Create(Orvex& orvex, Params& params, std::shared_ptr<NotificationCallback> callback);
};

struct PvtStreamKind {
    using Stream = PvtPlotStream;
    using Request = PvtPlotRequest;
    using Buffer = SwPvtPlotBuffer;
    using Params = SwPvtStreamParams;

    static Params ParamsFor(const Request& request);
    // The asked request with the centre, sweep, points and resolution the sensor granted.
    static Request Opened(Request asked, const Params& running);
    static Buffer* Create(Orvex& orvex, Params& params, std::shared_ptr<NotificationCallback> callback);
};

// A trace's stream over the analysis library's buffer.
template <class Kind>
class OrvexPlotStream : public Kind::Stream {
public:
    using Request = typename Kind::Request;
    using Buffer = typename Kind::Buffer;
    using Params = typename Kind::Params;

    // Takes the buffer the library opened for asked; closes it with close (or at its end).
    OrvexPlotStream(Buffer* buffer, const Request& asked) : buffer_(buffer), asked_(asked) {}
    OrvexPlotStream(const OrvexPlotStream&) = delete;
    OrvexPlotStream& operator=(const OrvexPlotStream&) = delete;
    ~OrvexPlotStream() override { close(); }

    // The library's stream for request; null when it refuses.
    static std::unique_ptr<typename Kind::Stream> Open(Orvex& orvex, const Request& request,
                                                       std::shared_ptr<NotificationCallback> callback);

    void close() override;
    int getCount() override;
    // The asked request with what the running stream reports once its first sweep arrived.
    Request getRequest() override;
    int getLatestSweep(SoftSweep& out) override;
    void resume() override;

    // The library's parameters for a request, field by field.
    static Params ParamsFor(const Request& request) { return Kind::ParamsFor(request); }

private:
    Buffer* buffer_; // the library's, closed by close
    Request asked_;  // as the window asked
};

using OrvexPvfPlotStream = OrvexPlotStream<PvfStreamKind>;
using OrvexPvtPlotStream = OrvexPlotStream<PvtStreamKind>;

extern template class OrvexPlotStream<PvfStreamKind>;
extern template class OrvexPlotStream<PvtStreamKind>;

} // namespace plots
