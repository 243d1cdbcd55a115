#pragma once

// A session bus that accepts connections and never answers (a hung dbus-daemon, a stale
// socket that something else holds open), or one whose queue of connections is full, would
// keep the program from ever showing its toolbar: Qt's accessibility bridge waits for the bus
// at start, with no bound, in connect() or for the answer. Before the application object
// exists, the program asks the bus the first question of every connection itself, without
// waiting to connect and with a time limit on the answer; a bus that does not take the
// connection, hangs up or says nothing whole in that time is not used (no accessibility, no
// screenshot portal), and the program runs without it. A bus that answers is left to Qt
// untouched, so screen readers keep working.
namespace SessionBusCheck {

// How long the bus has to answer; a live bus answers in well under a millisecond.
inline constexpr int kAnswerTimeoutMs = 3000;

// Call first in main. Checks the bus that DBUS_SESSION_BUS_ADDRESS names (a Unix socket by
// path or abstract name, or the runtime folder's "bus"); any other kind of address is left
// alone, and so is a path where no socket exists (no bus: Qt finds that out at once). Returns
// false when the bus did not answer and was turned away.
bool dropSilentBus(int timeoutMs = kAnswerTimeoutMs);

} // namespace SessionBusCheck
