// Save As and stealth carriers: a refused save said in the window's language.
#include "composer/saveastexts.h"
#include "composer/saveaswindow.h"

namespace orvelle {

// Turns the refusal kind into catalogue text in the window's language; only the over-budget and
// few-samples texts take numbers, filled in a fixed order.
QString SaveAsWindow::stealthRefusalText(const stealth::EmbedRefusal& refusal) const
{
    using stealth::Refusal;
    switch (refusal.kind) {
    case Refusal::None:
        break;
    case Refusal::NoPicture:
        return catalogueText(saveastext::NoVisibleImage);
    case Refusal::OverBudget:
        // Payload size first, then the budget; for example, 9000 and 6000 fill the text's first
        // and second placeholders.
        return catalogueText(saveastext::StealthTooLarge).arg(refusal.payloadBytes).arg(refusal.budgetBytes);
    case Refusal::TooFewUsableSamples:
        // Usable samples first, then visible samples.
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
    // Reached for Refusal::None and for any kind the switch does not list, giving the empty "no
    // refusal" text.
    return QString();
}

} // namespace orvelle
