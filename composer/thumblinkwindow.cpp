/*
 * Runs a modal dialog that collects pictures with a link and a note for each, a contacts group, a
 * carrier picture and a thumbnail side, and writes them as one PNG ThumbLink file. The constructor
 * lays out and wires the widgets. Each time the window is shown, showEvent reapplies the language
 * and reloads the groups. saveTo checks the rows, reads the group and every picture, shrinks each
 * picture, and passes everything to imaging::makeThumbLink with the seal and stealth flags. It
 * then encodes the carrier as PNG and writes it. updateSealBox keeps the two check boxes
 * consistent with the chosen group and the remembered preferences.
 */
#include "composer/thumblinkwindow.h"
#include "composer/thumblinktexts.h"

#include "common/busycursor.h"
#include "common/dialogs.h"
#include "common/language.h"
#include "common/textcatalogue.h"
#include "core/contacts.h"
#include "core/seal.h"
#include "core/thumblink.h"
#include "imaging/codecs.h"
#include "imaging/formats/formats.h"
#include "imaging/processing/thumbnails.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orvelle {

namespace {

// saveTo refuses any row whose note is longer than this, counted in QString characters.
constexpr int MaxNoteLength = 500; // what the reader's note field holds

// The pictures the decoder reads, as every open dialog offers them, and any file besides.
QStringList pictureFilters()
{
    // The catch-all filter is appended after the decoder's filters, so it is listed last.
    return imaging::openFileFilters() << QStringLiteral("All files (*)");
}

} // namespace

// m_constants reads its file through m_installation, which works because the header declares
// m_installation first and members are initialised in declaration order.
ThumbLinkWindow::ThumbLinkWindow(QString installationRoot, QWidget* parent)
    : QDialog(parent), m_installation(std::move(installationRoot)),
      m_constants(InstallationConstants::load(m_installation.path(QLatin1String(Installation::ComposerIni))))
{
    setObjectName(QStringLiteral("ThumbLinkWindow"));
    setModal(true);
    resize(720, 420);
    auto* column = new QVBoxLayout(this);

    // Starts with no rows. Column 0 is user-resizable at 200 pixels, and the link and note columns
    // share the remaining width.
    Entries = new QTableWidget(0, 3, this);
    Entries->setObjectName(QStringLiteral("Entries"));
    Entries->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    Entries->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    Entries->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    Entries->setColumnWidth(0, 200);
    Entries->setSelectionBehavior(QAbstractItemView::SelectRows);
    column->addWidget(Entries, 1);

    auto* listButtons = new QHBoxLayout;
    AddPicture = new QPushButton(this);
    AddPicture->setObjectName(QStringLiteral("AddPicture"));
    RemovePicture = new QPushButton(this);
    RemovePicture->setObjectName(QStringLiteral("RemovePicture"));
    listButtons->addWidget(AddPicture);
    listButtons->addWidget(RemovePicture);
    listButtons->addStretch(1);
    column->addLayout(listButtons);

    auto* form = new QGridLayout;
    GroupLabel = new QLabel(this);
    Group = new QComboBox(this);
    Group->setObjectName(QStringLiteral("Group"));
    CarrierLabel = new QLabel(this);
    Carrier = new QLineEdit(this);
    Carrier->setObjectName(QStringLiteral("Carrier"));
    ChooseCarrier = new QPushButton(this);
    ChooseCarrier->setObjectName(QStringLiteral("ChooseCarrier"));
    SizeLabel = new QLabel(this);
    ThumbSize = new QSpinBox(this);
    ThumbSize->setObjectName(QStringLiteral("ThumbSize"));
    // The same value later drives both shrinkToThumbnail and makeThumbLink, so the thumbnails and
    // the file agree on the side.
    ThumbSize->setRange(1, thumblink::MaxSide);
    ThumbSize->setValue(imaging::DefaultThumbnailSide);
    form->addWidget(GroupLabel, 0, 0);
    form->addWidget(Group, 0, 1, 1, 2);
    form->addWidget(CarrierLabel, 1, 0);
    form->addWidget(Carrier, 1, 1);
    form->addWidget(ChooseCarrier, 1, 2);
    form->addWidget(SizeLabel, 2, 0);
    form->addWidget(ThumbSize, 2, 1, Qt::AlignLeft);
    SealBox = new QCheckBox(this);
    SealBox->setObjectName(QStringLiteral("SealBox"));
    // Matches m_sealPreferred's initial true; the updateSealBox call at the end of the constructor
    // then settles it against the group.
    SealBox->setChecked(true);
    form->addWidget(SealBox, 3, 1, 1, 2);
    StealthBox = new QCheckBox(this);
    StealthBox->setObjectName(QStringLiteral("StealthBox"));
    form->addWidget(StealthBox, 4, 1, 1, 2);
    form->setColumnStretch(1, 1);
    column->addLayout(form);

    auto* buttons = new QHBoxLayout;
    SaveFile = new QPushButton(this);
    SaveFile->setObjectName(QStringLiteral("SaveFile"));
    CloseButton = new QPushButton(this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    buttons->addStretch(1);
    buttons->addWidget(SaveFile);
    buttons->addWidget(CloseButton);
    column->addLayout(buttons);

    connect(AddPicture, &QPushButton::clicked, this, [this] {
        FileDialogOptions o;
        o.title = text(thumblinktext::AddPicture);
        o.filters = pictureFilters();
        o.imagePreview = true;
        const QString path = dialogs().openFile(this, o);
        // A cancelled dialog returns an empty path, so nothing is added.
        if (!path.isEmpty())
            addPicture(path);
    });
    connect(RemovePicture, &QPushButton::clicked, this, &ThumbLinkWindow::removeSelected);
    connect(ChooseCarrier, &QPushButton::clicked, this, &ThumbLinkWindow::chooseCarrier);
    connect(SaveFile, &QPushButton::clicked, this, &ThumbLinkWindow::save);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(Carrier, &QLineEdit::textChanged, this, &ThumbLinkWindow::updateSaveEnabled);
    connect(Group, &QComboBox::currentIndexChanged, this, &ThumbLinkWindow::updateSaveEnabled);
    // Both slots run on each group change: Save's state and the seal box follow the new group.
    connect(Group, &QComboBox::currentIndexChanged, this, &ThumbLinkWindow::updateSealBox);
    // clicked fires only on user clicks, not on setChecked, so updateSealBox forcing the box off
    // never overwrites the remembered preference.
    connect(SealBox, &QCheckBox::clicked, this, [this](bool on) {
        m_sealPreferred = on;
        updateSealBox();
    });
    connect(StealthBox, &QCheckBox::clicked, this, [this](bool on) { m_stealthPreferred = on; });
    setLanguage(currentLanguageIndex());
    // The group list is still empty here, so Save starts disabled until showEvent loads the
    // groups.
    updateSaveEnabled();
    updateSealBox();
}

QString ThumbLinkWindow::commandText(int languageIndex)
{
    return catalogueText(TextCatalogue::Program::Composer, languageIndex, thumblinktext::Command);
}

void ThumbLinkWindow::setLanguage(int index)
{
    // Any index other than 1 falls back to English; for example, 2 gives 0.
    m_language = index == 1 ? 1 : 0;
    setWindowTitle(text(thumblinktext::Title));
    AddPicture->setText(text(thumblinktext::AddPicture));
    RemovePicture->setText(text(thumblinktext::RemovePicture));
    GroupLabel->setText(text(thumblinktext::GroupLabel));
    CarrierLabel->setText(text(thumblinktext::CarrierLabel));
    ChooseCarrier->setText(text(thumblinktext::ChooseCarrier));
    SizeLabel->setText(text(thumblinktext::ThumbnailSize));
    SaveFile->setText(text(thumblinktext::SaveFile));
    CloseButton->setText(text(thumblinktext::Close));
    SealBox->setText(text(thumblinktext::SealBox));
    StealthBox->setText(text(thumblinktext::StealthBox));
    Entries->setHorizontalHeaderLabels(
        {text(thumblinktext::PictureColumn), text(thumblinktext::LinkColumn), text(thumblinktext::NoteColumn)});
}

void ThumbLinkWindow::showEvent(QShowEvent* event)
{
    // Reread on every show, so a language change made while the window was hidden takes effect.
    setLanguage(currentLanguageIndex());
    reloadGroups();
    QDialog::showEvent(event);
}

void ThumbLinkWindow::reloadGroups()
{
    // Remembered so the same group is reselected if it still exists after the reload; otherwise
    // the combo's first item stays current.
    const QString current = Group->currentText();
    ContactsStore store(m_installation.contactsDir(), m_constants.listFilePassword());
    Result<QStringList> groups = store.groups();
    Group->clear();
    // On failure the list is left cleared and the error is shown.
    if (!groups) {
        dialogs().error(this, QString(), groups.error());
        return;
    }
    Group->addItems(*groups);
    if (const int at = Group->findText(current); at >= 0)
        Group->setCurrentIndex(at);
    updateSaveEnabled();
}

void ThumbLinkWindow::addPicture(const QString& path)
{
    const int row = Entries->rowCount();
    Entries->insertRow(row);
    // Only the file name is shown; the full path sits in Qt::UserRole, where saveTo reads it back.
    auto* picture = new QTableWidgetItem(QFileInfo(path).fileName());
    picture->setData(Qt::UserRole, path);
    picture->setToolTip(path);
    // The picture cell is read-only; the empty link and note cells below are editable, and saveTo
    // relies on them being non-null.
    picture->setFlags(picture->flags() & ~Qt::ItemIsEditable);
    Entries->setItem(row, 0, picture);
    Entries->setItem(row, 1, new QTableWidgetItem);
    Entries->setItem(row, 2, new QTableWidgetItem);
    updateSaveEnabled();
}

void ThumbLinkWindow::removeSelected()
{
    const int row = Entries->currentRow();
    // With no current row (-1), nothing is removed.
    if (row >= 0)
        Entries->removeRow(row);
    updateSaveEnabled();
}

void ThumbLinkWindow::chooseCarrier()
{
    FileDialogOptions o;
    o.title = text(thumblinktext::CarrierLabel);
    o.filters = pictureFilters();
    o.imagePreview = true;
    const QString path = dialogs().openFile(this, o);
    if (!path.isEmpty())
        Carrier->setText(path);
}

void ThumbLinkWindow::updateSaveEnabled()
{
    // Save needs at least one row, a non-blank carrier path and at least one group.
    SaveFile->setEnabled(Entries->rowCount() > 0 && !Carrier->text().trimmed().isEmpty() && Group->count() > 0);
}

void ThumbLinkWindow::updateSealBox()
{
    // The reserved group's key ships with every installation: its files are never sealed.
    const bool mayChoose = Group->currentIndex() >= 0 && seal::groupMaySeal(Group->currentText());
    // For the reserved group the box is forced off and disabled while m_sealPreferred is kept.
    // Choosing a sealable group again restores it: a preference of true comes back checked.
    SealBox->setChecked(mayChoose && m_sealPreferred);
    SealBox->setEnabled(mayChoose);
    // A stealth carrier is always sealed: it is offered only where the seal is on.
    StealthBox->setChecked(SealBox->isChecked() && m_stealthPreferred);
    StealthBox->setEnabled(SealBox->isChecked());
}

void ThumbLinkWindow::save()
{
    FileDialogOptions o;
    o.title = text(thumblinktext::Title);
    o.filters = {QStringLiteral("Portable Network Graphics (*.png)")};
    // Appended when the user types a name without a suffix.
    o.defaultSuffix = QStringLiteral("png");
    const QString path = dialogs().saveFile(this, o);
    if (!path.isEmpty())
        saveTo(path);
}

bool ThumbLinkWindow::saveTo(const QString& path)
{
    // These checks repeat the Save button's conditions because saveTo is public and may be called
    // directly.
    if (Entries->rowCount() == 0) {
        dialogs().error(this, QString(), text(thumblinktext::NoEntries));
        return false;
    }
    if (Carrier->text().trimmed().isEmpty()) {
        dialogs().error(this, QString(), text(thumblinktext::NoCarrier));
        return false;
    }
    for (int row = 0; row < Entries->rowCount(); ++row) {
        // The error names the 1-based row and the limit; for example, a 600-character note in the
        // third row reports 3 and 500.
        if (Entries->item(row, 2)->text().size() > MaxNoteLength) {
            dialogs().error(this, QString(), text(thumblinktext::NoteTooLong).arg(row + 1).arg(MaxNoteLength));
            return false;
        }
    }
    Status outcome;
    thumblink::HideReport report;
    {
        // Scoped to the block, so the normal cursor returns before any error or information dialog
        // appears.
        BusyCursor busy;
        // The lambda returns the first failing Status. The contacts store is reopened on every
        // save, so the group's current keys are used.
        outcome = [&]() -> Status {
            ContactsStore store(m_installation.contactsDir(), m_constants.listFilePassword());
            Result<GroupData> group = store.group(Group->currentText());
            if (!group)
                return group.status();
            Result<Picture> carrier = imaging::readPictureFile(Carrier->text().trimmed());
            if (!carrier)
                return carrier.status();
            QList<imaging::ThumbLinkEntry> entries;
            for (int row = 0; row < Entries->rowCount(); ++row) {
                // Each picture is read from disk at save time, and one unreadable file aborts the
                // whole save.
                Result<Picture> picture = imaging::readPictureFile(Entries->item(row, 0)->data(Qt::UserRole).toString());
                if (!picture)
                    return picture.status();
                imaging::ThumbLinkEntry e;
                e.picture = imaging::shrinkToThumbnail(*picture, ThumbSize->value());
                e.url = Entries->item(row, 1)->text().trimmed();
                e.note = Entries->item(row, 2)->text();
                entries << std::move(e);
            }
            Result<thumblink::HideReport> hidden =
                imaging::makeThumbLink(*carrier, *group, SealBox->isChecked(), entries, m_constants, ThumbSize->value(),
                                       nullptr, StealthBox->isChecked());
            if (!hidden)
                return hidden.status();
            report = *hidden;
            // Encoded after makeThumbLink, so the written PNG is the carrier that call worked on.
            Result<QByteArray> png = imaging::encodePng(*carrier);
            if (!png)
                return png.status();
            return imaging::writeFile(path, *png);
        }();
    }
    if (!outcome) {
        dialogs().error(this, QString(), outcome.error());
        return false;
    }
    // Placeholders are filled in order: entry count, hidden size, capacity.
    QString saved = text(thumblinktext::Saved).arg(Entries->rowCount()).arg(report.hiddenSize).arg(report.capacity);
    // The stealth note takes precedence; the sealed note is added only for a sealed non-stealth
    // file.
    if (report.stealth)
        saved += QLatin1Char(' ') + text(thumblinktext::StealthNote);
    else if (report.sealed)
        saved += QLatin1Char(' ') + text(thumblinktext::SealedNote);
    dialogs().information(this, QString(), saved);
    return true;
}

} // namespace orvelle
