// The session's own steps, for the few that drive a session from outside its operations: the tests (a phase
// set by hand, a message handed straight to the handshake, a marker sent to the server) and the fuzz target.
// The app never includes this header.
#pragma once

#include "app/session/session.h"

namespace nevlor {

struct SessionSteps {
    static void set(Session& session, Phase next) { session._set(next); }
    static void onSignal(Session& session, const Json& message) { session._onSignal(message); }
    static void revoke(Session& session) { session._revoke(); }
    static void send(Session& session, const Json& message) { session._send(message); }
    static void connectionFailed(Session& session, Bye bye) { session._connectionFailed(bye); }
};

} // namespace nevlor
