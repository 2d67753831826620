#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#if VELMARIND_FORGIVE_X_ERRORS
#include <X11/Xlib.h>

// Without a window manager (bare Xvfb) some of JUCE's window requests fail;
// Xlib's default handler would end the process on the first one.
static int ignoreXError (Display*, XErrorEvent*) { return 0; }
#endif

int main (int argc, char** argv)
{
#if VELMARIND_FORGIVE_X_ERRORS
    XSetErrorHandler (ignoreXError);
#endif

    // Hosting a plug-in and building editors need JUCE's message manager on this thread.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
