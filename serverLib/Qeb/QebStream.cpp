/*
 * Default answers for a stream that does not override these operations: each is refused with
 * false.
 */
#include "serverLib/Qeb/QebStream.h"

bool QebStream::resumeStream() { return false; }

bool QebStream::setAntenna(qeb::AntennaSelect) { return false; }

bool QebStream::updateRequest(QebStreamRequest*) { return false; }
