/*
 * Puts the options element into the response at most once; a repeated call changes nothing.
 */
#include "kestrane/src/BLocp/BLocpMsgRespSpecMsmt.h"

#include "kestrane/src/BLocp/BLocpMsgElmtSpecMsmtOpts.h"

bool BLocpMsgRespSpecMsmt::AddOptionsElement(const std::shared_ptr<BLocpMsgElmtSpecMsmtOpts>& options)
{
    if (optionsAdded_)
        return false;
    AddElement(options);
    optionsAdded_ = true;
    return true;
}
