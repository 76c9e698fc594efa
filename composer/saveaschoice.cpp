// Save As: which group the picture is for, and whether it is sealed and stealthy. The seal and stealth
// choices follow the group (the reserved group's key ships with every installation; a key-sending
// picture is always sealed) and tell the document, whose space report counts what the save will write.
#include "common/dialogs.h"
#include "composer/composerdocument.h"
#include "composer/saveaswindow.h"
#include "core/seal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

#include <utility>

namespace orvelle {

void SaveAsWindow::groupChanged(int index)
{
    if (m_updating)
        return;
    if (index < 0) {
        paintField(m_groupCombo, false, NoGroupText);
        updateSaveEnabled();
        return;
    }
    paintField(m_groupCombo, true, GroupText);
    clearGroupLists();
    Result<GroupData> group = m_store.group(m_groupCombo->currentText());
    if (!group) {
        // The lists of the group chosen before must not guard this picture: nothing is chosen now.
        m_updating = true;
        m_groupCombo->setCurrentIndex(-1);
        m_updating = false;
        paintField(m_groupCombo, false, NoGroupText);
        updateSealBox();
        if (m_open)
            tellDocumentStealth();
        updateSaveEnabled();
        dialogs().error(this, windowTitle(), group.error());
        return;
    }
    ListContacts->addItems(group->contacts);
    m_keyLabelList->addItems(group->keyLabels);
    m_keyList->addItems(group->keys);
    updateSealBox();
    if (m_open) {
        m_document.setSaveSeals(willSeal());
        tellDocumentStealth();
    }
    updateSaveEnabled();
}

bool SaveAsWindow::willSeal() const
{
    if (m_groupCombo->currentIndex() < 0 || !seal::groupMaySeal(m_groupCombo->currentText()))
        return false;
    return m_document.accessMode() == payload::AccessMode::KeySending || m_sealPreferred;
}

bool SaveAsWindow::willStealth() const
{
    return willSeal() && m_document.accessMode() == payload::AccessMode::Ordinary && m_stealthPreferred;
}

void SaveAsWindow::tellDocumentStealth()
{
    // Without a group (or once closed) the choice is the one the next save starts from; the main
    // window leaves key-sending pictures out itself.
    const bool stealth =
        m_open && m_groupCombo->currentIndex() >= 0 ? willStealth() : m_sealPreferred && m_stealthPreferred;
    if (stealth != m_document.saveStealth())
        m_document.setSaveStealth(stealth);
}

void SaveAsWindow::updateSealBox()
{
    const bool chosen = m_groupCombo->currentIndex() >= 0;
    const bool reserved = chosen && !seal::groupMaySeal(m_groupCombo->currentText());
    // The new key inside a key-sending picture must not travel readable by anyone.
    const bool keySending = m_document.accessMode() == payload::AccessMode::KeySending;
    const bool wasUpdating = std::exchange(m_updating, true);
    SealBox->setChecked(!reserved && (keySending || m_sealPreferred));
    SealBox->setEnabled(chosen && !reserved && !keySending);
    // Stealth is chosen only where the seal is: a key-sending picture's seal is forced, not chosen.
    const bool stealthAllowed = SealBox->isEnabled() && SealBox->isChecked();
    StealthBox->setChecked(stealthAllowed && m_stealthPreferred);
    StealthBox->setEnabled(stealthAllowed);
    m_updating = wasUpdating;
}

void SaveAsWindow::sealToggled(bool on)
{
    if (m_updating)
        return;
    m_sealPreferred = on;
    updateSealBox();
    if (m_open) {
        m_document.setSaveSeals(willSeal());
        tellDocumentStealth();
    }
    updateSaveEnabled();
}

void SaveAsWindow::stealthToggled(bool on)
{
    if (m_updating)
        return;
    m_stealthPreferred = on;
    if (m_open)
        tellDocumentStealth();
    updateSaveEnabled();
}

void SaveAsWindow::clearGroupLists()
{
    ListContacts->clear();
    m_keyLabelList->clear();
    m_keyList->clear();
}

} // namespace orvelle
