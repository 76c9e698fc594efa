#pragma once

#include "composer/composerdocument.h"
#include "core/contacts.h"
#include "core/payload.h"
#include "core/installation.h"
#include "core/result.h"
#include "core/stealth.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QSplitter;
class QToolButton;
class QTreeView;

namespace orvelle {

class ComposerDocument;
class FormStorage;

namespace imaging {
enum class Corner;
struct HideEntropy;
} // namespace imaging

// "Save As" (Form13): the destination, the group whose keys guard the picture, the PNG options and a
// transparent corner. OK hands the main window's document, the chosen group and these options to
// the one hide function (imaging/hide.h), which `orvelle hide` calls too; "Calculate" does a trial
// save into Temp to show the size of the file.
class SaveAsWindow : public QDialog
{
    Q_OBJECT

public:
    static constexpr int FixedWidth = 330;
    static constexpr int MinimumHeight = 400;
    // How long the main window's status bar tells where the picture was saved.
    static constexpr int SavedMessageMs = ComposerDocument::SavedStatusMs;
    static inline const QColor EmptyColour{255, 128, 128};
    static inline const QColor FilledColour{38, 38, 38};
    static inline const QColor NoGroupText{0, 0, 0};
    static inline const QColor GroupText{192, 192, 192};

    explicit SaveAsWindow(ComposerDocument& document, QWidget* parent = nullptr);
    ~SaveAsWindow() override;

    void setPageOpener(std::function<Status(const QString& page)> opener) { m_openPage = std::move(opener); }

    // The path the file goes to: folder/name.png, or the folder alone while the name is empty.
    QString destinationPath() const;
    // Chooses the destination folder as a click in the tree would.
    void setFolder(const QString& folder);
    // The file "Calculate" writes.
    QString calculateFile() const;
    // Whether the picture OK writes will be sealed: a group other than the reserved one is chosen and
    // the user keeps sealing on (a key-sending picture is always sealed).
    bool willSeal() const;
    // Whether the picture OK writes will be a stealth carrier: it will be sealed, it is not a
    // key-sending picture, and the user keeps stealth on.
    bool willStealth() const;
    // The remembered seal and stealth choices, read at the program's start so that the main window's
    // report measures against the stealth budget before this window is ever shown.
    void restoreStealthChoice();
    FormStorage* storage() const { return m_storage; }
    // The file the last OK wrote (empty until one did).
    QString savedPath() const { return m_savedPath; }
    // Tests only: the values a save would draw at random, to compare a carrier with the command-line
    // tool's byte for byte. Never set in the program.
    void setEntropyForTests(const imaging::HideEntropy* entropy) { m_entropy = entropy; }
    // The least height at which every control shows, in either language.
    int fitHeight() const { return m_fitHeight; }

    // Operations behind the buttons.
    void updateSaveEnabled();
    Status calculateTrialSize();
    Status save();

    QProgressBar* m_progressBar; // ProgressBar1
    QTreeView* FolderView;
    QSplitter* m_splitter;   // sSplitter1
    QComboBox* m_groupCombo; // ComboBox1
    QListWidget* ListContacts;
    QCheckBox* SealBox; // "Seal for the group's key holders"; the user's choice is stored
    QCheckBox* StealthBox; // "Stealth (harder to detect, less room)"; only beside a seal, choice stored
    QLabel* m_destinationLabel; // Label4
    QLineEdit* m_fileNameEdit;  // LMDLabeledEdit1
    QComboBox* CBFilter;
    QSpinBox* CompressV;
    QLabel* m_trialSizeLabel; // Label3
    QToolButton* TL;
    QToolButton* TR;
    QToolButton* BL;
    QToolButton* BR;
    QPushButton* m_okButton;   // OK (SpeedButton1)
    QPushButton* RUN;          // Calculate
    QPushButton* m_cancelButton; // Cancel (SpeedButton2)
    QToolButton* HelpButton;
    QLabel* Path;
    QLineEdit* FolderEdit; // the destination folder, typed or following the tree
    QListWidget* m_keyLabelList; // key labels of the chosen group (ListBox2)
    QListWidget* m_keyList;      // its keys (ListBox3)

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    enum class Target { Destination, Trial };

    // The document saved as a carrier at path: the chosen group, corner and PNG options (a trial
    // save measures the file only). The document itself is never changed.
    Status encodeAndSave(const QString& path, Target target, payload::PackReport* used = nullptr);
    imaging::Corner chosenCorner() const;
    GroupData chosenGroup() const;
    void makePlaceholder();
    void applyTexts();
    // The texts of one language (0 English, 1 French) whatever the document's, to measure the window.
    void applyTexts(int language);
    // Shows caption on the check box, on two lines when one line would not fit the window's width.
    void setWrappedCaption(QCheckBox* box, const QString& caption);
    // The width the contact box gives its check boxes.
    int contactBoxRoom() const;
    void paintField(QWidget* field, bool filled, const QColor& text);
    void folderChanged();
    // Goes to the folder typed in FolderEdit; an error, and false, when it is not a folder.
    bool folderTyped();
    static QString startFolder();
    void fileNameChanged();
    void groupChanged(int index);
    void clearGroupLists();
    void filterChanged(int index);
    void cornerToggled(QToolButton* button, bool down);
    void updateSealBox();
    void sealToggled(bool on);
    void stealthToggled(bool on);
    // Tells the document what the report should measure against: while a group is chosen, what OK
    // would write; otherwise the user's remembered choice.
    void tellDocumentStealth();
    void calculateClicked();
    void okClicked();
    bool confirmUnmappable();
    void help();
    // Text n of the composer catalogue in the language the window shows.
    QString catalogueText(int n) const;
    // Why a stealth save was refused, in the window's language; empty for no refusal.
    QString stealthRefusalText(const stealth::EmbedRefusal& refusal) const;

    ComposerDocument& m_document;
    Installation m_installation;
    InstallationConstants m_constants;
    ContactsStore m_store;
    QFileSystemModel* m_folders;
    QGroupBox* m_contactBox;
    QGroupBox* m_imageBox;
    QGroupBox* m_compressionBox;
    QGroupBox* m_twitterBox;
    QLabel* m_nameLabel;
    QLabel* m_filterLabel;
    QLabel* m_levelLabel;
    FormStorage* m_storage;
    std::function<Status(const QString&)> m_openPage;
    bool m_updating = false;
    bool m_open = false;
    bool m_sealPreferred = true; // the check box as the user left it for groups that may be sealed
    // Off until the user asks for it: a stealth carrier holds far less than an ordinary one.
    bool m_stealthPreferred = false;
    QString m_savedMessage;
    QString m_savedPath;
    const imaging::HideEntropy* m_entropy = nullptr;
    int m_textLanguage = -1;
    int m_fitHeight = MinimumHeight;
};

} // namespace orvelle
