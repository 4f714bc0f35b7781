// The send loops wait for the peer by running the event loop in place, so that
// replies, time-outs and the user's input are handled meanwhile.
#pragma once

namespace lumo {

// Handles what is pending and returns at once.
void PumpEventsOnce();
// Sleeps until at least one event arrives (a socket becomes writable, a timer
// ticks, a message is posted), then handles what is pending.
void PumpEventsUntilSomethingHappens();

} // namespace lumo
