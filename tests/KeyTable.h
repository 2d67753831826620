#pragma once

// The pedal's keys, step by step, as a keyboard user works a fresh plug-in (-42.05 dB,
// on) whose editor the host has just given the keyboard (the knob takes it), and what
// the gate must hold after each key. Every host's test plays the same table with real
// X key events.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <vector>

namespace keytable
{
struct Step
{
    const char* keys;
    KeySym key;
    bool shift;
    int tenths; // the threshold, in tenths of a decibel
    bool on;
};

inline const std::vector<Step>& steps()
{
    static const std::vector<Step> table {
        { "Up", XK_Up, false, -410, true },
        { "Shift+Up", XK_Up, true, -409, true },
        { "Page Down", XK_Page_Down, false, -469, true },
        { "Down", XK_Down, false, -479, true },
        { "Shift+Down", XK_Down, true, -480, true },
        { "Left", XK_Left, false, -490, true },
        { "Right", XK_Right, false, -480, true },
        { "Page Up", XK_Page_Up, false, -420, true },
        { "Home", XK_Home, false, -1000, true },
        { "Down at the bottom", XK_Down, false, -1000, true },
        { "Up", XK_Up, false, -990, true },
        { "End", XK_End, false, 0, true },
        { "Page Up at the top", XK_Page_Up, false, 0, true },
        { "Shift+Left", XK_Left, true, -1, true },
        { "Tab (to the footswitch)", XK_Tab, false, -1, true },
        { "Space", XK_space, false, -1, false },
        { "Enter", XK_Return, false, -1, true },
        { "Up on the footswitch", XK_Up, false, -1, true },
        { "Tab (to the link)", XK_Tab, false, -1, true },
        { "Tab (round to the knob)", XK_Tab, false, -1, true },
        { "Down", XK_Down, false, -11, true },
        { "Shift+Tab (back to the link)", XK_Tab, true, -11, true },
        { "Shift+Tab (back to the footswitch)", XK_Tab, true, -11, true },
        { "Space", XK_space, false, -11, false },
    };
    return table;
}

// The threshold the gate takes for the knob position that shows a number of tenths of a
// decibel: the knob turns from 0 to 1 over -100 to 0 dB. One operation a statement: a
// compiler may fuse a multiply and a subtract within one expression when it folds
// constants (clang does), which rounds differently from the editor's two operations.
inline float thresholdFor (int tenths)
{
    const auto knob = static_cast<float> (1.0 + tenths / 1000.0);
    const auto scaled = knob * 100.0f;
    return scaled - 100.0f;
}

// Gives the keyboard to the deepest window at a point of the screen, as a host does when
// it hands its plug-in's view the focus.
inline void focusWindowAt (Display* display, int x, int y)
{
    const auto root = DefaultRootWindow (display);
    Window deepest = root, child = 0;
    int inX = 0, inY = 0;
    while (XTranslateCoordinates (display, root, deepest, x, y, &inX, &inY, &child) != 0 && child != None)
        deepest = child;
    XSetInputFocus (display, deepest, RevertToParent, CurrentTime);
    XFlush (display);
}

// Presses and lets go of a key, with Shift held if asked, as a keyboard does.
inline void pressKey (Display* display, KeySym key, bool shift)
{
    const auto shiftCode = XKeysymToKeycode (display, XK_Shift_L);
    const auto code = XKeysymToKeycode (display, key);
    if (shift)
        XTestFakeKeyEvent (display, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent (display, code, True, CurrentTime);
    XTestFakeKeyEvent (display, code, False, CurrentTime);
    if (shift)
        XTestFakeKeyEvent (display, shiftCode, False, CurrentTime);
    XFlush (display);
}
} // namespace keytable
