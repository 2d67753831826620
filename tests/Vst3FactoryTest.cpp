// The bundle's module entry points and factory records, read through the VST3 SDK
// interfaces directly, as a host's scanner does.

#include "HostedPlugin.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace
{
using namespace Steinberg;
using ClassId = std::array<std::uint8_t, 16>;

// TUID is a raw char array that gtest can neither compare nor print, so its 16 bytes are copied
// into an array that it can.
ClassId toClassId (const TUID tuid)
{
    ClassId id;
    std::memcpy (id.data(), tuid, 16);
    return id;
}

// The class ids hosts store in their projects, the same on every system; the VST3 SDK
// lays their bytes out in memory as COM GUIDs on Windows.
const TUID componentUid = INLINE_UID (0xABCDEF01, 0x9182FAEB, 0x4D616E75, 0x4869716C);
const TUID controllerUid = INLINE_UID (0xABCDEF01, 0x1234ABCD, 0x4D616E75, 0x4869716C);
const TUID compatibilityUid = INLINE_UID (0xABCDEF01, 0xC0DEF00D, 0x4D616E75, 0x4869716C);
// Converted once at startup for the equality checks below.
const ClassId componentId = toClassId (componentUid);
const ClassId controllerId = toClassId (controllerUid);
const ClassId compatibilityId = toClassId (compatibilityUid);

// Wraps the SDK's 16-bit strings so they can be compared with plain string literals.
juce::String utf16 (const char16* text)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}

// Opens the bundle's binary and runs its module entry, as a host on this system does:
// Linux hosts call ModuleEntry with the library's handle, Windows hosts InitDll.
class LoadedModule
{
public:
    // If the binary does not open, every member stays null or false, and the tests' assertions
    // report which step failed.
    LoadedModule()
    {
#if JUCE_WINDOWS
        // The binary sits inside the bundle's Contents folder, under a platform subfolder named at
        // build time.
        const auto binary = hosted::bundlePath() + "/Contents/" VELMARIND_VST3_BINARY_FOLDER "/Velmarind Noisegate.vst3";
        const char *entryName = "InitDll", *exitName = "ExitDll";
#else
        const auto binary = hosted::bundlePath() + "/Contents/" VELMARIND_VST3_BINARY_FOLDER "/Velmarind Noisegate.so";
        const char *entryName = "ModuleEntry", *exitName = "ModuleExit";
#endif
        if (! library.open (binary))
            return;
        handle = library.getNativeHandle();
        exit = reinterpret_cast<bool (*)()> (library.getFunction (exitName));
        getFactory = reinterpret_cast<IPluginFactory* (*)()> (library.getFunction ("GetPluginFactory"));
#if JUCE_WINDOWS
        const auto entry = reinterpret_cast<bool (*)()> (library.getFunction (entryName));
        // The entry counts as run only if it exists and returns true; the destructor relies on
        // this flag.
        entered = entry != nullptr && entry();
#else
        const auto entry = reinterpret_cast<bool (*) (void*)> (library.getFunction (entryName));
        // On this path the entry function receives the library's native handle.
        entered = entry != nullptr && entry (handle);
#endif
    }

    ~LoadedModule()
    {
        // Exit runs only after a successful entry, so a failed load never triggers module
        // teardown.
        if (entered && exit != nullptr)
            exit();
    }

    juce::DynamicLibrary library;
    void* handle = nullptr;
    bool (*exit)() = nullptr;
    IPluginFactory* (*getFactory)() = nullptr;
    bool entered = false;
};

// Asks the object for another interface by its iid and returns null on any result but kResultOk; a
// returned pointer carries its own reference, which the caller releases, as the tests do.
template <typename Interface> Interface* query (FUnknown* object)
{
    void* result = nullptr;
    return object->queryInterface (Interface::iid, &result) == kResultOk ? static_cast<Interface*> (result) : nullptr;
}
} // namespace

TEST (Vst3Module, ExportsItsEntryPointsAndFactoryRecord)
{
    LoadedModule module;
    // Checked in loading order: the binary, then its exports, then the entry call.
    ASSERT_NE (module.handle, nullptr) << "the bundle's binary does not load";
    ASSERT_NE (module.getFactory, nullptr);
    ASSERT_NE (module.exit, nullptr);
    ASSERT_TRUE (module.entered);

    auto* factory = module.getFactory();
    ASSERT_NE (factory, nullptr);

    PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Korvel Audio");
    EXPECT_STREQ (info.url, VELMARIND_WEBSITE);
    EXPECT_STREQ (info.email, VELMARIND_EMAIL);
    // Exactly the Unicode flag, which tells hosts the factory also offers wide-character class
    // info.
    EXPECT_EQ (info.flags, PFactoryInfo::kUnicode);
    // Component, controller and compatibility record; the next test checks each one.
    EXPECT_EQ (factory->countClasses(), 3);
    factory->release();
}

TEST (Vst3Module, DescribesItsThreeClasses)
{
    LoadedModule module;
    ASSERT_TRUE (module.entered);
    auto* factory = module.getFactory();
    ASSERT_NE (factory, nullptr);
    // The version-2 and version-3 views of the same factory, each holding its own reference,
    // released at the end.
    auto* factory2 = query<IPluginFactory2> (factory);
    auto* factory3 = query<IPluginFactory3> (factory);
    ASSERT_NE (factory2, nullptr);
    ASSERT_NE (factory3, nullptr);

    struct Expected
    {
        const char* category;
        const char* subCategories;
        ClassId id;
    };
    // Order matters: index 0 must be the component, 1 the controller and 2 the compatibility
    // class, which has no subcategories.
    const Expected classes[] { { "Audio Module Class", "Fx|Dynamics", componentId },
                               { "Component Controller Class", "Fx|Dynamics", controllerId },
                               { "Plugin Compatibility Class", "", compatibilityId } };

    for (int index = 0; index < 3; ++index)
    {
        SCOPED_TRACE (index);
        const auto& expected = classes[index];

        // Each index is read through all three info structures, which must agree on id, category,
        // name and flags.
        PClassInfo info1 {};
        ASSERT_EQ (factory->getClassInfo (index, &info1), kResultOk);
        EXPECT_EQ (toClassId (info1.cid), expected.id);
        EXPECT_EQ (info1.cardinality, PClassInfo::kManyInstances);
        EXPECT_STREQ (info1.category, expected.category);
        EXPECT_STREQ (info1.name, "Velmarind Noisegate");

        PClassInfo2 info2 {};
        ASSERT_EQ (factory2->getClassInfo2 (index, &info2), kResultOk);
        EXPECT_EQ (toClassId (info2.cid), expected.id);
        // Version 2 gives the cardinality as a plain number; 0x7FFFFFFF is the many-instances
        // value checked above.
        EXPECT_EQ (info2.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ (info2.category, expected.category);
        EXPECT_STREQ (info2.name, "Velmarind Noisegate");
        EXPECT_EQ (info2.classFlags, 0u);
        EXPECT_STREQ (info2.subCategories, expected.subCategories);
        EXPECT_STREQ (info2.vendor, "Korvel Audio");
        EXPECT_STREQ (info2.version, "1.0.1");
        EXPECT_STREQ (info2.sdkVersion, kVstVersionString);

        PClassInfoW infoW {};
        ASSERT_EQ (factory3->getClassInfoUnicode (index, &infoW), kResultOk);
        EXPECT_EQ (toClassId (infoW.cid), expected.id);
        EXPECT_EQ (utf16 (infoW.name), "Velmarind Noisegate");
        EXPECT_EQ (utf16 (infoW.vendor), "Korvel Audio");
        EXPECT_EQ (utf16 (infoW.version), "1.0.1");
        EXPECT_EQ (utf16 (infoW.sdkVersion), kVstVersionString);
        EXPECT_STREQ (infoW.subCategories, expected.subCategories);
        EXPECT_EQ (infoW.classFlags, 0u);
    }

    // Released in the reverse order of acquisition.
    factory3->release();
    factory2->release();
    factory->release();
}

TEST (Vst3Module, ComponentNamesItsControllerAndUnknownIdsYieldNothing)
{
    LoadedModule module;
    ASSERT_TRUE (module.entered);
    auto* factory = module.getFactory();
    ASSERT_NE (factory, nullptr);

    TUID cid;
    // TUID is an array, so the id is copied in rather than assigned.
    std::memcpy (cid, componentId.data(), 16);
    void* object = nullptr;
    // Creates the processing component by its class id and asks for IComponent directly.
    ASSERT_EQ (factory->createInstance (cid, Vst::IComponent::iid, &object), kResultOk);
    auto* component = static_cast<Vst::IComponent*> (object);
    TUID controller {};
    // The component must point hosts to the controller class that the factory lists.
    EXPECT_EQ (component->getControllerClassId (controller), kResultOk);
    EXPECT_EQ (toClassId (controller), controllerId);
    component->release();

    TUID unknown;
    // Sixteen 0x5A bytes match none of the three ids, whose first four bytes differ in any byte
    // order.
    std::memset (unknown, 0x5A, 16);
    object = nullptr;
    EXPECT_NE (factory->createInstance (unknown, Vst::IComponent::iid, &object), kResultOk);
    // A failed creation must leave the out pointer null, not stale.
    EXPECT_EQ (object, nullptr);
    factory->release();
}
