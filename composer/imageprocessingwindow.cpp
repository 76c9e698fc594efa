/*
 * Modal window that opens a picture into the source view, encodes it as JPEG or PNG with the
 * current tab's settings, shows the result beside the source, and can save it or hand it to the
 * document as the visible image or the image to hide. The two encoder pages own the settings
 * controls; the window keeps aliases to them and a FormStorage keeps them between runs. Background
 * work is watched by m_watcher and ends in workDone; while isBusy() holds, the commands refuse to
 * act. done() cancels and waits for that work, then empties the views and drops the source, while
 * the settings stay.
 */
#include "composer/imageprocessingwindow.h"

#include "common/busycursor.h"
#include "common/colourbutton.h"
#include "common/dialogs.h"
#include "common/formstorage.h"
#include "common/language.h"
#include "common/progress.h"
#include "common/sizetext.h"
#include "common/textcatalogue.h"
#include "common/webpages.h"
#include "composer/composerdocument.h"
#include "composer/processingtexts.h"
#include "imaging/codecs.h"
#include "imaging/formats/formats.h"
#include "imaging/widgets/imageview.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvelle {

namespace {

// Passing SP_CustomBase means no icon, as for the 1:1 button, which shows text instead.
QToolButton* toolButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    if (icon != QStyle::SP_CustomBase)
        b->setIcon(parent->style()->standardIcon(icon));
    b->setAutoRaise(true);
    return b;
}

} // namespace

// m_constants is loaded through m_installation; members are initialised in declaration order, so
// m_installation must stay declared before m_constants.
ImageProcessingWindow::ImageProcessingWindow(ComposerDocument& document, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint),
      m_document(document), m_installation(document.installationRoot()),
      m_constants(InstallationConstants::load(m_installation.path(Installation::ComposerIni)))
{
    setObjectName(QStringLiteral("Form3"));
    setModal(true);
    resize(1180, 720);
    setMinimumSize(900, 560);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("ProgressBar1"));
    m_progressBar->setFixedHeight(8);
    m_progressBar->setTextVisible(false);
    // The range 0 to 100 matches the percentages the source view reports through its progress
    // signal.
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    layout->addWidget(m_progressBar);
    WorkStrip = new ProgressStrip(this);
    WorkStrip->setObjectName(QStringLiteral("WorkStrip"));
    WorkStrip->setFixedHeight(6);
    layout->addWidget(WorkStrip);

    auto* body = new QHBoxLayout;
    layout->addLayout(body, 1);

    // Left: the settings pages and the commands.
    auto* side = new QVBoxLayout;
    body->addLayout(side);
    ImportImg = new QPushButton(this);
    ImportImg->setObjectName(QStringLiteral("ImportImg"));
    ImportImg->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    side->addWidget(ImportImg);

    PC = new QTabWidget(this);
    PC->setObjectName(QStringLiteral("PC"));
    TabJPG = new EncoderPage(EncoderPage::Format::Jpeg, this);
    TabPNG = new EncoderPage(EncoderPage::Format::Png, this);
    // The pages' controls under the names that tests and the settings reach them by.
    TBQ = TabJPG->quality;
    VQuality = TabJPG->qualityField;
    CBDCT = TabJPG->dct;
    CBPhotoM = TabJPG->photometric;
    CBSub = TabJPG->sampling;
    SmoothV = TabJPG->smoothing;
    Huffman = TabJPG->huffman;
    Progressive = TabJPG->progressive;
    ColorBackground = TabJPG->background;
    m_jpegCropBox = TabJPG->crop;
    m_jpegResizeBox = TabJPG->resize;
    m_jpegWidthDown = TabJPG->widthDown;
    m_jpegWidth = TabJPG->width;
    m_jpegWidthUp = TabJPG->widthUp;
    m_jpegHeight = TabJPG->height;
    CBColor = TabPNG->colours;
    CBFilter = TabPNG->filter;
    CompressV = TabPNG->compression;
    m_pngBackgroundColour = TabPNG->background;
    CHKColor = TabPNG->colorizeAlpha;
    CHKCrop = TabPNG->crop;
    CHKResize = TabPNG->resize;
    m_pngWidthDown = TabPNG->widthDown;
    m_pngWidth = TabPNG->width;
    m_pngWidthUp = TabPNG->widthUp;
    m_pngHeight = TabPNG->height;
    PC->addTab(TabJPG, QStringLiteral("JPG"));
    PC->addTab(TabPNG, QStringLiteral("PNG"));
    PC->setFixedWidth(300);
    side->addWidget(PC);

    RUN = new QPushButton(this);
    RUN->setObjectName(QStringLiteral("RUN"));
    RUN->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    FitFree = new QPushButton(this);
    FitFree->setObjectName(QStringLiteral("FitFree"));
    SaveImg = new QPushButton(this);
    SaveImg->setObjectName(QStringLiteral("SaveImg"));
    SaveImg->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    SendVI = new QPushButton(this);
    SendVI->setObjectName(QStringLiteral("SendVI"));
    SendHI = new QPushButton(this);
    SendHI->setObjectName(QStringLiteral("SendHI"));
    for (QPushButton* b : {RUN, FitFree, SaveImg, SendVI, SendHI})
        side->addWidget(b);
    side->addStretch();
    auto* tools = new QHBoxLayout;
    m_restoreButton = toolButton(this, "RzToolButton1", QStyle::SP_BrowserReload);
    m_helpButton = toolButton(this, "RzToolButton3", QStyle::SP_DialogHelpButton);
    m_closeButton = toolButton(this, "RzToolButton2", QStyle::SP_DialogCloseButton);
    tools->addWidget(m_restoreButton);
    tools->addStretch();
    tools->addWidget(m_helpButton);
    tools->addWidget(m_closeButton);
    side->addLayout(tools);

    // Right: the two views, their labels and the result view's buttons.
    auto* views = new QGridLayout;
    body->addLayout(views, 1);
    m_originalCaption = new QLabel(this);
    m_originalCaption->setObjectName(QStringLiteral("Label2"));
    m_resultCaption = new QLabel(this);
    m_resultCaption->setObjectName(QStringLiteral("Label1"));
    OriginalView = new imaging::ImageView(this);
    OriginalView->setObjectName(QStringLiteral("Original"));
    ResultView = new imaging::ImageView(this);
    ResultView->setObjectName(QStringLiteral("Result"));
    for (imaging::ImageView* v : {OriginalView, ResultView}) {
        v->setMinimumSize(240, 240);
        v->setUndoLimit(0);
        // Needed for customContextMenuRequested to fire; that signal is connected below to pop up
        // the zoom menu at the click.
        v->setContextMenuPolicy(Qt::CustomContextMenu);
    }
    m_originalSize = new QLabel(this);
    m_originalSize->setObjectName(QStringLiteral("Label6"));
    m_originalName = new QLabel(this);
    m_originalName->setObjectName(QStringLiteral("Label17"));
    m_resultSize = new QLabel(this);
    m_resultSize->setObjectName(QStringLiteral("Label7"));
    m_processingTime = new QLabel(this);
    m_processingTime->setObjectName(QStringLiteral("Label18"));

    auto* viewTools = new QHBoxLayout;
    m_fitWidthButton = toolButton(this, "AdjustW2", QStyle::SP_ArrowRight);
    m_fitHeightButton = toolButton(this, "AdjustH2", QStyle::SP_ArrowDown);
    // No standard icon for this one, so it gets the text "1:1" instead.
    m_fullSizeButton = toolButton(this, "FullSize2", QStyle::SP_CustomBase);
    m_fullSizeButton->setText(QStringLiteral("1:1"));
    m_centreButton = toolButton(this, "Center2", QStyle::SP_DialogResetButton);
    m_fullScreenButton = toolButton(this, "FullScreen2", QStyle::SP_TitleBarMaxButton);
    CHKOriginal = new QCheckBox(this);
    CHKOriginal->setObjectName(QStringLiteral("CHKOriginal"));
    for (QToolButton* b : {m_fitWidthButton, m_fitHeightButton, m_fullSizeButton, m_centreButton, m_fullScreenButton})
        viewTools->addWidget(b);
    viewTools->addWidget(CHKOriginal);
    viewTools->addStretch();

    views->addWidget(m_originalCaption, 0, 0);
    views->addWidget(m_resultCaption, 0, 1);
    views->addWidget(OriginalView, 1, 0);
    views->addWidget(ResultView, 1, 1);
    views->addWidget(m_originalName, 2, 0);
    views->addWidget(m_resultSize, 2, 1);
    views->addWidget(m_originalSize, 3, 0);
    views->addWidget(m_processingTime, 3, 1);
    views->addLayout(viewTools, 4, 1);
    views->setRowStretch(1, 1);
    views->setColumnStretch(0, 1);
    views->setColumnStretch(1, 1);

    m_zoomMenu = new QMenu(this);
    m_zoomMenu->setObjectName(QStringLiteral("PopupMenu1"));
    m_zoomFilterAction = m_zoomMenu->addAction(QString());
    m_zoomFilterAction->setObjectName(QStringLiteral("Z1"));
    m_zoomFilterAction->setCheckable(true);
    m_zoomFilterAction->setChecked(true);
    // The two actions are also added to the window below, because a shortcut only fires for an
    // action that belongs to a visible widget, not just to a closed menu.
    m_zoomFilterAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    m_delayZoomFilterAction = m_zoomMenu->addAction(QString());
    m_delayZoomFilterAction->setObjectName(QStringLiteral("Delayzoomfiltering1"));
    m_delayZoomFilterAction->setCheckable(true);
    m_delayZoomFilterAction->setChecked(true);
    m_delayZoomFilterAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    addAction(m_zoomFilterAction);
    addAction(m_delayZoomFilterAction);

    connect(ImportImg, &QPushButton::clicked, this, &ImageProcessingWindow::openImageDialog);
    connect(RUN, &QPushButton::clicked, this, &ImageProcessingWindow::apply);
    connect(FitFree, &QPushButton::clicked, this, &ImageProcessingWindow::fitToFreeSpace);
    connect(SaveImg, &QPushButton::clicked, this, &ImageProcessingWindow::saveResultAs);
    connect(SendVI, &QPushButton::clicked, this, &ImageProcessingWindow::sendToVisible);
    connect(SendHI, &QPushButton::clicked, this, &ImageProcessingWindow::sendToHide);
    connect(m_restoreButton, &QToolButton::clicked, this, &ImageProcessingWindow::restoreOriginalSettings);
    connect(m_closeButton, &QToolButton::clicked, this, &QDialog::reject);
    connect(m_helpButton, &QToolButton::clicked, this, &ImageProcessingWindow::help);
    // Each view command acts on the result view and, when CHKOriginal is checked, on the source
    // view too (see viewCommand).
    connect(m_fitWidthButton, &QToolButton::clicked, this, [this] { viewCommand(&imaging::ImageView::fitToWidth); });
    connect(m_fitHeightButton, &QToolButton::clicked, this, [this] { viewCommand(&imaging::ImageView::fitToHeight); });
    connect(m_fullSizeButton, &QToolButton::clicked, this, [this] { viewCommand(&imaging::ImageView::fullSize); });
    connect(m_centreButton, &QToolButton::clicked, this, [this] { viewCommand(&imaging::ImageView::centre); });
    connect(m_fullScreenButton, &QToolButton::clicked, this, [this] { m_document.showInFullScreen(*ResultView); });
    // Called both when the source view moves or zooms and when the box is toggled, so checking it
    // aligns the result view at once.
    connect(OriginalView, &imaging::ImageView::viewChanged, this, &ImageProcessingWindow::followOriginal);
    connect(CHKOriginal, &QCheckBox::toggled, this, &ImageProcessingWindow::followOriginal);
    // The bar follows the loading of the source view and goes back to 0 when it is done.
    connect(OriginalView, &imaging::ImageView::progress, m_progressBar,
            [this](int percent) { m_progressBar->setValue(percent >= 100 ? 0 : percent); });
    // Either item re-applies both filter settings to both views.
    connect(m_zoomFilterAction, &QAction::toggled, this, &ImageProcessingWindow::applyZoomFilters);
    connect(m_delayZoomFilterAction, &QAction::toggled, this, &ImageProcessingWindow::applyZoomFilters);
    for (imaging::ImageView* v : {OriginalView, ResultView})
        connect(v, &QWidget::customContextMenuRequested, this,
                [this, v](const QPoint& at) { m_zoomMenu->popup(v->mapToGlobal(at)); });
    connect(PC, &QTabWidget::currentChanged, this, &ImageProcessingWindow::updateCommands);
    // workDone runs on the interface thread once the watched work finishes, cancelled or not.
    connect(&m_watcher, &QFutureWatcher<Work>::finished, this, &ImageProcessingWindow::workDone);

    // help() opens its pages only through this function member; by default it opens the maker's
    // page using the loaded constants.
    m_openPage = [this](const QString& page) { return openMakerPage(m_constants, page); };

    // The storage is built before the filters and texts are applied and before the reset; the
    // target controls stay off until openImage loads a picture.
    buildStorage();
    applyZoomFilters();
    applyTexts();
    // The pop-up items and the other texts follow the language at once, not only at the next showing.
    LanguageSwitch::instance().addWindow(this, [this](int) { applyTexts(); });
    resetWindow();
    setTargetControlsEnabled(false);
}

ImageProcessingWindow::~ImageProcessingWindow()
{
    // Stored items read this window's members (the quality fields).
    if (m_storage)
        m_storage->saveAndStopWatching();
    // Asks any running work to stop, then blocks until it ends, so the destructor does not return
    // while the watched work still runs.
    if (m_cancel)
        m_cancel->store(true);
    m_watcher.waitForFinished();
}

void ImageProcessingWindow::buildStorage()
{
    // Shared with the PNG container window: the colour last stored by either is the one both start with.
    m_storage = new FormStorage(this, QStringLiteral("ConvAndOpt"));
    // The combo boxes are kept by their selected index.
    for (QObject* c : std::initializer_list<QObject*>{CBColor, CBDCT, CBFilter, CBPhotoM, CBSub})
        m_storage->addItem(c, QStringLiteral("ItemIndex"));
    m_storage->addItem(TBQ, QStringLiteral("Position"));
    // Kept as text; the loader takes only an integer from 0 to 100, so "abc" or "150" leaves the
    // field as it is.
    m_storage->addValue(
        QStringLiteral("VQuality.Text"), [this] { return QString::number(VQuality->value()); },
        [this](const QString& v) {
            bool ok = false;
            const int q = v.toInt(&ok);
            if (ok && q >= 0 && q <= 100)
                VQuality->setValue(q);
        });
    m_storage->addItem(SmoothV, QStringLiteral("Value"));
    m_storage->addItem(CompressV, QStringLiteral("Value"));
    m_storage->addItem(Huffman, QStringLiteral("Checked"));
    m_storage->addItem(Progressive, QStringLiteral("Checked"));
    m_storage->addItem(PC, QStringLiteral("TabIndex"));
    m_storage->addItem(m_zoomFilterAction, QStringLiteral("Checked"));
    m_storage->addItem(m_delayZoomFilterAction, QStringLiteral("Checked"));
    m_storage->addItems(ColorBackground, {QStringLiteral("ColorValue"), QStringLiteral("CustomColors")});
    m_storage->addItems(m_pngBackgroundColour, {QStringLiteral("ColorValue"), QStringLiteral("CustomColors")});
    m_storage->addItem(CHKOriginal, QStringLiteral("Checked"));
    // Where the open and save dialogs start, from one run to the next.
    m_storage->addValue(
        QStringLiteral("LastFolder"), [this] { return m_lastFolder; }, [this](const QString& v) { m_lastFolder = v; });
    // One value per view under its object name, e.g. "Original.ZoomFilter" and
    // "Result.ZoomFilter"; a stored number outside None..Best is ignored.
    for (imaging::ImageView* view : {OriginalView, ResultView}) {
        m_storage->addValue(
            view->objectName() + QStringLiteral(".ZoomFilter"),
            [view] { return QString::number(int(view->zoomFilter())); },
            [view](const QString& v) {
                bool ok = false;
                const int n = v.toInt(&ok);
                if (ok && n >= int(imaging::ZoomFilter::None) && n <= int(imaging::ZoomFilter::Best))
                    view->setZoomFilter(imaging::ZoomFilter(n));
            });
    }
    for (QCheckBox* c : {CHKCrop, m_jpegCropBox, CHKResize, m_jpegResizeBox})
        m_storage->addItem(c, QStringLiteral("Checked"));
}

QString ImageProcessingWindow::text(int id) const
{
    // Every text comes from the document in its current language.
    return m_document.languageText(id);
}

void ImageProcessingWindow::applyTexts()
{
    setWindowTitle(text(processingtext::ImageProcessing));
    RUN->setText(text(processingtext::Apply));
    // The same button serves as Cancel while cancellable work runs (m_cancel set), so its caption
    // depends on that state.
    FitFree->setText(m_cancel ? text(processingtext::Cancel) : text(processingtext::FitToFreeSpace));
    ImportImg->setText(text(processingtext::OpenImage));
    SendVI->setText(text(processingtext::SendToTheVisibleImage));
    SendHI->setText(text(processingtext::SendToImageToHide));
    SaveImg->setText(text(processingtext::SaveAs));
    for (EncoderPage* page : {TabJPG, TabPNG})
        page->applyTexts(m_document.languageIndex());
    CHKOriginal->setText(text(processingtext::ReproduceTheCoordinates));
    m_restoreButton->setToolTip(text(processingtext::RestoreOriginalSettings));
    m_closeButton->setToolTip(text(processingtext::Close));
    m_helpButton->setToolTip(text(processingtext::ViewHelpPage));
    m_zoomFilterAction->setText(text(processingtext::ZoomFilter));
    m_delayZoomFilterAction->setText(text(processingtext::DelayZoomFiltering));
    m_fitWidthButton->setToolTip(text(processingtext::AdjustToWidth));
    m_fitHeightButton->setToolTip(text(processingtext::AdjustToHeight));
    m_fullSizeButton->setToolTip(text(processingtext::FullSize));
    m_centreButton->setToolTip(text(processingtext::CenterView));
    m_fullScreenButton->setToolTip(text(processingtext::ShowFullScreen));
    m_originalCaption->setText(text(processingtext::OriginalImage));
    m_resultCaption->setText(text(processingtext::ResultCaption));
}

void ImageProcessingWindow::showEvent(QShowEvent* event)
{
    // The storage restores on the first showing, before this runs.
    QDialog::showEvent(event);
    // Backgrounds are applied on every showing so a change made while the window was closed shows
    // up.
    applyViewBackgrounds();
    // When no index was restored, the first DCT choice is selected.
    if (CBDCT->currentIndex() < 0)
        CBDCT->setCurrentIndex(0); // "Fast"
    takeConfiguredZoom();
    applyTexts();
    // The target size controls work only once a source picture is loaded.
    setTargetControlsEnabled(m_source != nullptr);
    updateCommands();
    preloadImageToHide();
}

void ImageProcessingWindow::preloadImageToHide()
{
    // The picture most often re-encoded is the one that does not fit yet: the main window's image to
    // hide. A file since removed leaves the window empty without a word; the user did not ask for it.
    if (m_source || isBusy())
        return;
    const QString hidden = m_document.hiddenImagePath();
    if (!hidden.isEmpty() && QFileInfo(hidden).isFile())
        openImage(hidden);
}

QString ImageProcessingWindow::dialogFolder() const
{
    // The open and save dialogs start from a folder derived from the last one used.
    return pictureDialogFolder(m_lastFolder);
}

void ImageProcessingWindow::done(int result)
{
    // Waiting after the cancel keeps the reset below from clearing the views and source while the
    // work still uses them.
    cancelWork();
    waitForWork();
    // Closing resets the window; the settings stay (the storage writes them when the window hides).
    resetWindow();
    m_source.reset();
    m_sourcePath.clear();
    setTargetControlsEnabled(false);
    QDialog::done(result);
}

void ImageProcessingWindow::applyZoomFilters()
{
    for (imaging::ImageView* v : {OriginalView, ResultView}) {
        // With the zoom item checked the views use m_smoothing (the configured filter, or Best);
        // unchecked, they use no filter.
        v->setZoomFilter(m_zoomFilterAction->isChecked() ? m_smoothing : imaging::ZoomFilter::None);
        v->setDelayedZoomFilter(m_delayZoomFilterAction->isChecked());
    }
}

void ImageProcessingWindow::takeConfiguredZoom()
{
    if (!m_viewZoom) {
        applyZoomFilters();
        return;
    }
    // Each showing starts from the configuration's choice, which the pop-up items must not overwrite:
    // they change the views for this showing only, and their check marks say what the views do.
    for (imaging::ImageView* v : {OriginalView, ResultView})
        m_viewZoom(*v);
    // m_smoothing keeps what checking the zoom item gives: the configured filter, or Best when the
    // configuration chose None, so turning the item on still smooths.
    const imaging::ZoomFilter configured = ResultView->zoomFilter();
    m_smoothing = configured == imaging::ZoomFilter::None ? imaging::ZoomFilter::Best : configured;
    // Without the blockers, setChecked would emit toggled and applyZoomFilters would replace the
    // configured filters on both views.
    const QSignalBlocker zoom(m_zoomFilterAction);
    const QSignalBlocker delay(m_delayZoomFilterAction);
    m_zoomFilterAction->setChecked(configured != imaging::ZoomFilter::None);
    m_delayZoomFilterAction->setChecked(ResultView->delayedZoomFilter());
}

void ImageProcessingWindow::applyViewBackgrounds()
{
    for (imaging::ImageView* v : {OriginalView, ResultView}) {
        // A caller-set background function overrides the document's colour.
        if (m_viewBackground)
            m_viewBackground(*v);
        else
            v->setBackgroundColour(m_document.viewBackgroundColour());
    }
}

void ImageProcessingWindow::setTargetControlsEnabled(bool enabled)
{
    for (EncoderPage* page : {TabJPG, TabPNG})
        page->setTargetEnabled(enabled);
}

void ImageProcessingWindow::setResultCommandsEnabled(bool enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*>{SaveImg, SendVI, SendHI})
        w->setEnabled(enabled);
}

void ImageProcessingWindow::setViewCommandsEnabled(bool enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*>{m_fitWidthButton, m_fitHeightButton, m_fullSizeButton,
                                                      m_centreButton, m_fullScreenButton})
        w->setEnabled(enabled);
}

void ImageProcessingWindow::setInputsEnabled(bool enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*>{PC, ImportImg, m_restoreButton, CHKOriginal})
        w->setEnabled(enabled);
    // Disabling also turns off Apply and the result and view commands; enabling leaves those to
    // updateCommands, which knows whether a source and a result exist.
    if (!enabled) {
        RUN->setEnabled(false);
        setResultCommandsEnabled(false);
        setViewCommandsEnabled(false);
    }
}

void ImageProcessingWindow::updateCommands()
{
    // While busy only FitFree changes: it is enabled only when the work can be cancelled, when it
    // reads Cancel.
    if (isBusy()) {
        FitFree->setEnabled(m_cancel != nullptr);
        return;
    }
    // Apply needs a source wider than kMinPngWidth; Fit to free space needs a visible picture at
    // least 2 pixels wide.
    RUN->setEnabled(m_source && m_source->width() > imaging::kMinPngWidth);
    FitFree->setEnabled(m_source && m_document.visiblePicture().width() >= 2);
    setResultCommandsEnabled(!m_resultPath.isEmpty());
    setViewCommandsEnabled(m_source != nullptr);
}

void ImageProcessingWindow::resetWindow()
{
    // Only views, the result path and labels are cleared; the settings controls and the source
    // picture are not touched here.
    OriginalView->clear();
    ResultView->clear();
    m_resultPath.clear();
    for (QLabel* l : {m_originalSize, m_resultSize, m_originalName, m_processingTime})
        l->clear();
    RUN->setEnabled(false);
    FitFree->setEnabled(false);
    setResultCommandsEnabled(false);
    setViewCommandsEnabled(false);
}

bool ImageProcessingWindow::openImage(const QString& path)
{
    // Returns false while busy without changing anything; otherwise the old picture is dropped
    // first, so a failed read leaves the window empty.
    if (isBusy())
        return false;
    resetWindow();
    m_source.reset();
    m_sourcePath.clear();
    setTargetControlsEnabled(false);
    // The busy cursor lives only inside this lambda, so it is gone before any error dialog
    // appears.
    orvelle::Result<Picture> picture = [&] {
        BusyCursor busy;
        return imaging::readPictureFile(path);
    }();
    // The bar may have stopped part-way while reading, so it is reset.
    m_progressBar->setValue(0);
    if (!picture) {
        dialogs().error(this, windowTitle(), picture.error());
        return false;
    }
    m_source = std::make_shared<const Picture>(std::move(*picture));
    m_sourcePath = path;
    // The file size is shown for both views because the result starts as a copy of the source.
    m_sourceBytes = QFileInfo(path).size();
    OriginalView->setPicture(*m_source);
    OriginalView->fit();
    m_originalName->setText(QFileInfo(path).fileName() + QStringLiteral("      ") + QString::number(m_source->width()) +
                            QStringLiteral(" X ") + QString::number(m_source->height()));
    m_originalSize->setText(kilobytesText(m_sourceBytes, m_document.languageIndex()));
    setTargetControlsEnabled(true);
    for (EncoderPage* page : {TabJPG, TabPNG})
        page->setSourceSize(QSize(m_source->width(), m_source->height()));
    // The result view starts with the source picture, so both sides show the same image until
    // Apply runs.
    ResultView->setPictureFrom(*OriginalView);
    ResultView->fit();
    m_resultSize->setText(kilobytesText(m_sourceBytes, m_document.languageIndex()));
    updateCommands();
    return true;
}

void ImageProcessingWindow::openImageDialog()
{
    FileDialogOptions options;
    options.title = text(processingtext::OpenImage);
    options.directory = dialogFolder();
    options.filters = imaging::openFileFilters();
    options.imagePreview = true;
    const QString path = dialogs().openFile(this, options);
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    // The folder is remembered even if the picture then fails to open.
    m_lastFolder = QFileInfo(path).absolutePath();
    openImage(path);
}

bool ImageProcessingWindow::onJpegPage() const
{
    return PC->currentWidget() == TabJPG;
}

EncoderPage& ImageProcessingWindow::currentPage() const
{
    return onJpegPage() ? *TabJPG : *TabPNG;
}

imaging::JpegPage ImageProcessingWindow::jpegPage() const
{
    return TabJPG->jpegSettings();
}

imaging::PngPage ImageProcessingWindow::pngPage() const
{
    return TabPNG->pngSettings();
}

QString ImageProcessingWindow::resultFileFor(bool jpeg) const
{
    // The temporary result takes the source's full file name plus a suffix, e.g. "photo.png" gives
    // "photo.png-opt.jpg" on the JPEG page.
    return QDir(m_installation.tempDir())
        .filePath(QFileInfo(m_sourcePath).fileName() +
                  (jpeg ? QStringLiteral("-opt.jpg") : QStringLiteral("-opt.png")));
}

void ImageProcessingWindow::saveResultAs()
{
    if (m_resultPath.isEmpty() || isBusy())
        return;
    FileDialogOptions options;
    options.title = text(processingtext::SaveOptimizedImage);
    if (onJpegPage()) {
        options.filters = {QStringLiteral("JPEG Image(*.jpg)")};
        options.defaultSuffix = QStringLiteral("jpg");
    } else {
        options.filters = {QStringLiteral("Portable Network Graphics (*.png)")};
        options.defaultSuffix = QStringLiteral("png");
    }
    options.directory = dialogFolder();
    const QString path = dialogs().saveFile(this, options);
    if (path.isEmpty())
        return;
    m_lastFolder = QFileInfo(path).absolutePath();
    BusyCursor busy;
    // The result as shown, encoded again in the page's format with that page's settings as the last
    // Apply took them: later changes do not count.
    const orvelle::Result<QByteArray> bytes =
        onJpegPage() ? imaging::encodeJpegOnly(ResultView->picture(), m_lastJpegPage.encoder)
                     : imaging::encodePngOnly(ResultView->picture(), m_lastPngPage);
    // An encoding failure carries its status into the same error path as a write failure.
    const Status written = bytes ? imaging::writeFile(path, *bytes) : bytes.status();
    if (!written)
        dialogs().error(this, windowTitle(), written.error());
    else
        m_document.showSavedFile(path, bytes->size());
}

void ImageProcessingWindow::sendToVisible()
{
    if (m_resultPath.isEmpty() || isBusy())
        return;
    m_document.importProcessedVisible(m_resultPath);
}

void ImageProcessingWindow::sendToHide()
{
    if (m_resultPath.isEmpty() || isBusy())
        return;
    // The image to hide needs a visible picture at least 200 pixels wide; otherwise the user is
    // told to load it first and nothing is copied.
    if (m_document.visiblePicture().width() < 200) {
        dialogs().information(this, windowTitle(), text(processingtext::LoadVisibleFirst));
        return;
    }
    // The result is copied to a second file, e.g. "photo.png-opt.png-hide", which becomes the
    // result path and is handed to the document before the window closes.
    const QString copy = m_resultPath + QStringLiteral("-hide");
    const orvelle::Result<QByteArray> bytes = imaging::readPictureBytes(m_resultPath);
    const Status written = bytes ? imaging::writeFile(copy, *bytes) : bytes.status();
    if (!written) {
        dialogs().error(this, windowTitle(), written.error());
        return;
    }
    m_resultPath = copy;
    m_document.importProcessedImageToHide(copy);
    accept();
}

void ImageProcessingWindow::restoreOriginalSettings()
{
    // The question names the current page's format, and only that page's settings are restored.
    const QString question =
        onJpegPage() ? text(processingtext::RestoreJpgQuestion) : text(processingtext::RestorePngQuestion);
    if (dialogs().question(this, windowTitle(), question))
        currentPage().restoreOriginalSettings();
}

// Takes any parameterless view command, so one method serves fit to width, fit to height, full
// size and centre.
void ImageProcessingWindow::viewCommand(void (imaging::ImageView::*fit)())
{
    (ResultView->*fit)();
    if (CHKOriginal->isChecked())
        (OriginalView->*fit)();
}

void ImageProcessingWindow::followOriginal()
{
    // Nothing to follow when the box is off or the result view holds no picture (width below 2).
    if (!CHKOriginal->isChecked() || ResultView->imageWidth() < 2)
        return;
    ResultView->setZoom(OriginalView->zoom());
    ResultView->setScrollPosition(OriginalView->scrollPosition());
}

void ImageProcessingWindow::help()
{
    // Language index 1 selects the French help page; any other index gets the English one.
    const QString page = m_document.languageIndex() == 1 ? QStringLiteral("/fr/aide-3-1") : QStringLiteral("/help-3-1");
    // A page that cannot be opened is reported with the status's error text.
    if (const Status opened = m_openPage(page); !opened)
        dialogs().error(this, windowTitle(), opened.error());
}

} // namespace orvelle
