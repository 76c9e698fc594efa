/*
 * Reads and writes the personal part file under the installation's "Contacts" folder through the
 * list-file XOR reader and writer, keyed with the installation constants' XOR key bytes. load()
 * passes a read failure on unchanged and refuses any text longer than MaxLength. placeholder()
 * takes its text from the composer catalogue.
 */
#include "composer/personalpart.h"

#include "common/textcatalogue.h"
#include "composer/configtexts.h"
#include "core/listfile.h"

namespace orvelle::personalpart {

QString filePath(const Installation& installation)
{
    return installation.path(QStringLiteral("Contacts/PersonalPart.ppk"));
}

Result<QString> load(const Installation& installation, const InstallationConstants& constants)
{
    Result<QString> text = listfile::readXorFile(filePath(installation), constants.xorKeyBytes());
    if (!text)
        return text;
    // A longer text can only come from a damaged or foreign file; keys must stay within 400 characters.
    if (text->size() > MaxLength)
        return Result<QString>::failure(
            QStringLiteral("%1 holds more than %2 characters.").arg(filePath(installation)).arg(MaxLength));
    return text;
}

Status save(const Installation& installation, const InstallationConstants& constants, const QString& text)
{
    // save() does not check MaxLength; a longer text written here is refused by load() at the next
    // read.
    return listfile::writeXorFile(filePath(installation), text, constants.xorKeyBytes());
}

QString placeholder(int languageIndex)
{
    return catalogueText(TextCatalogue::Program::Composer, languageIndex, configtext::PersonalPartPlaceholder);
}

} // namespace orvelle::personalpart
