/*
 * Forwards session queries and observer registration straight to the state machine, keeping no
 * state of its own. Observers are registered with the state machine itself, so destroying this
 * adapter does not unregister them; whoever added one must still remove it.
 */
#include "kestrane/src/devices/SessionDeviceSession.h"

#include "kestrane/src/session/BSensorStateMachine.h"

std::shared_ptr<Orvex> SessionDeviceSession::GetOrvex() const { return session_.GetOrvex(); }
bool SessionDeviceSession::IsRunning() const { return session_.IsRunning(); }
int SessionDeviceSession::GetState() const { return session_.GetState(); }
bool SessionDeviceSession::IsSlave() const { return session_.IsSlave(); }
std::int64_t SessionDeviceSession::GetCurrentTime() const { return session_.GetCurrentTime(); }
std::int64_t SessionDeviceSession::GetPlaybackTime() const { return session_.GetPlaybackTime(); }
void SessionDeviceSession::AddCallback(SensorStateCallback* observer) { session_.AddCallback(observer); }
void SessionDeviceSession::RemoveCallback(SensorStateCallback* observer) { session_.RemoveCallback(observer); }
