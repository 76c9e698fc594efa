// Save As and stealth carriers: the trial that "Calculate" writes, and a refused save said in the
// window's language.
#include "composer/saveastexts.h"
#include "composer/saveaswindow.h"
#include "imaging/hide.h"

#include <QRandomGenerator>

namespace orvelle {

Result<imaging::SaveReport> SaveAsWindow::hideTrialStealthy(const Document& document, const imaging::SaveOptions& options,
                                                             const QString& path, payload::PackReport* sizes) const
{
    // The image entry alone, as for any trial, embedded under a key drawn for the trial and then
    // forgotten: the file's size does not depend on the key, and nobody can read this one.
    Result<imaging::HiddenArchive> archive = imaging::hiddenArchive(document, chosenGroup(), options);
    if (!archive)
        return archive.status();
    QByteArray drawn(24, Qt::Uninitialized);
    QRandomGenerator::system()->generate(drawn.begin(), drawn.end());
    archive->stealthKey = QString::fromLatin1(drawn.toHex());
    return imaging::hideArchive(document.visible, std::move(*archive), options, path, sizes);
}

QString SaveAsWindow::stealthRefusalText(const stealth::EmbedRefusal& refusal) const
{
    using stealth::Refusal;
    switch (refusal.kind) {
    case Refusal::None:
        break;
    case Refusal::NoPicture:
        return catalogueText(saveastext::NoVisibleImage);
    case Refusal::OverBudget:
        return catalogueText(saveastext::StealthTooLarge).arg(refusal.payloadBytes).arg(refusal.budgetBytes);
    case Refusal::TooFewUsableSamples:
        return catalogueText(saveastext::StealthFewUsableSamples)
            .arg(refusal.usableSamples)
            .arg(refusal.visibleSamples);
    case Refusal::NearlyNoUsableSamples:
        return catalogueText(saveastext::StealthNearlyNoUsableSamples);
    case Refusal::KeyUnusable:
        return catalogueText(saveastext::StealthKeyUnusable);
    case Refusal::NoRandomSource:
        return catalogueText(saveastext::StealthNoRandomSource);
    case Refusal::CipherFailed:
        return catalogueText(saveastext::StealthCipherFailed);
    case Refusal::OutOfMemory:
        return catalogueText(saveastext::StealthOutOfMemory);
    }
    return QString();
}

} // namespace orvelle
