// A screen reader's first look at the editor under Windows: a UI Automation client that
// finds the plug-in's own window (the JUCE window inside the host's), asks UI Automation
// for its element and walks the tree below it, printing each element's control type,
// name and rectangle, one a line, indented by depth.
// Usage: velmarind-uia-tree.exe [SECONDS]   (waits that long for the window; 30 by default)

#include <windows.h>

#include <initguid.h>

#include <uiautomation.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
// A zeroed buffer means a failed GetClassNameA gives an empty string; longer class names are cut
// to 255 characters.
std::string classOf (HWND window)
{
    char name[256] = {};
    GetClassNameA (window, name, sizeof (name));
    return name;
}

// rfind from position 0 is a prefix test, so only class names that begin with "JUCE_" match, and
// hidden windows never do.
bool isJuceWindow (HWND window) { return classOf (window).rfind ("JUCE_", 0) == 0 && IsWindowVisible (window); }

// The plug-in's window: the innermost JUCE window inside another window (the host's own
// windows may be JUCE windows too, with the plug-in's inside them).
HWND pluginWindow()
{
    // The callbacks must be captureless to convert to the function pointers Windows wants, so the
    // best match so far travels to them through the LPARAM.
    struct Search
    {
        HWND found = nullptr;
        int depth = 0;
    } search;
    // EnumChildWindows reaches every descendant of each top-level window, not only its direct
    // children; top-level windows themselves are never tested.
    EnumWindows (
        [] (HWND top, LPARAM state) -> BOOL
        {
            EnumChildWindows (
                top,
                [] (HWND child, LPARAM out) -> BOOL
                {
                    auto& best = *reinterpret_cast<Search*> (out);
                    // Depth counts GetParent steps until none is left. The strict comparison keeps
                    // the first window found among equally deep ones, and since every child is at
                    // least one deep, any visible JUCE child beats the empty start.
                    auto depth = 0;
                    for (auto parent = GetParent (child); parent != nullptr; parent = GetParent (parent))
                        ++depth;
                    if (isJuceWindow (child) && depth > best.depth)
                        best = { child, depth };
                    // TRUE keeps both enumerations going, so the deepest window over all top-level
                    // windows wins, not the first one found.
                    return TRUE;
                },
                state);
            return TRUE;
        },
        reinterpret_cast<LPARAM> (&search));
    return search.found;
}

// Control types not listed here print as "Other".
const char* typeName (CONTROLTYPEID type)
{
    switch (type)
    {
        case UIA_ButtonControlTypeId: return "Button";
        case UIA_CheckBoxControlTypeId: return "CheckBox";
        case UIA_CustomControlTypeId: return "Custom";
        case UIA_GroupControlTypeId: return "Group";
        case UIA_HyperlinkControlTypeId: return "Hyperlink";
        case UIA_ImageControlTypeId: return "Image";
        case UIA_PaneControlTypeId: return "Pane";
        case UIA_SliderControlTypeId: return "Slider";
        case UIA_TextControlTypeId: return "Text";
        case UIA_WindowControlTypeId: return "Window";
        default: return "Other";
    }
}

// With length -1 the first call counts the terminator: L"Gate" gives 5, so the string gets 4
// characters and the second call writes those plus the terminator. A failed count gives an empty
// string.
std::string utf8 (BSTR text)
{
    if (text == nullptr)
        return {};
    const auto length = WideCharToMultiByte (CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result (static_cast<size_t> (length > 0 ? length - 1 : 0), '\0');
    if (length > 1)
        WideCharToMultiByte (CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    return result;
}

// A getter that fails leaves its default, so the line reads "Other", an empty name or a zero box.
// "%*s" with an empty string pads two spaces per level, and the box prints as left,top then width
// x height.
void print (IUIAutomationElement* element, int depth)
{
    CONTROLTYPEID type = 0;
    BSTR name = nullptr;
    RECT box {};
    element->get_CurrentControlType (&type);
    element->get_CurrentName (&name);
    element->get_CurrentBoundingRectangle (&box);
    std::printf ("%*s%s \"%s\" [%ld,%ld %ldx%ld]\n", depth * 2, "", typeName (type), utf8 (name).c_str(), box.left, box.top,
                 box.right - box.left, box.bottom - box.top);
    SysFreeString (name);
}

// The element is printed before the depth test, so elements at depth 9 still show but their
// children do not; ten levels at most.
void walk (IUIAutomationTreeWalker* walker, IUIAutomationElement* element, int depth)
{
    print (element, depth);
    if (depth > 8)
        return;
    IUIAutomationElement* child = nullptr;
    // The walker was built on a condition true for every element, so no element is filtered out. A
    // failed call leaves child null and the loop does not run.
    walker->GetFirstChildElement (element, &child);
    while (child != nullptr)
    {
        walk (walker, child, depth + 1);
        IUIAutomationElement* next = nullptr;
        // The next sibling must be fetched before the child is released; each child is released
        // exactly once, while the element passed in stays the caller's.
        walker->GetNextSiblingElement (child, &next);
        child->Release();
        child = next;
    }
}
} // namespace

int main (int argc, char** argv)
{
    // A zero or non-numeric argument gives zero tries, so no window is searched for and the tool
    // reports none found.
    const auto seconds = argc > 1 ? std::atoi (argv[1]) : 30;
    HWND window = nullptr;
    // Polls every 100 ms, so 30 seconds allow 300 searches; the sleep happens only after a miss.
    for (int tries = 0; window == nullptr && tries < seconds * 10; ++tries)
        if ((window = pluginWindow()) == nullptr)
            Sleep (100);
    if (window == nullptr)
    {
        std::fprintf (stderr, "error: no plug-in window found\n");
        return 1;
    }

    CoInitializeEx (nullptr, COINIT_MULTITHREADED);
    IUIAutomation* automation = nullptr;
    IUIAutomationElement* root = nullptr;
    IUIAutomationCondition* everything = nullptr;
    IUIAutomationTreeWalker* walker = nullptr;
    // Each step runs only if the ones before it succeeded; a success with a null root still counts
    // as failure.
    if (FAILED (CoCreateInstance (CLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER, IID_IUIAutomation,
                                  reinterpret_cast<void**> (&automation))) ||
        FAILED (automation->ElementFromHandle (window, &root)) || root == nullptr ||
        FAILED (automation->CreateTrueCondition (&everything)) || FAILED (automation->CreateTreeWalker (everything, &walker)))
    {
        std::fprintf (stderr, "error: UI Automation gave no tree for the plug-in's window (class %s)\n",
                      classOf (window).c_str());
        return 1;
    }

    // GetWindowRect gives screen coordinates, the same frame as the bounding rectangles printed
    // below, so the two can be compared.
    RECT client {};
    GetWindowRect (window, &client);
    std::printf ("window %s [%ld,%ld %ldx%ld]\n", classOf (window).c_str(), client.left, client.top, client.right - client.left,
                 client.bottom - client.top);
    walk (walker, root, 0);
    std::fflush (stdout);

    // Every COM pointer is released before CoUninitialize, in reverse order of creation.
    walker->Release();
    everything->Release();
    root->Release();
    automation->Release();
    CoUninitialize();
    return 0;
}
