#include "reader/thumbpanel.h"

#include "common/busycursor.h"
#include "common/dialogs.h"
#include "common/formstorage.h"
#include "common/mnemonics.h"
#include "common/mrumenu.h"
#include "common/progress.h"
#include "common/settingsfile.h"
#include "core/admission.h"
#include "core/keystore.h"
#include "imaging/codecs.h"
#include "imaging/formats/formats.h"
#include "imaging/widgets/imageview.h"
#include "reader/download.h"
#include "reader/downloadfailure.h"
#include "reader/readertexts.h"
#include "reader/readerwindow.h"

#include <QAction>
#include <QBoxLayout>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QUrl>

namespace orvelle {

namespace {

constexpr int MaxNoteLength = 500;

// The layout that holds the panel beside the docking site (a row of the window's central widget).
QBoxLayout* rowOf(QWidget* panel)
{
    QWidget* parent = panel->parentWidget();
    if (!parent || !parent->layout())
        return nullptr;
    QList<QLayout*> pending{parent->layout()};
    while (!pending.isEmpty()) {
        QLayout* layout = pending.takeFirst();
        if (layout->indexOf(panel) >= 0)
            return qobject_cast<QBoxLayout*>(layout);
        for (int i = 0; i < layout->count(); ++i)
            if (QLayout* inner = layout->itemAt(i)->layout())
                pending.append(inner);
    }
    return nullptr;
}

} // namespace

ThumbLinkPanel::ThumbLinkPanel(ReaderWindow& window) : QObject(&window), m_window(window)
{
    setObjectName(QStringLiteral("ThumbLinkPanel"));
    QWidget* panel = window.ThumbPanel;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    Caption = new QLabel(QStringLiteral("   ThumbLink"), panel);
    Caption->setObjectName(QStringLiteral("Caption"));
    Caption->setFixedHeight(20);
    Caption->setAutoFillBackground(true);
    column->addWidget(Caption);

    auto* bar = new QWidget(panel);
    bar->setObjectName(QStringLiteral("ToolBarTL"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(2, 1, 2, 1);
    row->setSpacing(1);
    auto button = [bar](const char* name, QStyle::StandardPixmap icon, const QString& textIcon = {}) {
        auto* b = new QToolButton(bar);
        b->setObjectName(QLatin1String(name));
        b->setAutoRaise(true);
        b->setIconSize(QSize(16, 16));
        if (textIcon.isEmpty())
            b->setIcon(bar->style()->standardIcon(icon));
        else
            b->setText(textIcon);
        return b;
    };
    LoadThumF = button("LoadThumF", QStyle::SP_DialogOpenButton);
    SaveThumbF = button("SaveThumbF", QStyle::SP_DialogSaveButton);
    CloseTLF = button("CloseTLF", QStyle::SP_DialogCloseButton);
    ThumMoins = button("ThumMoins", QStyle::SP_CustomBase, QStringLiteral("−"));
    ThumPlus = button("ThumPlus", QStyle::SP_CustomBase, QStringLiteral("+"));
    row->addWidget(LoadThumF);
    row->addWidget(SaveThumbF);
    row->addWidget(CloseTLF);
    row->addStretch(1);
    row->addWidget(ThumMoins);
    // The size between its two buttons, so that a step that changes nothing is never a mystery.
    ThumbSizeValue = new QLabel(bar);
    ThumbSizeValue->setObjectName(QStringLiteral("ThumbSizeValue"));
    ThumbSizeValue->setAlignment(Qt::AlignCenter);
    ThumbSizeValue->setEnabled(false);
    row->addWidget(ThumbSizeValue);
    row->addWidget(ThumPlus);
    for (QToolButton* b : {SaveThumbF, CloseTLF, ThumMoins, ThumPlus})
        b->setEnabled(false);
    column->addWidget(bar);

    LoadThumFMenu = new MnemonicMenu(panel);
    LoadThumFMenu->setObjectName(QStringLiteral("LoadThumFMenu"));
    clearRecentItem = new QAction(LoadThumFMenu);
    clearRecentItem->setObjectName(QStringLiteral("Clear3"));
    LoadThumFMenu->addAction(clearRecentItem);
    LoadThumF->setMenu(LoadThumFMenu);
    LoadThumF->setPopupMode(QToolButton::MenuButtonPopup);
    m_recentList = new MRUMenu(LoadThumFMenu, clearRecentItem, this);
    m_recentList->setObjectName(QStringLiteral("MRUFiles6"));
    m_recentList->setMaxEntries(MRUMenu::DefaultMaxEntries);

    Splitter = new QSplitter(Qt::Vertical, panel);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Preview = new ThumbnailView(Splitter);
    InfoText = new QPlainTextEdit(Splitter);
    InfoText->setObjectName(QStringLiteral("InfoText"));
    InfoText->setReadOnly(true);
    InfoText->setMinimumHeight(40);
    InfoText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Splitter->addWidget(Preview);
    Splitter->addWidget(InfoText);
    Splitter->setStretchFactor(0, 1);
    Splitter->setCollapsible(1, false);
    Splitter->setSizes({400, 60});
    column->addWidget(Splitter, 1);

    StatBarTL = new QLabel(panel);
    StatBarTL->setObjectName(QStringLiteral("StatBarTL"));
    StatBarTL->setFixedHeight(20);
    StatBarTL->setContentsMargins(4, 0, 4, 0);
    column->addWidget(StatBarTL);

    // The carrier and the remembered source are kept in invisible controls, as the settings name them.
    ThumbLimg = new imaging::ImageView(panel);
    ThumbLimg->setObjectName(QStringLiteral("ThumbLimg"));
    ThumbLimg->hide();
    Dir = new QLabel(panel);
    Dir->setObjectName(QStringLiteral("Dir"));
    Dir->hide();
    ModeDownload = new QLabel(panel);
    ModeDownload->setObjectName(QStringLiteral("ModeDownload"));
    ModeDownload->hide();

    ProgressionPanel = new ProgressOverlay(&window);
    ProgressionPanel->setObjectName(QStringLiteral("ProgressionPanel"));
    savingPanel = new ProgressOverlay(&window);
    savingPanel->setObjectName(QStringLiteral("ProgressionPanel3"));
    CancelThumbLinkDownload = new DownloadCancelButton(ProgressionPanel, QStringLiteral("CancelThumbLinkDownload"));

    // The window's commands for the panel.
    MRUPair* recent = window.thumbLinkFiles();
    recent->setSubMenu(window.commandMenu(QStringLiteral("A41")));
    recent->addClearItem(clearRecentItem);
    // The drop-down shows the same list as the File sub-menu; the sub-menu's list is the one saved.
    connect(window.recentThumbLinkList(), &MRUMenu::changed, this,
            [this] { m_recentList->setFiles(m_window.recentThumbLinkList()->files()); });
    m_recentList->setFiles(window.recentThumbLinkList()->files());
    connect(m_recentList, &MRUMenu::chosen, this, &ThumbLinkPanel::openRecent);
    connect(recent, &MRUPair::chosen, this, &ThumbLinkPanel::openRecent);
    recent->updateEnabled();

    connect(LoadThumF, &QToolButton::clicked, this, &ThumbLinkPanel::openWithDialog);
    connect(SaveThumbF, &QToolButton::clicked, this, &ThumbLinkPanel::saveFile);
    connect(CloseTLF, &QToolButton::clicked, this, &ThumbLinkPanel::closeFile);
    connect(ThumPlus, &QToolButton::clicked, this, &ThumbLinkPanel::increaseSize);
    connect(ThumMoins, &QToolButton::clicked, this, &ThumbLinkPanel::decreaseSize);
    connect(Preview, &ThumbnailView::linkDropped, this, [this](const QString& link) { dropLink(link); });
    connect(Preview, &QListWidget::itemDoubleClicked, this, [this] { openSelected(); });
    connect(Preview, &ThumbnailView::zoomRequested, this,
            [this](bool larger) { larger ? increaseSize() : decreaseSize(); });
    connect(Preview, &QListWidget::currentRowChanged, this, [this](int row) {
        InfoText->setPlainText(Preview->note(row).left(MaxNoteLength));
    });

    // Stored with the main window's items.
    FormStorage& storage = window.storage();
    storage.addItem(window.ThumbPanel, QStringLiteral("Visible"));
    storage.addValue(
        QStringLiteral("ThumbPanel.Align"),
        [this] {
            const QBoxLayout* row = rowOf(m_window.ThumbPanel);
            // The values of the original alignment property: 3 left, 4 right.
            return QString::number(row && row->indexOf(m_window.ThumbPanel) == 0 ? 3 : 4);
        },
        [this](const QString& s) {
            if (s.trimmed() == QLatin1String("3") || s.trimmed() == QLatin1String("4"))
                moveToSide(m_window.ThumbPanel, s.trimmed() == QLatin1String("3"));
        });
    // A panel that stays hidden for a session is never laid out: its field's height then means
    // nothing, and the height last set is what is kept.
    storage.addValue(
        QStringLiteral("InfoText.Height"),
        [this] {
            return QString::number(InfoText->isVisible() || m_noteHeight == 0 ? InfoText->height() : m_noteHeight);
        },
        [this](const QString& s) {
            bool ok = false;
            const int h = s.toInt(&ok);
            if (ok && h >= 40 && h < 4000) {
                m_noteHeight = h;
                Splitter->setSizes({qMax(40, Splitter->height() - h), h});
            }
        });
    connect(Splitter, &QSplitter::splitterMoved, this, [this] { m_noteHeight = InfoText->height(); });
    storage.addValue(
        QStringLiteral("Preview.ThumbWidth"), [this] { return QString::number(Preview->thumbnailSize().width()); },
        [this](const QString& s) {
            bool ok = false;
            const int w = s.toInt(&ok);
            if (ok)
                setThumbSize(w);
        });
    storage.addValue(
        QStringLiteral("Preview.ThumbHeight"), [this] { return QString::number(Preview->thumbnailSize().height()); },
        [](const QString&) {}); // square thumbnails: the width decides both
    storage.addItem(Dir, QStringLiteral("Caption"));
    storage.addItem(ModeDownload, QStringLiteral("Caption"));

    m_texts.text(readertext::LoadingThumbLinkFile, [this](const QString& t) { ProgressionPanel->setCaption(t); });
    m_texts.text(readertext::SavingThumbLinkFile, [this](const QString& t) { savingPanel->setCaption(t); });
    m_texts.hint(CloseTLF, readertext::CloseThumbLinkFile);
    m_texts.hint(LoadThumF, readertext::OpenThumbLinkFile);
    m_texts.hint(SaveThumbF, readertext::SaveThumbLinkFile);
    m_texts.caption(clearRecentItem, readertext::ClearRecentList);
    m_texts.caption(CancelThumbLinkDownload, readertext::Cancel);
    connect(&LanguageSwitch::instance(), &LanguageSwitch::languageChanged, this,
            [this](int index) { setLanguage(index + 1); });
}

void ThumbLinkPanel::moveToSide(QWidget* panel, bool left)
{
    QBoxLayout* row = rowOf(panel);
    if (!row)
        return;
    row->removeWidget(panel);
    row->insertWidget(left ? 0 : row->count(), panel);
}

QString ThumbLinkPanel::text(int n) const
{
    return programCatalogue().text(m_texts.language(), n);
}

void ThumbLinkPanel::setLanguage(int id)
{
    if (id != TextCatalogue::English && id != TextCatalogue::French)
        return;
    m_texts.setLanguage(id);
    Preview->setCaptionPrefix(text(readertext::ThumbnailLinkPrefix));
    Preview->setEmptyHeading(text(readertext::FileNumber));
    writeStatus();
    showThumbSize();
}

void ThumbLinkPanel::startUp()
{
    setLanguage(m_window.languageId());
    m_window.ThumbPanel->setVisible(m_window.command(QStringLiteral("S1"))->isChecked());
    if (Dir->text().isEmpty() || !m_window.command(QStringLiteral("S1"))->isChecked())
        return;
    if (rememberedKind() != QLatin1String("URL")) {
        reopenRemembered();
        return;
    }
    // A link is fetched once the window is on screen: the user then sees the progress panel and its
    // Cancel, rather than a program that does not appear while a slow site answers. Unless another
    // file has been opened meanwhile.
    m_window.runWhenShown([this, source = Dir->text()] {
        if (Dir->text() == source && Preview->count() == 0)
            reopenRemembered();
    });
}

QString ThumbLinkPanel::rememberedSource() const
{
    return Dir->text();
}

QString ThumbLinkPanel::rememberedKind() const
{
    return ModeDownload->text();
}

QSize ThumbLinkPanel::thumbnailSize() const
{
    return Preview->thumbnailSize();
}

void ThumbLinkPanel::showPanel(bool visible)
{
    m_window.command(QStringLiteral("S1"))->setChecked(visible);
    m_window.ThumbPanel->setVisible(visible);
}

void ThumbLinkPanel::setThumbSize(int side)
{
    side = qBound(MinThumbSize, side, MaxThumbSize);
    Preview->setThumbnailSize(QSize(side, side));
    // The panel grows and shrinks with its thumbnails.
    m_window.ThumbPanel->setFixedWidth(PanelWidthAtMinimum + side - MinThumbSize);
    showThumbSize();
}

void ThumbLinkPanel::increaseSize()
{
    if (Preview->thumbnailSize().width() < MaxThumbSize)
        setThumbSize(Preview->thumbnailSize().width() + SizeStep);
}

void ThumbLinkPanel::decreaseSize()
{
    if (Preview->thumbnailSize().width() > MinThumbSize)
        setThumbSize(Preview->thumbnailSize().width() - SizeStep);
}

void ThumbLinkPanel::setSizeButtonsEnabled(bool on)
{
    CloseTLF->setEnabled(on);
    m_sizeControlOn = on;
    showThumbSize();
}

void ThumbLinkPanel::showThumbSize()
{
    // Each button goes off at its limit: a click there would change nothing.
    const int side = Preview->thumbnailSize().width();
    ThumMoins->setEnabled(m_sizeControlOn && side > MinThumbSize);
    ThumPlus->setEnabled(m_sizeControlOn && side < MaxThumbSize);
    ThumbSizeValue->setEnabled(m_sizeControlOn);
    ThumbSizeValue->setText(QString::number(side));
    const QString size = text(readertext::ThumbnailSize).arg(side);
    ThumbSizeValue->setToolTip(size);
    ThumMoins->setToolTip(text(readertext::SmallerThumbnails) + QStringLiteral(" (") + size + QLatin1Char(')'));
    ThumPlus->setToolTip(text(readertext::LargerThumbnails) + QStringLiteral(" (") + size + QLatin1Char(')'));
}

void ThumbLinkPanel::emptyView()
{
    Preview->empty();
    InfoText->clear();
    writeStatus();
}

void ThumbLinkPanel::writeStatus()
{
    // The panel is too narrow for a second word beside the count: a sealed file says so in the hint.
    StatBarTL->setToolTip(Preview->count() > 0 && m_sealed ? text(readertext::Sealed) : QString());
    StatBarTL->setText(Preview->count() > 0 ? (m_texts.language() == TextCatalogue::French
                                                   ? QStringLiteral("Vignettes : ")
                                                   : QStringLiteral("Thumbnails : ")) +
                                                  QString::number(Preview->count())
                                            : QString());
}

void ThumbLinkPanel::beginOpen()
{
    if (m_window.ThumbPanel->isHidden())
        showPanel(true);
}

bool ThumbLinkPanel::loadCarrier(Source source, const QString& location, QString* error)
{
    bool cancelled = false;
    // As in the window's own downloads, the user's input waits while the file arrives, so that no
    // second open starts in the middle of this one, and the progress panel's Cancel stops it.
    Result<QByteArray> bytes =
        source == Source::File
            ? imaging::readPictureBytes(location)
            : downloadPicture(&m_window, CancelThumbLinkDownload, m_window.urlLoadOptions(), QUrl(location),
                              ThumbLinkDownloadFailedText, m_texts.language(), &cancelled);
    if (cancelled)
        return false; // the user stopped it: nothing to say, and the panel stays as it was
    Result<Picture> picture = bytes ? imaging::readPicture(*bytes) : Result<Picture>(bytes.status());
    if (!picture) {
        // A download's failure is in the user's words already; a decoder's is led by them.
        if (source == Source::Url && !bytes)
            *error = bytes.error();
        else
            *error = pictureFailureText(
                source == Source::File && bytes ? imaging::fileReadError(location, picture.error()) : picture.error(),
                m_texts.language());
        return false;
    }
    // Only a carrier that loaded replaces what the panel shows: a file that cannot be read or a link
    // that does not download leaves the open ThumbLink file as it was.
    emptyView();
    m_carrierBytes = std::move(*bytes);
    ThumbLimg->setPicture(std::move(*picture));
    return true;
}

void ThumbLinkPanel::openWithDialog()
{
    FileDialogOptions o;
    o.title = text(readertext::OpenThumbLinkFile);
    o.filters = {QStringLiteral("Portable Network Graphics (.png) (*.png)")};
    o.imagePreview = true;
    const QString path = dialogs().openFile(&m_window, o);
    if (!path.isEmpty())
        openFile(path);
}

void ThumbLinkPanel::openFile(const QString& path)
{
    beginOpen();
    QString error;
    {
        BusyCursor busy;
        ProgressScope progress(ProgressionPanel, text(readertext::LoadingThumbLinkFile));
        if (loadCarrier(Source::File, path, &error)) {
            m_window.thumbLinkFiles()->add(path);
            Dir->setText(path);
            ModeDownload->setText(QStringLiteral("HD"));
            setSizeButtonsEnabled(true);
            revealThumbnails();
            return;
        }
    }
    if (!error.isEmpty())
        dialogs().error(&m_window, QString(), error);
}

void ThumbLinkPanel::openRecent(const QString& path)
{
    beginOpen();
    if (!QFileInfo::exists(path)) {
        dialogs().information(&m_window, QString(), text(readertext::FileGone));
        m_window.thumbLinkFiles()->remove(path);
        return;
    }
    QString error;
    {
        BusyCursor busy;
        ProgressScope progress(ProgressionPanel, text(readertext::LoadingThumbLinkFile));
        if (loadCarrier(Source::File, path, &error)) {
            Dir->setText(path);
            ModeDownload->setText(QStringLiteral("HD"));
            setSizeButtonsEnabled(true);
            revealThumbnails();
            return;
        }
    }
    // A file the reader cannot read leaves the list, with the reader's reason; what the panel showed
    // stays.
    m_window.thumbLinkFiles()->remove(path);
    if (!error.isEmpty())
        dialogs().error(&m_window, QString(), error);
}

bool ThumbLinkPanel::dropLink(const QString& link)
{
    if (!link.contains(QLatin1String(".png")))
        return false;
    const QUrl url(link);
    // A file dragged from the desktop arrives as a file URL: it is opened as the file it is.
    if (url.isLocalFile())
        openLocation(url.toLocalFile(), false);
    else
        openLocation(link, true);
    return true;
}

void ThumbLinkPanel::openLocation(const QString& location, bool download)
{
    beginOpen();
    QString error;
    {
        BusyCursor busy;
        ProgressScope progress(ProgressionPanel, text(readertext::LoadingThumbLinkFile));
        // Only what opened is remembered: a link that fails would otherwise be fetched again at
        // every start, the user waiting for it each time.
        if (loadCarrier(download ? Source::Url : Source::File, location, &error)) {
            Dir->setText(location);
            ModeDownload->setText(download ? QStringLiteral("URL") : QStringLiteral("HD"));
            revealThumbnails();
            return;
        }
    }
    if (!error.isEmpty())
        dialogs().error(&m_window, QString(), error);
}

void ThumbLinkPanel::reopenRemembered()
{
    const QString source = Dir->text();
    if (source.isEmpty())
        return;
    if (m_window.ThumbPanel->isHidden())
        showPanel(true);
    BusyCursor busy;
    ProgressScope progress(ProgressionPanel, text(readertext::LoadingThumbLinkFile));
    QString error;
    // At start-up a file that has gone or a site that does not answer ends the reopening quietly:
    // the user asked for nothing yet.
    if (!loadCarrier(rememberedKind() == QLatin1String("URL") ? Source::Url : Source::File, source, &error))
        return;
    setSizeButtonsEnabled(true);
    revealThumbnails();
}

void ThumbLinkPanel::revealThumbnails()
{
    Preview->empty();
    // A blank view holds no hidden data; the admission still says an empty or unreadable store.
    KeyStore keys = keyStore();
    ThumbLinkAdmission admitted =
        ThumbLimg->isBlank() ? admitThumbLink(QByteArray(), keys)
                             : admitThumbLink(const_cast<Picture&>(ThumbLimg->picture()).rasterView(),
                                              m_window.constants(), keys, ThumbLimg->picture().alpha());
    m_sealed = admitted.sealed;
    showAdmitted(admitted);
}

KeyStore ThumbLinkPanel::keyStore() const
{
    return KeyStore(m_window.installation().path(QStringLiteral("Config/IDKey.cc")),
                    m_window.constants().listFilePassword());
}

void ThumbLinkPanel::showAdmitted(const ThumbLinkAdmission& admitted)
{
    switch (admitted.verdict) {
    case ThumbLinkAdmission::Verdict::StoreError:
        ProgressionPanel->stop();
        emptyView();
        dialogs().error(&m_window, QString(),
                        admissionFailureText(admitted.verdict, admitted.error, m_texts.language()));
        return;
    case ThumbLinkAdmission::Verdict::EmptyStore:
        ProgressionPanel->stop();
        emptyView();
        dialogs().information(&m_window, QString(), text(readertext::EmptyKeyStore));
        return;
    case ThumbLinkAdmission::Verdict::NoThumbLinkData:
    case ThumbLinkAdmission::Verdict::SealedForAnotherKey:
    case ThumbLinkAdmission::Verdict::Unknown:
        // None of these is told from the others: a file for another reader reads as a plain picture.
        ProgressionPanel->stop();
        emptyView();
        dialogs().information(&m_window, QString(), text(readertext::NoThumbLinkData));
        return;
    case ThumbLinkAdmission::Verdict::Authorized:
        break;
    }
    m_window.setAuthorized(true);
    // The thumbnails are shown only now, so that a file for another reader never appears, not even
    // behind the message.
    Preview->setThumbnails(admitted.set.thumbnails);
    if (Preview->count() > 0) {
        setSizeButtonsEnabled(true);
        SaveThumbF->setEnabled(true);
    }
    writeStatus();
}

void ThumbLinkPanel::openSelected()
{
    const int row = Preview->currentRow();
    if (Preview->count() == 0 || row < 0)
        return;
    const QString url = Preview->url(row);
    if (url.isEmpty()) {
        dialogs().information(&m_window, QString(), text(readertext::ThumbnailWithoutUrl));
        return;
    }
    m_window.openThumbnailUrl(url);
}

void ThumbLinkPanel::saveFile()
{
    if (ThumbLimg->isBlank())
        return;
    FileDialogOptions o;
    o.title = text(readertext::SaveThumbLinkFileTitle);
    o.filters = {QStringLiteral("Portable Network Graphics (*.png)")};
    o.defaultSuffix = QStringLiteral("png");
    // The file's own name is offered: beside the file for one opened from disk, the name the link
    // ends with for one that was downloaded.
    if (ModeDownload->text() == QLatin1String("URL")) {
        o.fileName = QUrl(Dir->text()).fileName();
    } else if (!Dir->text().isEmpty()) {
        const QFileInfo info(Dir->text());
        o.directory = info.absolutePath();
        o.fileName = info.fileName();
    }
    const QString path = dialogs().saveFile(&m_window, o);
    if (path.isEmpty())
        return;
    Status written;
    {
        BusyCursor busy;
        ProgressScope progress(savingPanel, text(readertext::SavingThumbLinkFile));
        // The carrier goes out as it came in when it is a PNG: every bit of its hidden data stays.
        if (imaging::sniffFormat(m_carrierBytes.left(64)) == imaging::ImageFormat::Png) {
            written = imaging::writeFile(path, m_carrierBytes);
        } else {
            Result<QByteArray> png = imaging::encodePng(ThumbLimg->picture());
            written = png ? imaging::writeFile(path, *png) : png.status();
        }
    }
    if (!written)
        dialogs().error(&m_window, QString(), written.error());
}

void ThumbLinkPanel::closeFile()
{
    // The question stays in English in both languages, as the program has always asked it.
    if (!dialogs().question(&m_window, QString(), QStringLiteral("Close ThumbLink file?")))
        return;
    Dir->clear();
    Preview->empty();
    setSizeButtonsEnabled(false);
    SaveThumbF->setEnabled(false);
    InfoText->clear();
    ThumbLimg->clear();
    m_carrierBytes.clear();
    writeStatus();
}

} // namespace orvelle
