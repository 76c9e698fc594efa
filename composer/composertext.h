#pragma once

#include "common/textcatalogue.h"

namespace orvelle {

// Text `id` of the composer's catalogue in the interface's current language: for the windows that
// follow the interface without a document of their own (the password windows, the configuration
// window). The catalogue is filled first when such a window is opened on its own, as tests open it.
inline QString composerText(int id)
{
    return currentLanguageText(TextCatalogue::Program::Composer, id);
}

} // namespace orvelle
