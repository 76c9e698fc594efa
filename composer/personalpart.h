#pragma once

#include "core/installation.h"
#include "core/result.h"

#include <QString>

// The personal part: the user's own text at the end of every ID key the composer makes, kept in
// "Contacts/PersonalPart.ppk" in XOR form.
namespace orvelle::personalpart {

constexpr int MaxLength = 200;

QString filePath(const Installation& installation);
Result<QString> load(const Installation& installation, const InstallationConstants& constants);
Status save(const Installation& installation, const InstallationConstants& constants, const QString& text);

// What an empty field shows when the configuration window opens (0 English, 1 French). It becomes
// the personal part of new keys for the rest of the run but is never stored.
QString placeholder(int languageIndex);

} // namespace orvelle::personalpart
