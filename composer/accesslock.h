#pragma once

#include "core/installation.h"
#include "imaging/picture.h"

#include <QString>

namespace orvelle {

// What "Contacts/Contact.dll" says about the access lock. The file is the About window's picture as
// an enciphered PNG whose hidden text is either the no-lock marker or the lock password.
struct AccessLock
{
    enum class State {
        Missing,  // no record: the installation is incomplete
        NoText,   // the record cannot be read, deciphered or decoded, or hides no text
        Unlocked, // the hidden text is the no-lock marker
        Locked,   // the hidden text is the lock password
    };
    State state = State::Missing;
    QString password;      // the lock password when Locked
    Picture aboutPicture;  // the deciphered picture, for the About window
};

// Reads the record of an installation under the access-lock password built from the constants.
AccessLock readAccessLock(const Installation& installation, const InstallationConstants& constants);

} // namespace orvelle
