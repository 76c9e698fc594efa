#include "composer/imageprocessingwindow.h"

#include "common/busycursor.h"
#include "common/colourbutton.h"
#include "common/dialogs.h"
#include "common/formstorage.h"
#include "common/language.h"
#include "common/progress.h"
#include "common/webpages.h"
#include "composer/composerdocument.h"
#include "core/ansi.h"
#include "core/carrier.h"
#include "core/contacts.h"
#include "imaging/codecs.h"
#include "imaging/formats/formats.h"
#include "imaging/widgets/imageview.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace orvelle {

namespace {

constexpr int DefaultQuality = 85;
constexpr int DefaultSmoothing = 20;
constexpr int DefaultCompression = 5;
constexpr int RestoredCompression = 7;
enum DctIndex { DctFast = 0, DctSlow = 1, DctFloat = 2 };
enum PhotometricIndex { PhotoRgb = 0, PhotoGrey = 1, PhotoYCbCr = 2, PhotoCmyk = 3, PhotoYcck = 4 };
enum SamplingIndex { Sub411 = 0, Sub422 = 1, Sub444 = 2 };
enum ColourIndex { ColourBw = 0, Colour256 = 1, Colour16M = 2 };
enum FilterIndex { FilterNone = 0, FilterSub = 1, FilterPaeth = 2 };

QString kilobytes(qint64 bytes)
{
    return QString::number(bytes / 1024) + QStringLiteral(" KB");
}

QString seconds(qint64 milliseconds)
{
    return QString::number(double(milliseconds) / 1000.0, 'f', 3).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

QStringList openFilters()
{
    const QStringList entries = {
        QStringLiteral("JPEG Image (*.jpg *.jpeg *.jpe *.jif)"),
        QStringLiteral("GIF Image (*.gif)"),
        QStringLiteral("PaintBrush (*.pcx)"),
        QStringLiteral("Windows Bitmap (*.bmp *.dib *.rle)"),
        QStringLiteral("Portable Network Graphics (*.png)"),
        QStringLiteral("Targa Image (*.tga *.targa *.vda *.icb *.vst *.pix)"),
        QStringLiteral("Wireless Bitmap (*.wbmp)"),
        QStringLiteral("JPEG2000 (*.jp2 *.j2k *.jpc *.j2c)"),
        QStringLiteral("Camera Raw Image (*.cr2 *.crw *.dng *.nef *.raw *.orf *.nrw *.arw *.rw2 *.pef *.raf)"),
        QStringLiteral("Photoshop PSD (*.psd *.psb)"),
        QStringLiteral("Microsoft HD Photo (*.wdp *.hdp *.jxr)"),
        QStringLiteral("TIFF Image (*.tif *.tiff)"),
        QStringLiteral("WebP Image (*.webp)"),
    };
    return withAllSupportedFormats(entries);
}

QToolButton* toolButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    if (icon != QStyle::SP_CustomBase)
        b->setIcon(parent->style()->standardIcon(icon));
    b->setAutoRaise(true);
    return b;
}

QSpinBox* sizeField(QWidget* parent, const char* name)
{
    auto* s = new QSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(1, ImageProcessingWindow::MaximumTarget);
    s->setButtonSymbols(QAbstractSpinBox::NoButtons);
    s->setValue(ImageProcessingWindow::MinimumTarget);
    s->setKeyboardTracking(false);
    return s;
}

QComboBox* choiceField(QWidget* parent, const char* name, const QStringList& items, int index)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    c->addItems(items);
    c->setCurrentIndex(index);
    return c;
}

} // namespace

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
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setFixedHeight(8);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    layout->addWidget(ProgressBar1);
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
    TabJPG = buildJpegPage();
    TabPNG = buildPngPage();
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
    RzToolButton1 = toolButton(this, "RzToolButton1", QStyle::SP_BrowserReload);
    RzToolButton3 = toolButton(this, "RzToolButton3", QStyle::SP_DialogHelpButton);
    RzToolButton2 = toolButton(this, "RzToolButton2", QStyle::SP_DialogCloseButton);
    tools->addWidget(RzToolButton1);
    tools->addStretch();
    tools->addWidget(RzToolButton3);
    tools->addWidget(RzToolButton2);
    side->addLayout(tools);

    // Right: the two views, their labels and the result view's buttons.
    auto* views = new QGridLayout;
    body->addLayout(views, 1);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    OriginalView = new imaging::ImageView(this);
    OriginalView->setObjectName(QStringLiteral("Original"));
    ResultView = new imaging::ImageView(this);
    ResultView->setObjectName(QStringLiteral("Result"));
    for (imaging::ImageView* v : {OriginalView, ResultView}) {
        v->setMinimumSize(240, 240);
        v->setUndoLimit(0);
        v->setContextMenuPolicy(Qt::CustomContextMenu);
    }
    Label6 = new QLabel(this);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label17 = new QLabel(this);
    Label17->setObjectName(QStringLiteral("Label17"));
    Label7 = new QLabel(this);
    Label7->setObjectName(QStringLiteral("Label7"));
    Label18 = new QLabel(this);
    Label18->setObjectName(QStringLiteral("Label18"));

    auto* viewTools = new QHBoxLayout;
    AdjustW2 = toolButton(this, "AdjustW2", QStyle::SP_ArrowRight);
    AdjustH2 = toolButton(this, "AdjustH2", QStyle::SP_ArrowDown);
    FullSize2 = toolButton(this, "FullSize2", QStyle::SP_CustomBase);
    FullSize2->setText(QStringLiteral("1:1"));
    Center2 = toolButton(this, "Center2", QStyle::SP_DialogResetButton);
    FullScreen2 = toolButton(this, "FullScreen2", QStyle::SP_TitleBarMaxButton);
    CHKOriginal = new QCheckBox(this);
    CHKOriginal->setObjectName(QStringLiteral("CHKOriginal"));
    for (QToolButton* b : {AdjustW2, AdjustH2, FullSize2, Center2, FullScreen2})
        viewTools->addWidget(b);
    viewTools->addWidget(CHKOriginal);
    viewTools->addStretch();

    views->addWidget(Label2, 0, 0);
    views->addWidget(Label1, 0, 1);
    views->addWidget(OriginalView, 1, 0);
    views->addWidget(ResultView, 1, 1);
    views->addWidget(Label17, 2, 0);
    views->addWidget(Label7, 2, 1);
    views->addWidget(Label6, 3, 0);
    views->addWidget(Label18, 3, 1);
    views->addLayout(viewTools, 4, 1);
    views->setRowStretch(1, 1);
    views->setColumnStretch(0, 1);
    views->setColumnStretch(1, 1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Z1 = PopupMenu1->addAction(QString());
    Z1->setObjectName(QStringLiteral("Z1"));
    Z1->setCheckable(true);
    Z1->setChecked(true);
    Z1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    Delayzoomfiltering1 = PopupMenu1->addAction(QString());
    Delayzoomfiltering1->setObjectName(QStringLiteral("Delayzoomfiltering1"));
    Delayzoomfiltering1->setCheckable(true);
    Delayzoomfiltering1->setChecked(true);
    Delayzoomfiltering1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    addAction(Z1);
    addAction(Delayzoomfiltering1);

    connect(ImportImg, &QPushButton::clicked, this, &ImageProcessingWindow::openImageDialog);
    connect(RUN, &QPushButton::clicked, this, &ImageProcessingWindow::apply);
    connect(FitFree, &QPushButton::clicked, this, &ImageProcessingWindow::fitToFreeSpace);
    connect(SaveImg, &QPushButton::clicked, this, &ImageProcessingWindow::saveResultAs);
    connect(SendVI, &QPushButton::clicked, this, &ImageProcessingWindow::sendToVisible);
    connect(SendHI, &QPushButton::clicked, this, &ImageProcessingWindow::sendToHide);
    connect(RzToolButton1, &QToolButton::clicked, this, &ImageProcessingWindow::restoreOriginalSettings);
    connect(RzToolButton2, &QToolButton::clicked, this, &QDialog::reject);
    connect(RzToolButton3, &QToolButton::clicked, this, &ImageProcessingWindow::help);
    connect(AdjustW2, &QToolButton::clicked, this, [this] { viewCommand(&imaging::ImageView::fitToWidth); });
    connect(AdjustH2, &QToolButton::clicked, this, [this] { viewCommand(&imaging::ImageView::fitToHeight); });
    connect(FullSize2, &QToolButton::clicked, this, [this] { viewCommand(&imaging::ImageView::fullSize); });
    connect(Center2, &QToolButton::clicked, this, [this] { viewCommand(&imaging::ImageView::centre); });
    connect(FullScreen2, &QToolButton::clicked, this, [this] { m_document.showInFullScreen(*ResultView); });
    connect(OriginalView, &imaging::ImageView::viewChanged, this, &ImageProcessingWindow::followOriginal);
    connect(CHKOriginal, &QCheckBox::toggled, this, &ImageProcessingWindow::followOriginal);
    // The bar follows the loading of the source view and goes back to 0 when it is done.
    connect(OriginalView, &imaging::ImageView::progress, ProgressBar1,
            [this](int percent) { ProgressBar1->setValue(percent >= 100 ? 0 : percent); });
    connect(Z1, &QAction::toggled, this, &ImageProcessingWindow::applyZoomFilters);
    connect(Delayzoomfiltering1, &QAction::toggled, this, &ImageProcessingWindow::applyZoomFilters);
    for (imaging::ImageView* v : {OriginalView, ResultView})
        connect(v, &QWidget::customContextMenuRequested, this,
                [this, v](const QPoint& at) { PopupMenu1->popup(v->mapToGlobal(at)); });
    connect(PC, &QTabWidget::currentChanged, this, &ImageProcessingWindow::updateCommands);
    connect(&m_watcher, &QFutureWatcher<Work>::finished, this, &ImageProcessingWindow::workDone);

    m_openPage = [this](const QString& page) { return openMakerPage(m_constants, page); };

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
    if (m_cancel)
        m_cancel->store(true);
    m_watcher.waitForFinished();
}

QWidget* ImageProcessingWindow::buildJpegPage()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("TabJPG"));
    auto* form = new QGridLayout(page);
    int row = 0;

    auto* qualityLabel = new QLabel(page);
    qualityLabel->setObjectName(QStringLiteral("LabelQuality"));
    TBQ = new QSlider(Qt::Horizontal, page);
    TBQ->setObjectName(QStringLiteral("TBQ"));
    TBQ->setRange(0, 100);
    TBQ->setValue(DefaultQuality);
    VQuality = new QSpinBox(page);
    VQuality->setObjectName(QStringLiteral("VQuality"));
    VQuality->setRange(0, 100);
    VQuality->setValue(DefaultQuality);
    connect(TBQ, &QSlider::valueChanged, VQuality, &QSpinBox::setValue);
    connect(VQuality, &QSpinBox::valueChanged, TBQ, &QSlider::setValue);
    form->addWidget(qualityLabel, row, 0);
    form->addWidget(VQuality, row++, 1);
    form->addWidget(TBQ, row++, 0, 1, 2);

    auto* dctLabel = new QLabel(QStringLiteral("DCT"), page);
    CBDCT =
        choiceField(page, "CBDCT", {QStringLiteral("Fast"), QStringLiteral("Slow"), QStringLiteral("Float")}, DctFloat);
    auto* photoLabel = new QLabel(page);
    photoLabel->setObjectName(QStringLiteral("LabelPhotometric"));
    CBPhotoM = choiceField(page, "CBPhotoM",
                           {QStringLiteral("RGB"), QStringLiteral("GrayScale"), QStringLiteral("YCbCr"),
                            QStringLiteral("CMYK"), QStringLiteral("YCbCrK")},
                           PhotoYCbCr);
    auto* subLabel = new QLabel(page);
    subLabel->setObjectName(QStringLiteral("LabelSampling"));
    CBSub =
        choiceField(page, "CBSub", {QStringLiteral("4:1:1"), QStringLiteral("4:2:2"), QStringLiteral("4:4:4")}, Sub411);
    auto* smoothLabel = new QLabel(page);
    smoothLabel->setObjectName(QStringLiteral("LabelSmoothing"));
    SmoothV = new QSpinBox(page);
    SmoothV->setObjectName(QStringLiteral("SmoothV"));
    SmoothV->setRange(0, 100);
    SmoothV->setValue(DefaultSmoothing);
    form->addWidget(dctLabel, row, 0);
    form->addWidget(CBDCT, row++, 1);
    form->addWidget(photoLabel, row, 0);
    form->addWidget(CBPhotoM, row++, 1);
    form->addWidget(subLabel, row, 0);
    form->addWidget(CBSub, row++, 1);
    form->addWidget(smoothLabel, row, 0);
    form->addWidget(SmoothV, row++, 1);

    Huffman = new QCheckBox(QStringLiteral("Huffman"), page);
    Huffman->setObjectName(QStringLiteral("Huffman"));
    Huffman->setChecked(true);
    Progressive = new QCheckBox(page);
    Progressive->setObjectName(QStringLiteral("Progressive"));
    Progressive->setChecked(true);
    form->addWidget(Huffman, row, 0);
    form->addWidget(Progressive, row++, 1);
    ColorBackground = new ColourButton(page);
    ColorBackground->setObjectName(QStringLiteral("ColorBackground"));
    form->addWidget(ColorBackground, row++, 0, 1, 2);

    CHKCrop2 = new QCheckBox(page);
    CHKCrop2->setObjectName(QStringLiteral("CHKCrop2"));
    CHKCrop2->setChecked(true);
    CHKResize2 = new QCheckBox(page);
    CHKResize2->setObjectName(QStringLiteral("CHKResize2"));
    form->addWidget(CHKCrop2, row++, 0, 1, 2);
    form->addWidget(CHKResize2, row++, 0, 1, 2);

    SizeRow size = addSizeRow(page, form, row++, CHKCrop2, CHKResize2,
                              {"WidthDown1", "cyEditInteger1", "WidthUp1", "cyEditInteger2"});
    WidthDown1 = size.down;
    cyEditInteger1 = size.width;
    WidthUp1 = size.up;
    cyEditInteger2 = size.height;
    // The JPG width changes only by its arrows.
    cyEditInteger1->setReadOnly(true);
    form->setRowStretch(row, 1);
    return page;
}

QWidget* ImageProcessingWindow::buildPngPage()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("TabPNG"));
    auto* form = new QGridLayout(page);
    int row = 0;
    CBColor =
        choiceField(page, "CBColor", {QStringLiteral("B/W"), QStringLiteral("256"), QStringLiteral("16M")}, Colour16M);
    CBFilter = choiceField(page, "CBFilter", {QStringLiteral("None"), QStringLiteral("Sub"), QStringLiteral("Paeth")},
                           FilterSub);
    CompressV = new QSpinBox(page);
    CompressV->setObjectName(QStringLiteral("CompressV"));
    CompressV->setRange(0, 9);
    CompressV->setValue(DefaultCompression);
    auto* colourLabel = new QLabel(page);
    colourLabel->setObjectName(QStringLiteral("LabelColor"));
    auto* filterLabel = new QLabel(page);
    filterLabel->setObjectName(QStringLiteral("LabelFilter"));
    auto* levelLabel = new QLabel(page);
    levelLabel->setObjectName(QStringLiteral("LabelCompression"));
    form->addWidget(colourLabel, row, 0);
    form->addWidget(CBColor, row++, 1);
    form->addWidget(filterLabel, row, 0);
    form->addWidget(CBFilter, row++, 1);
    form->addWidget(levelLabel, row, 0);
    form->addWidget(CompressV, row++, 1);

    ColorBackground2 = new ColourButton(page);
    ColorBackground2->setObjectName(QStringLiteral("ColorBackground2"));
    form->addWidget(ColorBackground2, row++, 0, 1, 2);
    CHKColor = new QCheckBox(page);
    CHKColor->setObjectName(QStringLiteral("CHKColor"));
    CHKCrop = new QCheckBox(page);
    CHKCrop->setObjectName(QStringLiteral("CHKCrop"));
    CHKCrop->setChecked(true);
    CHKResize = new QCheckBox(page);
    CHKResize->setObjectName(QStringLiteral("CHKResize"));
    form->addWidget(CHKColor, row++, 0, 1, 2);
    form->addWidget(CHKCrop, row++, 0, 1, 2);
    form->addWidget(CHKResize, row++, 0, 1, 2);

    SizeRow size = addSizeRow(page, form, row++, CHKCrop, CHKResize,
                              {"WidthDown2", "cyEditInteger3", "WidthUp2", "cyEditInteger4"});
    WidthDown2 = size.down;
    cyEditInteger3 = size.width;
    WidthUp2 = size.up;
    cyEditInteger4 = size.height;
    form->setRowStretch(row, 1);
    return page;
}

ImageProcessingWindow::SizeRow ImageProcessingWindow::addSizeRow(QWidget* page, QGridLayout* form, int row,
                                                                 QCheckBox* crop, QCheckBox* resize,
                                                                 const SizeRowNames& names)
{
    // Both pages end alike: crop and resize exclude each other, and the target size is two fields
    // kept to the picture's aspect, the width stepped by the arrows.
    SizeRow size;
    size.down = new QToolButton(page);
    size.down->setObjectName(QLatin1String(names.down));
    size.down->setArrowType(Qt::LeftArrow);
    size.width = sizeField(page, names.width);
    size.up = new QToolButton(page);
    size.up->setObjectName(QLatin1String(names.up));
    size.up->setArrowType(Qt::RightArrow);
    size.height = sizeField(page, names.height);
    auto* line = new QHBoxLayout;
    line->addWidget(size.down);
    line->addWidget(size.width);
    line->addWidget(size.up);
    line->addWidget(new QLabel(QStringLiteral("X"), page));
    line->addWidget(size.height);
    form->addLayout(line, row, 0, 1, 2);

    connect(crop, &QCheckBox::toggled, this, [this, crop, resize](bool on) {
        if (on)
            exclusive(crop, resize);
    });
    connect(resize, &QCheckBox::toggled, this, [this, crop, resize](bool on) {
        if (on)
            exclusive(resize, crop);
    });
    QSpinBox* width = size.width;
    QSpinBox* height = size.height;
    connect(width, &QSpinBox::valueChanged, this, [this, width, height] { widthChanged(width, height); });
    connect(height, &QSpinBox::valueChanged, this, [this, width, height] { heightChanged(width, height); });
    connect(size.down, &QToolButton::clicked, this, [this, width, height] { stepWidth(width, height, -1); });
    connect(size.up, &QToolButton::clicked, this, [this, width, height] { stepWidth(width, height, +1); });
    return size;
}

void ImageProcessingWindow::buildStorage()
{
    // Shared with the PNG container window: the colour last stored by either is the one both start with.
    m_storage = new FormStorage(this, QStringLiteral("ConvAndOpt"));
    for (QObject* c : std::initializer_list<QObject*>{CBColor, CBDCT, CBFilter, CBPhotoM, CBSub})
        m_storage->addItem(c, QStringLiteral("ItemIndex"));
    m_storage->addItem(TBQ, QStringLiteral("Position"));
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
    m_storage->addItem(Z1, QStringLiteral("Checked"));
    m_storage->addItem(Delayzoomfiltering1, QStringLiteral("Checked"));
    m_storage->addItems(ColorBackground, {QStringLiteral("ColorValue"), QStringLiteral("CustomColors")});
    m_storage->addItems(ColorBackground2, {QStringLiteral("ColorValue"), QStringLiteral("CustomColors")});
    m_storage->addItem(CHKOriginal, QStringLiteral("Checked"));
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
    for (QCheckBox* c : {CHKCrop, CHKCrop2, CHKResize, CHKResize2})
        m_storage->addItem(c, QStringLiteral("Checked"));
}

QString ImageProcessingWindow::text(const char16_t* en, const char16_t* fr) const
{
    return QString::fromUtf16(m_document.languageIndex() == 1 ? fr : en);
}

void ImageProcessingWindow::applyTexts()
{
    setWindowTitle(text(u"Image processing", u"Traitement d'image"));
    RUN->setText(text(u"Apply", u"Calculer"));
    FitFree->setText(m_cancel ? text(u"Cancel", u"Annuler") : text(u"Fit to free space", u"Ajuster à l'espace libre"));
    ImportImg->setText(text(u"Open image...", u"Ouvrir une image..."));
    SendVI->setText(text(u"Send to the visible image", u"Envoyer à l'image visible"));
    SendHI->setText(text(u"Send to image to hide", u"Envoyer à l'image à cacher"));
    SaveImg->setText(text(u"Save As...", u"Enregistrer sous..."));
    for (QCheckBox* c : {CHKResize, CHKResize2})
        c->setText(text(u"Resize", u"Redimensionner"));
    for (QCheckBox* c : {CHKCrop, CHKCrop2})
        c->setText(text(u"Crop alpha edges", u"Recadrer les bords alpha"));
    CHKColor->setText(text(u"Colorize alpha channel", u"Coloriser le canal alpha"));
    CHKOriginal->setText(text(u"Reproduce the coordinates", u"Reproduire les coordonnées"));
    ColorBackground->setText(text(u"Background color", u"couleur arrière plan"));
    ColorBackground2->setText(text(u"Alpha channel color", u"Couleur du canal Alpha"));
    RzToolButton1->setToolTip(text(u"Restore original settings", u"Restaurer les paramètres d'origine"));
    RzToolButton2->setToolTip(text(u"Close", u"Fermer"));
    RzToolButton3->setToolTip(text(u"View help page", u"Voir la page d'aide"));
    Z1->setText(text(u"Zoom filter", u"Filtre de zoom"));
    Delayzoomfiltering1->setText(text(u"Delay zoom filtering", u"Filtrage du zoom retardé"));
    findChild<QLabel*>(QStringLiteral("LabelQuality"))->setText(text(u"Quality", u"Qualité"));
    findChild<QLabel*>(QStringLiteral("LabelPhotometric"))->setText(text(u"Photometric", u"Photométrique"));
    findChild<QLabel*>(QStringLiteral("LabelSampling"))->setText(text(u"Sampling", u"Échantillonnage"));
    findChild<QLabel*>(QStringLiteral("LabelSmoothing"))->setText(text(u"Smoothing", u"Lissage"));
    findChild<QLabel*>(QStringLiteral("LabelColor"))->setText(text(u"Color", u"Couleur"));
    findChild<QLabel*>(QStringLiteral("LabelFilter"))->setText(text(u"Filter", u"Filtre"));
    findChild<QLabel*>(QStringLiteral("LabelCompression"))->setText(QStringLiteral("Compression"));
    Progressive->setText(text(u"Progressive", u"Progressif"));
    AdjustW2->setToolTip(text(u"Adjust to width", u"Ajuster à la largeur"));
    AdjustH2->setToolTip(text(u"Adjust to height", u"Ajuster à la hauteur"));
    FullSize2->setToolTip(text(u"Full size", u"Taille réelle"));
    Center2->setToolTip(text(u"Center View", u"Centrer la vue"));
    FullScreen2->setToolTip(text(u"Show full screen", u"Afficher en plein écran"));
    Label2->setText(text(u"Original image", u"Image originale"));
    Label1->setText(text(u"Result", u"Résultat"));
    const QStringList dct =
        m_document.languageIndex() == 1
            ? QStringList{QStringLiteral("Rapide"), QStringLiteral("Lent"), QStringLiteral("Flottant")}
            : QStringList{QStringLiteral("Fast"), QStringLiteral("Slow"), QStringLiteral("Float")};
    for (int i = 0; i < dct.size(); ++i)
        CBDCT->setItemText(i, dct[i]);
}

void ImageProcessingWindow::showEvent(QShowEvent* event)
{
    // The storage restores on the first showing, before this runs.
    QDialog::showEvent(event);
    applyViewBackgrounds();
    if (CBDCT->currentIndex() < 0)
        CBDCT->setCurrentIndex(DctFast);
    takeConfiguredZoom();
    applyTexts();
    setTargetControlsEnabled(m_source != nullptr);
    updateCommands();
}

void ImageProcessingWindow::done(int result)
{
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
        v->setZoomFilter(Z1->isChecked() ? m_smoothing : imaging::ZoomFilter::None);
        v->setDelayedZoomFilter(Delayzoomfiltering1->isChecked());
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
    const imaging::ZoomFilter configured = ResultView->zoomFilter();
    m_smoothing = configured == imaging::ZoomFilter::None ? imaging::ZoomFilter::Best : configured;
    const QSignalBlocker zoom(Z1);
    const QSignalBlocker delay(Delayzoomfiltering1);
    Z1->setChecked(configured != imaging::ZoomFilter::None);
    Delayzoomfiltering1->setChecked(ResultView->delayedZoomFilter());
}

void ImageProcessingWindow::applyViewBackgrounds()
{
    for (imaging::ImageView* v : {OriginalView, ResultView}) {
        if (m_viewBackground)
            m_viewBackground(*v);
        else
            v->setBackgroundColour(m_document.viewBackgroundColour());
    }
}

void ImageProcessingWindow::exclusive(QCheckBox* turnedOn, QCheckBox* other)
{
    Q_UNUSED(turnedOn);
    other->setChecked(false);
}

void ImageProcessingWindow::widthChanged(QSpinBox* width, QSpinBox* height)
{
    if (m_linking || !m_source)
        return;
    // A field set by the other one does not answer back: the pair settles at once, and the arrows
    // step the width by exactly one.
    m_linking = true;
    height->setValue(
        std::max(1, imaging::heightForWidth(QSize(m_source->width(), m_source->height()), width->value())));
    m_linking = false;
}

void ImageProcessingWindow::heightChanged(QSpinBox* width, QSpinBox* height)
{
    if (m_linking || !m_source)
        return;
    m_linking = true;
    width->setValue(
        std::max(1, imaging::widthForHeight(QSize(m_source->width(), m_source->height()), height->value())));
    m_linking = false;
}

void ImageProcessingWindow::stepWidth(QSpinBox* width, QSpinBox* height, int delta)
{
    if (delta < 0 && (width->value() <= MinimumTarget || height->value() <= MinimumTarget))
        return;
    width->setValue(width->value() + delta);
}

void ImageProcessingWindow::setTargetControlsEnabled(bool enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*>{cyEditInteger1, cyEditInteger2, cyEditInteger3, cyEditInteger4,
                                                      WidthDown1, WidthUp1, WidthDown2, WidthUp2})
        w->setEnabled(enabled);
}

void ImageProcessingWindow::setResultCommandsEnabled(bool enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*>{SaveImg, SendVI, SendHI})
        w->setEnabled(enabled);
}

void ImageProcessingWindow::setViewCommandsEnabled(bool enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*>{AdjustW2, AdjustH2, FullSize2, Center2, FullScreen2})
        w->setEnabled(enabled);
}

void ImageProcessingWindow::setInputsEnabled(bool enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*>{PC, ImportImg, RzToolButton1, CHKOriginal})
        w->setEnabled(enabled);
    if (!enabled) {
        RUN->setEnabled(false);
        setResultCommandsEnabled(false);
        setViewCommandsEnabled(false);
    }
}

void ImageProcessingWindow::updateCommands()
{
    if (isBusy()) {
        FitFree->setEnabled(m_cancel != nullptr);
        return;
    }
    RUN->setEnabled(m_source && m_source->width() > imaging::kMinPngWidth);
    FitFree->setEnabled(m_source && m_document.visibleView().imageWidth() >= 2);
    setResultCommandsEnabled(!m_resultPath.isEmpty());
    setViewCommandsEnabled(m_source != nullptr);
}

void ImageProcessingWindow::resetWindow()
{
    OriginalView->clear();
    ResultView->clear();
    m_resultPath.clear();
    for (QLabel* l : {Label6, Label7, Label17, Label18})
        l->clear();
    RUN->setEnabled(false);
    FitFree->setEnabled(false);
    setResultCommandsEnabled(false);
    setViewCommandsEnabled(false);
}

bool ImageProcessingWindow::openImage(const QString& path)
{
    if (isBusy())
        return false;
    resetWindow();
    m_source.reset();
    m_sourcePath.clear();
    setTargetControlsEnabled(false);
    orvelle::Result<Picture> picture = [&] {
        BusyCursor busy;
        return imaging::readPictureFile(path);
    }();
    ProgressBar1->setValue(0);
    if (!picture) {
        dialogs().error(this, windowTitle(), picture.error());
        return false;
    }
    m_source = std::make_shared<const Picture>(std::move(*picture));
    m_sourcePath = path;
    m_sourceBytes = QFileInfo(path).size();
    OriginalView->setPicture(*m_source);
    OriginalView->fit();
    Label17->setText(QFileInfo(path).fileName() + QStringLiteral("      ") + QString::number(m_source->width()) +
                     QStringLiteral(" X ") + QString::number(m_source->height()));
    Label6->setText(kilobytes(m_sourceBytes));
    setTargetControlsEnabled(true);
    for (auto [width, height] :
         {std::pair{cyEditInteger1, cyEditInteger2}, std::pair{cyEditInteger3, cyEditInteger4}}) {
        m_linking = true;
        width->setValue(m_source->width());
        m_linking = false;
        widthChanged(width, height);
    }
    ResultView->setPictureFrom(*OriginalView);
    ResultView->fit();
    Label7->setText(kilobytes(m_sourceBytes));
    updateCommands();
    return true;
}

void ImageProcessingWindow::openImageDialog()
{
    FileDialogOptions options;
    options.title = text(u"Open image...", u"Ouvrir une image...");
    options.directory = m_installation.path(QStringLiteral("Images"));
    options.filters = openFilters();
    options.imagePreview = true;
    const QString path = dialogs().openFile(this, options);
    if (!path.isEmpty())
        openImage(path);
}

bool ImageProcessingWindow::onJpegPage() const
{
    return PC->currentWidget() == TabJPG;
}

imaging::JpegPage ImageProcessingWindow::jpegPage() const
{
    imaging::JpegPage page;
    page.encoder.quality = TBQ->value();
    switch (CBDCT->currentIndex()) {
    case DctSlow:
        page.encoder.dct = imaging::DctMethod::Slow;
        break;
    case DctFloat:
        page.encoder.dct = imaging::DctMethod::Float;
        break;
    default:
        page.encoder.dct = imaging::DctMethod::Fast;
        break;
    }
    static const imaging::JpegColourSpace spaces[] = {imaging::JpegColourSpace::Rgb, imaging::JpegColourSpace::Grey,
                                                      imaging::JpegColourSpace::YCbCr, imaging::JpegColourSpace::Cmyk,
                                                      imaging::JpegColourSpace::Ycck};
    page.encoder.colourSpace = spaces[std::clamp(CBPhotoM->currentIndex(), 0, 4)];
    static const imaging::ChromaSampling samplings[] = {imaging::ChromaSampling::S420, imaging::ChromaSampling::S422,
                                                        imaging::ChromaSampling::S444};
    page.encoder.sampling = samplings[std::clamp(CBSub->currentIndex(), 0, 2)];
    page.encoder.smoothing = SmoothV->value();
    page.encoder.optimizeHuffman = Huffman->isChecked();
    page.encoder.progressive = Progressive->isChecked();
    page.background = ColorBackground->colour();
    page.cropAlphaEdges = CHKCrop2->isChecked();
    page.resize = CHKResize2->isChecked();
    page.target = QSize(cyEditInteger1->value(), cyEditInteger2->value());
    return page;
}

imaging::PngPage ImageProcessingWindow::pngPage() const
{
    imaging::PngPage page;
    static const imaging::PngColours colours[] = {imaging::PngColours::BlackWhite, imaging::PngColours::Palette256,
                                                  imaging::PngColours::Rgba};
    page.colours = colours[std::clamp(CBColor->currentIndex(), 0, 2)];
    static const imaging::PngFilter filters[] = {imaging::PngFilter::None, imaging::PngFilter::Sub,
                                                 imaging::PngFilter::Paeth};
    page.filter = filters[std::clamp(CBFilter->currentIndex(), 0, 2)];
    page.level = CompressV->value();
    page.alphaColour = ColorBackground2->colour();
    page.colorizeAlpha = CHKColor->isChecked();
    page.cropAlphaEdges = CHKCrop->isChecked();
    page.resize = CHKResize->isChecked();
    page.target = QSize(cyEditInteger3->value(), cyEditInteger4->value());
    return page;
}

void ImageProcessingWindow::showJpegPage(const imaging::JpegPage& page)
{
    TBQ->setValue(page.encoder.quality);
    CHKResize2->setChecked(page.resize);
    CHKCrop2->setChecked(page.cropAlphaEdges);
    if (page.resize) {
        m_linking = true;
        cyEditInteger1->setValue(page.target.width());
        cyEditInteger2->setValue(page.target.height());
        m_linking = false;
    }
}

void ImageProcessingWindow::showPngPage(const imaging::PngPage& page)
{
    CBColor->setCurrentIndex(page.colours == imaging::PngColours::BlackWhite   ? ColourBw
                             : page.colours == imaging::PngColours::Palette256 ? Colour256
                                                                               : Colour16M);
    CHKResize->setChecked(page.resize);
    CHKCrop->setChecked(page.cropAlphaEdges);
    if (page.resize) {
        m_linking = true;
        cyEditInteger3->setValue(page.target.width());
        cyEditInteger4->setValue(page.target.height());
        m_linking = false;
    }
}

QString ImageProcessingWindow::resultFileFor(bool jpeg) const
{
    return QDir(m_installation.tempDir())
        .filePath(QFileInfo(m_sourcePath).fileName() +
                  (jpeg ? QStringLiteral("-opt.jpg") : QStringLiteral("-opt.png")));
}

orvelle::Result<payload::SaveBudget> ImageProcessingWindow::saveBudget() const
{
    const Picture& visible = m_document.visibleView().picture();
    if (visible.width() < 2)
        return orvelle::Result<payload::SaveBudget>::failure(
            text(u"There is no visible image.", u"Il n'y a pas d'image visible."));
    const RasterView view{const_cast<uint8_t*>(visible.bgr()), visible.width(), visible.height(), visible.stride(), 3};
    payload::SaveBudget budget;
    budget.capacity = GetHiddenDataSpace(view);
    // The name the image will have in the archive: the copy "Send to image to hide" makes.
    budget.imageName = QFileInfo(resultFileFor(onJpegPage())).fileName() + QStringLiteral("-hide");
    // A save writes the four header lines with two keys of the chosen group; fresh keys stand in for
    // them (200 generated characters and the personal part), the reserve covers another group's.
    const QString key1 = GenererMDP(200) + m_document.personalPart();
    const QString key2 = GenererMDP(200) + m_document.personalPart();
    QStringList lines = payload::headerLines(payload::AccessMode::Ordinary,
                                             onJpegPage() ? payload::FormatJpeg : payload::FormatPng, key1, key2);
    const QString typed = m_document.textToHide();
    lines += ansi::splitLines(typed);
    budget.textEntry = payload::textEntry(lines);
    QString content = typed;
    if (content.endsWith(QLatin1Char('\n')))
        content.chop(1);
    budget.textLength = content.size() + content.count(QLatin1Char('\n'));
    budget.reserve = KeyReserve;
    // The save seals by default (the Save As window's choice is not known yet): a result fitted
    // without the seal's framing could then fail to save.
    budget.sealed = true;
    return budget;
}

void ImageProcessingWindow::apply()
{
    if (isBusy() || !m_source)
        return;
    ResultView->setPictureFrom(*OriginalView);
    ResultView->fit();
    Label7->setText(kilobytes(m_sourceBytes));
    for (QSpinBox* s : {cyEditInteger1, cyEditInteger2, cyEditInteger3, cyEditInteger4})
        if (s->value() < MinimumTarget)
            s->setValue(MinimumTarget);
    Work work;
    work.jpeg = onJpegPage();
    work.jpegPage = jpegPage();
    work.pngPage = pngPage();
    startWork(std::move(work));
}

void ImageProcessingWindow::fitToFreeSpace()
{
    if (m_cancel) {
        cancelWork();
        return;
    }
    if (isBusy() || !m_source)
        return;
    orvelle::Result<payload::SaveBudget> budget = saveBudget();
    if (!budget) {
        dialogs().error(this, windowTitle(), budget.error());
        return;
    }
    Work work;
    work.fit = true;
    work.jpeg = onJpegPage();
    work.jpegPage = jpegPage();
    work.pngPage = pngPage();
    m_cancel = std::make_shared<std::atomic_bool>(false);
    const payload::SaveBudget fixed = *budget;
    auto source = m_source;
    auto cancel = m_cancel;
    m_working = true;
    m_busyCursor = std::make_unique<BusyCursor>();
    setInputsEnabled(false);
    WorkStrip->start();
    FitFree->setText(text(u"Cancel", u"Annuler"));
    FitFree->setEnabled(true);
    m_clock.start();
    m_watcher.setFuture(QtConcurrent::run([work, fixed, source, cancel]() mutable {
        const imaging::RoomLeft room = [&fixed](const QByteArray& file) { return payload::roomLeft(fixed, file); };
        work.outcome = work.jpeg ? imaging::fitJpeg(*source, work.jpegPage, room, cancel.get())
                                 : imaging::fitPng(*source, work.pngPage, room, cancel.get());
        if (work.outcome.kind == imaging::FitOutcome::Kind::Found && !cancel->load()) {
            work.jpegPage = work.outcome.jpeg;
            work.pngPage = work.outcome.png;
            work.bytes = work.outcome.bytes;
            work.size = work.outcome.size;
            orvelle::Result<Picture> decoded = imaging::decode(work.bytes);
            if (decoded)
                work.decoded = std::move(*decoded);
            else
                work.error = decoded.error();
        }
        return work;
    }));
}

void ImageProcessingWindow::startWork(Work work)
{
    auto source = m_source;
    m_working = true;
    m_busyCursor = std::make_unique<BusyCursor>();
    setInputsEnabled(false);
    FitFree->setEnabled(false);
    WorkStrip->start();
    m_clock.start();
    m_watcher.setFuture(QtConcurrent::run([work, source]() mutable {
        orvelle::Result<QByteArray> bytes =
            work.jpeg ? imaging::encodeJpegPage(*source, work.jpegPage) : imaging::encodePngPage(*source, work.pngPage);
        if (!bytes) {
            work.error = bytes.error();
            return work;
        }
        work.bytes = std::move(*bytes);
        if (work.bytes.isEmpty())
            return work; // too narrow for a PNG: nothing is saved
        orvelle::Result<Picture> decoded = imaging::decode(work.bytes);
        if (!decoded) {
            work.error = decoded.error();
            return work;
        }
        work.decoded = std::move(*decoded);
        work.size = QSize(work.decoded.width(), work.decoded.height());
        return work;
    }));
}

void ImageProcessingWindow::cancelWork()
{
    if (m_cancel)
        m_cancel->store(true);
}

void ImageProcessingWindow::waitForWork()
{
    m_watcher.waitForFinished();
    if (m_working)
        workDone();
}

void ImageProcessingWindow::workDone()
{
    if (!m_working)
        return;
    Work work = m_watcher.result();
    const bool cancelled = m_cancel && m_cancel->load();
    m_cancel.reset();
    WorkStrip->stop();
    FitFree->setText(text(u"Fit to free space", u"Ajuster à l'espace libre"));
    m_working = false;
    m_busyCursor.reset();
    setInputsEnabled(true);

    if (work.fit && !cancelled) {
        using Kind = imaging::FitOutcome::Kind;
        const imaging::FitOutcome& outcome = work.outcome;
        if (outcome.kind == Kind::Failed || (outcome.kind == Kind::Found && !work.error.isEmpty())) {
            dialogs().error(this, windowTitle(), work.error.isEmpty() ? outcome.error : work.error);
        } else if (outcome.kind == Kind::NothingFits) {
            dialogs().information(this, windowTitle(),
                                  text(u"Even at 200 \u00D7 200 the picture does not fit into the free space of the "
                                       u"visible image. Nothing was changed.",
                                       u"M\u00EAme en 200 \u00D7 200, l'image ne tient pas dans l'espace libre de "
                                       u"l'image visible. Rien n'a \u00E9t\u00E9 modifi\u00E9."));
        } else if (outcome.kind == Kind::Found) {
            if (work.jpeg)
                showJpegPage(work.jpegPage);
            else
                showPngPage(work.pngPage);
            if (installResult(work)) {
                const QString what =
                    work.jpeg ? text(u"Quality ", u"Qualit\u00E9 ") + QString::number(work.jpegPage.encoder.quality)
                              : text(u"Color ", u"Couleur ") + CBColor->currentText();
                const QString sep = text(u": ", u" : ");
                dialogs().information(
                    this, windowTitle(),
                    what + QStringLiteral(", %1 \u00D7 %2").arg(work.size.width()).arg(work.size.height()) + sep +
                        QString::number(work.bytes.size() / 1024) + text(u" KB of ", u" Ko sur ") +
                        QString::number(outcome.room / 1024) + text(u" KB free", u" Ko libres"));
            }
        }
    } else if (!work.fit) {
        if (!work.error.isEmpty())
            dialogs().error(this, windowTitle(), work.error);
        else if (!work.bytes.isEmpty())
            installResult(work);
        applyViewBackgrounds();
    }
    updateCommands();
    emit workFinished();
}

bool ImageProcessingWindow::installResult(const Work& work)
{
    const QString path = resultFileFor(work.jpeg);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (const Status written = imaging::writeFile(path, work.bytes); !written) {
        dialogs().error(this, windowTitle(), written.error());
        return false;
    }
    ResultView->setPicture(work.decoded);
    ResultView->fit();
    m_resultPath = path;
    m_lastJpegPage = work.jpegPage;
    m_lastPngPage = work.pngPage;
    Label7->setText(kilobytes(work.bytes.size()));
    const QString elapsed = seconds(m_clock.elapsed());
    Label18->setText(text(u"Processing time: ", u"Temps de traitement") + elapsed + QStringLiteral(" s"));
    followOriginal();
    return true;
}

void ImageProcessingWindow::saveResultAs()
{
    if (m_resultPath.isEmpty() || isBusy())
        return;
    FileDialogOptions options;
    options.title = text(u"Save optimized image", u"Enregistrer l'image optimis\u00E9e");
    if (onJpegPage()) {
        options.filters = {QStringLiteral("JPEG Image(*.jpg)")};
        options.defaultSuffix = QStringLiteral("jpg");
    } else {
        options.filters = {QStringLiteral("Portable Network Graphics (*.png)")};
        options.defaultSuffix = QStringLiteral("png");
    }
    options.directory = QFileInfo(m_sourcePath).absolutePath();
    const QString path = dialogs().saveFile(this, options);
    if (path.isEmpty())
        return;
    BusyCursor busy;
    // The result as shown, encoded again in the page's format with that page's settings as the last
    // Apply took them: later changes do not count.
    const orvelle::Result<QByteArray> bytes =
        onJpegPage() ? imaging::encodeJpegOnly(ResultView->picture(), m_lastJpegPage.encoder)
                     : imaging::encodePngOnly(ResultView->picture(), m_lastPngPage);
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
    m_document.LoadVIMGConvert(m_resultPath);
}

void ImageProcessingWindow::sendToHide()
{
    if (m_resultPath.isEmpty() || isBusy())
        return;
    if (m_document.visibleView().imageWidth() < 200) {
        dialogs().information(this, windowTitle(),
                              text(u"You must load a visible image before you can load an image to hide.",
                                   u"Vous devez charger une image visible avant de pouvoir charger une image \u00E0 "
                                   u"cacher."));
        return;
    }
    const QString copy = m_resultPath + QStringLiteral("-hide");
    const orvelle::Result<QByteArray> bytes = imaging::readPictureBytes(m_resultPath);
    const Status written = bytes ? imaging::writeFile(copy, *bytes) : bytes.status();
    if (!written) {
        dialogs().error(this, windowTitle(), written.error());
        return;
    }
    m_resultPath = copy;
    m_document.LoadHIMGConvert(copy);
    accept();
}

void ImageProcessingWindow::restoreOriginalSettings()
{
    if (onJpegPage()) {
        if (!dialogs().question(
                this, windowTitle(),
                text(u"Restore original settings for JPG?", u"Restaurer les param\u00E8tres d'origine pour JPG ?")))
            return;
        TBQ->setValue(DefaultQuality);
        CBDCT->setCurrentIndex(DctSlow);
        CBPhotoM->setCurrentIndex(PhotoYCbCr);
        CBSub->setCurrentIndex(Sub411);
        SmoothV->setValue(0);
        Huffman->setChecked(true);
        Progressive->setChecked(true);
        CHKCrop2->setChecked(true);
    } else {
        if (!dialogs().question(
                this, windowTitle(),
                text(u"Restore original settings for PNG?", u"Restaurer les param\u00E8tres d'origine pour PNG ?")))
            return;
        CBColor->setCurrentIndex(Colour16M);
        CBFilter->setCurrentIndex(FilterSub);
        CompressV->setValue(RestoredCompression);
        CHKCrop->setChecked(true);
    }
}

void ImageProcessingWindow::viewCommand(void (imaging::ImageView::*fit)())
{
    (ResultView->*fit)();
    if (CHKOriginal->isChecked())
        (OriginalView->*fit)();
}

void ImageProcessingWindow::followOriginal()
{
    if (!CHKOriginal->isChecked() || ResultView->imageWidth() < 2)
        return;
    ResultView->setZoom(OriginalView->zoom());
    ResultView->setScrollPosition(OriginalView->scrollPosition());
}

void ImageProcessingWindow::help()
{
    const QString page = m_document.languageIndex() == 1 ? QStringLiteral("/fr/aide-3-1") : QStringLiteral("/help-3-1");
    if (const Status opened = m_openPage(page); !opened)
        dialogs().error(this, windowTitle(), opened.error());
}

} // namespace orvelle
