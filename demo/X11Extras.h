#pragma once

#include "X11Session.h"

namespace demo {

// What the demo needs from the X server beyond the driver.

// Xlib ends the whole process when the server goes away (a Ctrl+C reaches Xvfb too): then no
// destructor would end the other programs or remove the temporary folders. Afterwards the
// connection answers nothing, and connectionLost() says so.
void surviveLostConnection(const e2e::X11Session& x11);
bool connectionLost();

} // namespace demo
