/*
 * Answers an echo request with a new response that repeats its sequence.
 */
#include "kestrane/src/BLocp/BLocpMsgReqEcho.h"

#include "kestrane/src/BLocp/BLocpMsgRespEcho.h"

std::shared_ptr<BLocpMessage> BLocpMsgReqEcho::BuildResponse(LocpServices*)
{
    return std::make_shared<BLocpMsgRespEcho>(GetSequence());
}
