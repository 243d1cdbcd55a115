/*
 * Turns text and named key chords into fake key events sent through XTest. For text, a KeyMap read
 * from the server gives each character a keycode and whether Shift must be held; canType only asks
 * for that answer, while typeText also sends the events. A chord goes from keysym names straight
 * to keycodes. Both sending functions finish with the session's sync().
 */
#include "Keyboard.h"

#include "X11Session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

namespace demo {

namespace {

struct Key {
    KeyCode code = 0;
    bool shift = false;
};

// The server's keyboard map, read once per call: keys of other layouts may sit anywhere.
class KeyMap {
public:
    explicit KeyMap(Display* display)
    {
        XDisplayKeycodes(display, &m_minCode, &m_maxCode);
        // One flat array comes back, m_perCode keysyms for each keycode in turn; it belongs to
        // this object until XFree.
        m_syms = XGetKeyboardMapping(display, static_cast<KeyCode>(m_minCode),
                                     m_maxCode - m_minCode + 1, &m_perCode);
    }
    ~KeyMap()
    {
        if (m_syms)
            XFree(m_syms);
    }
    // A copy would free the same m_syms twice.
    KeyMap(const KeyMap&) = delete;
    KeyMap& operator=(const KeyMap&) = delete;

    std::optional<Key> find(KeySym sym) const
    {
        if (const auto key = findAtLevel(sym))
            return key;
        // A letter key may list only its lower case; Shift gives the upper.
        KeySym lower = NoSymbol;
        KeySym upper = NoSymbol;
        XConvertCase(sym, &lower, &upper);
        // For 'A' on a key that lists only 'a', lower is 'a' and upper 'A', so the search runs
        // again for 'a'. Digits and punctuation have no case and stop here. A match that already
        // needs Shift is no use, as Shift cannot be added twice.
        if (sym == upper && lower != upper)
            if (auto key = findAtLevel(lower); key && !key->shift) {
                key->shift = true;
                return key;
            }
        return std::nullopt;
    }

private:
    std::optional<Key> findAtLevel(KeySym sym) const
    {
        // Unused slots in the map hold NoSymbol, so searching for it would match an empty slot.
        if (!m_syms || sym == NoSymbol)
            return std::nullopt;
        // Levels beyond the second need AltGr or more, which plain typing does not use.
        const int levels = std::min(m_perCode, 2);
        for (int code = m_minCode; code <= m_maxCode; ++code) {
            // With m_minCode 8 and m_perCode 7, the keysyms of code 10 start at index 14.
            const KeySym* syms = m_syms + (code - m_minCode) * m_perCode;
            for (int level = 0; level < levels; ++level)
                if (syms[level] == sym)
                    return Key{static_cast<KeyCode>(code), level == 1};
        }
        return std::nullopt;
    }

    int m_minCode = 0;
    int m_maxCode = 0;
    int m_perCode = 0;
    KeySym* m_syms = nullptr;
};

// Printable ASCII characters are their own keysyms.
KeySym symFor(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // Control characters and the bytes of non-ASCII UTF-8 become NoSymbol, for which find()
    // returns nothing.
    return u >= 0x20 && u < 0x7f ? static_cast<KeySym>(u) : NoSymbol;
}

KeyCode codeFor(Display* display, const char* keysymName)
{
    const KeySym sym = XStringToKeysym(keysymName);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (code == 0)
        throw std::invalid_argument(std::string("no key for ") + keysymName);
    return code;
}

void key(Display* display, KeyCode code, bool down)
{
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
}

} // namespace

bool canType(const e2e::X11Session& x11, std::string_view text)
{
    const KeyMap map(x11.display());
    return std::all_of(text.begin(), text.end(),
                       [&](char c) { return map.find(symFor(c)).has_value(); });
}

void typeText(const e2e::X11Session& x11, std::string_view text)
{
    Display* display = x11.display();
    const KeyMap map(display);
    const KeyCode shift = codeFor(display, "Shift_L");
    for (char c : text) {
        // Characters are looked up as they are reached, so a missing one throws after the earlier
        // ones were sent; canType checks the whole text beforehand.
        const std::optional<Key> k = map.find(symFor(c));
        if (!k)
            throw std::runtime_error(std::string("the keyboard map has no key for '") + c + "'");
        if (k->shift)
            key(display, shift, true);
        key(display, k->code, true);
        key(display, k->code, false);
        if (k->shift)
            key(display, shift, false);
    }
    x11.sync();
}

void tapChord(const e2e::X11Session& x11, const std::vector<const char*>& modifiers,
              const char* keyName)
{
    Display* display = x11.display();
    std::vector<KeyCode> held;
    for (const char* name : modifiers)
        held.push_back(codeFor(display, name));
    // Every name is resolved before the first press, so an unknown one throws with no modifier
    // left down.
    const KeyCode code = codeFor(display, keyName);
    for (KeyCode m : held)
        key(display, m, true);
    key(display, code, true);
    key(display, code, false);
    for (auto m = held.rbegin(); m != held.rend(); ++m)
        key(display, *m, false);
    x11.sync();
}

} // namespace demo
