#pragma once

#include <QLatin1String>

namespace orvelle {

// A control made with its object name, so that building a window reads one line a control and the
// name the settings files and tests look for stands beside it.
template <typename T> T* named(T* object, const char* name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

} // namespace orvelle
