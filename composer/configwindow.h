#pragma once

#include "common/language.h"
#include "core/installation.h"

#include <QDialog>

class QGroupBox;
class QLineEdit;
class QTabWidget;
class QToolButton;

namespace orvelle {

class GeneratorWindow;

// The composer's configuration window (Form9). For now its "Workspace" page holds the group
// "Personal part of id keys": the field PPIDK, whose text ends every new ID key, and the button of
// the generator. The stored copy PPK is what goes to "Contacts/PersonalPart.ppk"; only the generator
// changes it, so text typed into the field lasts for this run only.
class ConfigWindow : public QDialog
{
    Q_OBJECT

public:
    // Reads the personal part; a missing or unreadable file is reported and the part starts empty.
    explicit ConfigWindow(QString installationRoot, QWidget* parent = nullptr);

    // The personal part of the keys made now: the field's text.
    QString personalPart() const;
    GeneratorWindow* generatorWindow() const { return m_generator; }
    void SetLangue(int id);

    QTabWidget* PageControl1;
    QWidget* Workspace;
    QGroupBox* GroupBox10;
    QLineEdit* PPIDK;
    QLineEdit* PPK; // the stored copy, never shown
    QToolButton* PPGenerator;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void openGenerator();

    Installation m_installation;
    InstallationConstants m_constants;
    GeneratorWindow* m_generator;
    LanguageTexts m_texts;
    // The stored file exists but could not be read: it is not written over at close.
    bool m_keepStoredFile = false;
};

} // namespace orvelle
