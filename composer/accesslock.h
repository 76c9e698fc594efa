#pragma once

#include "core/installation.h"
#include "imaging/picture.h"

#include <QByteArray>

namespace orvelle {

// What "Contacts/Contact.dll" holds for the start-up check. The file is the About window's picture as
// an enciphered PNG whose hidden text is either the no-lock marker or the hash of the lock password
// (core/accesslock decides which). The hidden text is handed over as it is and never turned into a
// password here: the caller checks it with accesslock::verify and drops it.
struct AccessLock
{
    bool recordFound = false; // the file exists; when it does not, the installation is incomplete
    QByteArray hiddenText;    // empty when the record cannot be read, deciphered or decoded, or hides nothing
    Picture aboutPicture;     // the deciphered picture, for the About window
};

// Reads the record of an installation under the access-lock password built from the constants.
AccessLock readAccessLock(const Installation& installation, const InstallationConstants& constants);

} // namespace orvelle
