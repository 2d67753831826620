// The bundle's entry points: the plug-in descriptors (stereo and mono) and their UIs,
// as C callbacks onto Lv2Gate and Lv2GateUi. Nothing here throws into the host: an
// instance that cannot be made is reported as null.

#include "Lv2Features.h"
#include "Lv2Gate.h"
#include "Lv2GateUi.h"

#include <array>
#include <new>

namespace
{
Lv2Gate& gate (LV2_Handle instance) { return *static_cast<Lv2Gate*> (instance); }

// Each edition gets its own instantiate function: the template argument binds the edition at
// compile time, so a descriptor carries no lookup of its own.
template <const lv2editions::Edition& edition>
LV2_Handle instantiateGate (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features)
{
    // Written as "not above zero" so that a NaN rate is refused along with zero and negative
    // rates.
    if (! (sampleRate > 0.0))
        return nullptr;
    try
    {
        // The Lv2Gate constructor already prepares the processor, so this instance can run even if
        // the host never calls activate.
        return new Lv2Gate (edition, sampleRate, features);
    }
    catch (...)
    {
        return nullptr;
    }
}

// Runs a call into the plug-in or its UI for the host: an exception comes back as the
// given failure, never into the host.
template <typename Result, typename Call> Result guarded (Result failure, Call&& call) noexcept
{
    // Result is deduced from the failure value, so the call must return that type; callbacks that
    // return nothing wrap their call as "call, true" to fit a bool.
    try
    {
        return call();
    }
    catch (...)
    {
        return failure;
    }
}

// State callbacks in the interface's order, save then restore; the flags argument is ignored, and
// an exception from either becomes LV2_STATE_ERR_UNKNOWN.
const LV2_State_Interface stateInterface {
    [] (LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, std::uint32_t,
        const LV2_Feature* const* features)
    { return guarded (LV2_STATE_ERR_UNKNOWN, [&] { return gate (instance).save (store, handle, features); }); },
    [] (LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, std::uint32_t,
        const LV2_Feature* const* features)
    { return guarded (LV2_STATE_ERR_UNKNOWN, [&] { return gate (instance).restore (retrieve, handle, features); }); }
};

const void* gateExtensionData (const char* uri)
{
    // Only the state interface is offered; any other URI gets null.
    return std::strcmp (uri, LV2_STATE__interface) == 0 ? &stateInterface : nullptr;
}

// Fields in LV2_Descriptor order: URI, instantiate, connect_port, activate, run, deactivate
// (nothing to do), cleanup, extension_data. connect_port and run call noexcept members and need no
// guard; activate's result is dropped because LV2 activate returns nothing.
template <const lv2editions::Edition& edition>
constexpr LV2_Descriptor gateDescriptor {
    edition.uri,
    instantiateGate<edition>,
    [] (LV2_Handle instance, std::uint32_t port, void* data) { gate (instance).connectPort (port, data); },
    [] (LV2_Handle instance) { guarded (false, [&] { return gate (instance).activate(), true; }); },
    [] (LV2_Handle instance, std::uint32_t numFrames) { gate (instance).run (numFrames); },
    [] (LV2_Handle) {},
    [] (LV2_Handle instance) { delete static_cast<Lv2Gate*> (instance); },
    gateExtensionData,
};

// Index 0 is stereo and 1 is mono; lv2_descriptor hands them out in this order.
const std::array<const LV2_Descriptor*, 2> gateDescriptors { &gateDescriptor<lv2editions::stereo>,
                                                             &gateDescriptor<lv2editions::mono> };

//==============================================================================
Lv2GateUi& ui (LV2UI_Handle handle) { return *static_cast<Lv2GateUi*> (handle); }

template <const lv2editions::Edition& edition>
LV2UI_Handle instantiateUi (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                            LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    // Resize and touch stay null when the host lacks them, and Lv2GateUi must allow for that.
    Lv2GateUi::Host host;
    host.write = write;
    host.controller = controller;
    host.parentWindow = lv2features::find (features, LV2_UI__parent);
    host.resize = static_cast<const LV2UI_Resize*> (lv2features::find (features, LV2_UI__resize));
    host.touch = static_cast<const LV2UI_Touch*> (lv2features::find (features, LV2_UI__touch));
    // Write, widget and parent window are required; without any of them no UI is made.
    if (write == nullptr || widget == nullptr || host.parentWindow == nullptr)
        return nullptr;
    try
    {
        auto* instance = new Lv2GateUi (edition, host);
        *widget = instance->widget();
        return instance;
    }
    catch (...)
    {
        return nullptr;
    }
}

// A UI that fails in its idle call asks the host to close it.
const LV2UI_Idle_Interface idleInterface { [] (LV2UI_Handle handle) { return guarded (1, [&] { return ui (handle).idle(); }); } };

// Only the idle interface is offered, so the host drives the UI through idle calls.
const void* uiExtensionData (const char* uri) { return std::strcmp (uri, LV2_UI__idleInterface) == 0 ? &idleInterface : nullptr; }

template <const lv2editions::Edition& edition>
constexpr LV2UI_Descriptor uiDescriptor {
    edition.uiUri,
    instantiateUi<edition>,
    [] (LV2UI_Handle handle) { delete static_cast<Lv2GateUi*> (handle); },
    [] (LV2UI_Handle handle, std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer)
    { guarded (false, [&] { return ui (handle).portEvent (port, size, format, buffer), true; }); },
    uiExtensionData,
};

const std::array<const LV2UI_Descriptor*, 2> uiDescriptors { &uiDescriptor<lv2editions::stereo>,
                                                             &uiDescriptor<lv2editions::mono> };
} // namespace

extern "C"
{
    LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (std::uint32_t index)
    {
        // An index past the last edition gets null, which tells the host the list has ended.
        return index < gateDescriptors.size() ? gateDescriptors[index] : nullptr;
    }

    LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (std::uint32_t index)
    {
        return index < uiDescriptors.size() ? uiDescriptors[index] : nullptr;
    }
}
