#pragma once

// The X11 side of a host that embeds a plug-in's editor in a window of its own, under
// Xvfb: the host's window, the editor's view in it as it shows on screen, its pixels,
// and the mouse, moved and clicked with XTest as a user's would. The host that derives
// from it keeps its plug-in's editor running between the steps of a drag or click.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "KeyTable.h"

#include <chrono>
#include <vector>

class EmbeddedView
{
public:
    EmbeddedView() : display (hostDisplay())
    {
        if (display == nullptr)
            return;
        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1200, 1000, 0, 0, 0);
        XMapWindow (display, parent);
        XSync (display, False);
    }

    virtual ~EmbeddedView()
    {
        if (display == nullptr)
            return;
        XDestroyWindow (display, parent);
        XSync (display, False);
    }

    EmbeddedView (const EmbeddedView&) = delete;
    EmbeddedView& operator= (const EmbeddedView&) = delete;

    struct Area
    {
        int x = 0, y = 0, width = 0, height = 0;
        bool isEmpty() const { return width <= 0 || height <= 0; }
    };

    // The UI's own window, embedded in ours, on screen.
    Area view() const
    {
        if (display == nullptr)
            return {};
        Window root = 0, parentOfParent = 0, *children = nullptr;
        unsigned count = 0;
        Area area;
        if (XQueryTree (display, parent, &root, &parentOfParent, &children, &count) != 0 && count > 0)
        {
            XWindowAttributes attributes;
            Window child = 0;
            if (XGetWindowAttributes (display, children[0], &attributes) != 0)
            {
                XTranslateCoordinates (display, children[0], root, 0, 0, &area.x, &area.y, &child);
                area.width = attributes.width;
                area.height = attributes.height;
            }
        }
        if (children != nullptr)
            XFree (children);
        return area;
    }

    // Share of the view's pixels that are the pedal's red.
    double redShare() const
    {
        const auto area = view();
        auto* image = XGetImage (display, DefaultRootWindow (display), area.x, area.y, static_cast<unsigned> (area.width),
                                 static_cast<unsigned> (area.height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0.0;
        long red = 0;
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x)
            {
                const auto pixel = XGetPixel (image, x, y);
                const auto r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
                red += (r > 120 && g < 70 && b < 70);
            }
        XDestroyImage (image);
        return static_cast<double> (red) / (area.width * area.height);
    }

    // The pixels of a part of the view, given as fractions of its width and height.
    std::vector<unsigned long> pixelsOf (double fx, double fy, double fw, double fh) const
    {
        const auto area = view();
        const auto x = area.x + static_cast<int> (fx * area.width), y = area.y + static_cast<int> (fy * area.height);
        const auto w = static_cast<int> (fw * area.width), h = static_cast<int> (fh * area.height);
        std::vector<unsigned long> pixels;
        if (auto* image = XGetImage (display, DefaultRootWindow (display), x, y, static_cast<unsigned> (w),
                                     static_cast<unsigned> (h), AllPlanes, ZPixmap))
        {
            for (int row = 0; row < h; ++row)
                for (int column = 0; column < w; ++column)
                    pixels.push_back (XGetPixel (image, column, row));
            XDestroyImage (image);
        }
        return pixels;
    }

    // Presses at a point (fractions of the view), moves the mouse up by the given
    // number of pixels in steps, and lets go.
    void dragUp (double fx, double fy, int pixels)
    {
        press (fx, fy);
        for (int moved = 4; moved <= pixels; moved += 4)
        {
            moveAbovePress (moved);
            runFor (15);
        }
        release();
    }

    // Presses the button at a point (fractions of the view) and holds it.
    void press (double fx, double fy)
    {
        const auto area = view();
        pressedX = area.x + static_cast<int> (fx * area.width);
        pressedY = area.y + static_cast<int> (fy * area.height);
        XTestFakeMotionEvent (display, -1, pressedX, pressedY, CurrentTime);
        XFlush (display);
        runFor (50);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XFlush (display);
    }

    // With the button held: moves the mouse the given number of pixels above where it was
    // pressed (below, for a negative number).
    void moveAbovePress (int pixels)
    {
        XTestFakeMotionEvent (display, -1, pressedX, pressedY - pixels, CurrentTime);
        XFlush (display);
    }

    void release()
    {
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XFlush (display);
    }

    // Clicks at a point given as fractions of the view's width and height.
    void clickAt (double fx, double fy)
    {
        const auto area = view();
        XTestFakeMotionEvent (display, -1, area.x + static_cast<int> (fx * area.width),
                              area.y + static_cast<int> (fy * area.height), CurrentTime);
        XFlush (display);
        runFor (50);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XFlush (display);
    }

    // The host hands the keyboard to the view, as it does when the user moves into it.
    void giveKeyboardToView()
    {
        const auto area = view();
        keytable::focusWindowAt (display, area.x + area.width / 2, area.y + area.height / 2);
        runFor (100);
    }

    void pressKey (KeySym key, bool shift) { keytable::pressKey (display, key, shift); }

    // Keeps the editor running for a while, as the host's own loop does.
    void runFor (int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
        while (std::chrono::steady_clock::now() < end)
            runOnce();
    }

    // Keeps the editor running until the condition holds: true once it does, false if it
    // still does not after ten seconds (a busy machine may be slow, not that slow).
    template <typename Condition> bool runUntil (Condition&& condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (! condition())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            runOnce();
        }
        return true;
    }

protected:
    // One round of the host's loop: its events, the editor's turn, a short rest.
    virtual void runOnce() = 0;

    // Takes the host window's events, as its event loop would.
    void takeEvents()
    {
        while (display != nullptr && XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
        }
    }

    Display* const display;
    int pressedX = 0, pressedY = 0;
    Window parent = 0;

private:
    // The host's connection to the X server, opened once for the life of the process, as
    // a host keeps it while it opens and closes plug-in editors.
    static Display* hostDisplay()
    {
        static Display* const connection = []
        {
            // Without a window manager (bare Xvfb) some window requests fail; Xlib's
            // default handler would end the process on the first one.
            XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
            return XOpenDisplay (nullptr);
        }();
        return connection;
    }
};
