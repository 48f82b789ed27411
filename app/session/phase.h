// The session's phase. Its status text is chosen in app/l10n (phaseText). The test and benchmark
// peers print a phase as its number, so a new value goes at the end.
#pragma once

namespace nevlor {

enum class Phase {
    connecting,       // first connection attempt under way (initial value)
    serverDown,       // server unreachable or connection lost; a retry follows after 3 s
    ready,            // connected and idle
    invalidNumber,    // the number asked for is not nine digits, or is our own
    waiting,          // an outgoing request waits for the other side
    requested,        // an incoming request waits for our answer
    viewing,          // we view and control the other screen
    sharing,          // we share our screen
    declinedByPeer,   // the other side declined, or did not answer within 60 s
    declinedByMe,     // we declined an incoming request
    peerOffline,      // the number asked for is not connected
    captureFailed,    // we accepted but could not capture the screen
    connectionFailed, // the connection with the other computer could not be made, or failed
    systemDeclined,   // we accepted, but the system's own sharing prompt was declined or failed
};

} // namespace nevlor
