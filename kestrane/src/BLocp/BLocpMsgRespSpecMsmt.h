#pragma once

#include "kestrane/src/BLocp/BLocpResponse.h"

#include <memory>

class BLocpMsgElmtSpecMsmtOpts;

// Type 24: the answer to a spectrum-measurement request; its first element is the request's own
// options element.
class BLocpMsgRespSpecMsmt : public BLocpResponse {
public:
    explicit BLocpMsgRespSpecMsmt(uint8_t sequence) : BLocpResponse(sequence) { SetType(kRespSpecMsmt); }

    // Adds the options element the first time; false afterwards.
    bool AddOptionsElement(const std::shared_ptr<BLocpMsgElmtSpecMsmtOpts>& options);

private:
    bool optionsAdded_ = false; // the options element is in the list
};
