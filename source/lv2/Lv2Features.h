#pragma once

#include <lv2/core/lv2.h>

#include <cstring>

namespace lv2features
{
// The data of the host feature with this URI, or null when the host did not offer it.
inline void* find (const LV2_Feature* const* features, const char* uri) noexcept
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if ((*f)->URI != nullptr && std::strcmp ((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

} // namespace lv2features
