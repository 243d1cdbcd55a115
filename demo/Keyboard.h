#pragma once

#include <string_view>
#include <vector>

namespace e2e {
class X11Session;
}

namespace demo {

// Typing a path needs Shift for some characters, and selecting a field's text a key held
// while another is tapped.

// Whether every character of the text is on the server's keyboard map, directly or with
// Shift. Printable ASCII only.
bool canType(const e2e::X11Session& x11, std::string_view text);
// Types the text through XTest; throws for a character the keyboard map does not have.
void typeText(const e2e::X11Session& x11, std::string_view text);
// Holds the modifiers (keysym names such as "Control_L") while it taps the key.
void tapChord(const e2e::X11Session& x11, const std::vector<const char*>& modifiers,
              const char* key);

} // namespace demo
