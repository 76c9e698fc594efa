#pragma once

#include "common/textcatalogue.h"
#include "core/installation.h"
#include "core/result.h"

#include <QDialog>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QToolButton;

namespace orvelle {

// The composer's "ThumbLink file..." window: a list of pictures with their links and notes, the group
// whose newest ID key may open the file, the carrier picture and the thumbnail size; "Save..." writes
// the ThumbLink file through the same code as `orvelle thumblink make`, sealed for the group's key
// holders unless the user unchecks it, and as a stealth carrier when the user asks for one.
class ThumbLinkWindow : public QDialog
{
    Q_OBJECT

public:
    ThumbLinkWindow(QString installationRoot, QWidget* parent = nullptr);

    // The caption of the Tools menu's command that opens this window (0 English, 1 French).
    static QString commandText(int languageIndex);

    void addPicture(const QString& path);
    void removeSelected();
    void chooseCarrier();
    // Writes the ThumbLink file to path; false (after telling the user why) when it cannot.
    bool saveTo(const QString& path);
    void save();
    void reloadGroups();
    void setLanguage(int index); // 0 English, 1 French

    QTableWidget* Entries = nullptr; // columns: picture, link URL, note
    QPushButton* AddPicture = nullptr;
    QPushButton* RemovePicture = nullptr;
    QComboBox* Group = nullptr;
    QLineEdit* Carrier = nullptr;
    QPushButton* ChooseCarrier = nullptr;
    QSpinBox* ThumbSize = nullptr;
    QCheckBox* SealBox = nullptr;
    QCheckBox* StealthBox = nullptr; // only beside a seal
    QPushButton* SaveFile = nullptr;
    QPushButton* CloseButton = nullptr;
    QLabel* GroupLabel = nullptr;
    QLabel* CarrierLabel = nullptr;
    QLabel* SizeLabel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateSaveEnabled();
    void updateSealBox();

    Installation m_installation;
    InstallationConstants m_constants;
    int m_language = 0;
    // A text of the composer's catalogue in the window's language.
    QString text(int id) const { return catalogueText(TextCatalogue::Program::Composer, m_language, id); }
    bool m_sealPreferred = true; // the user's choice, kept while the reserved group is chosen
    bool m_stealthPreferred = false; // likewise, kept while the seal is off
};

} // namespace orvelle
