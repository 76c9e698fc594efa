/*
 * Builds the PNG container dialog: size fields, background choice and action buttons in a side
 * column, with a preview and a space estimate beside them. generate clamps both sides and makes
 * the picture. It writes the picture to a fixed name in the installation's temp folder, and only
 * after that write succeeds does it show the picture, record m_containerPath and enable Save As
 * and Send. Send hands that recorded path to the document, while Save As encodes the preview's
 * picture again to a path the user chooses. done clears the preview, the path and the buttons, so
 * every showing starts with no container.
 */
#include "composer/containerwindow.h"

#include "common/busycursor.h"
#include "common/colourbutton.h"
#include "common/dialogs.h"
#include "common/formstorage.h"
#include "common/textcatalogue.h"
#include "common/webpages.h"
#include "composer/composerdocument.h"
#include "composer/processingtexts.h"
#include "imaging/codecs.h"
#include "imaging/processing/reencode.h"
#include "imaging/widgets/imageview.h"

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

namespace orvelle {

namespace {

// Both size fields are made here, so they share one range, 1 to MaximumSide, and both start at
// DefaultSide.
QSpinBox* sideField(QWidget* parent, const char* name)
{
    auto* s = new QSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    // Values under 200 may be typed; "Generate" raises them.
    s->setRange(1, ContainerWindow::MaximumSide);
    s->setValue(ContainerWindow::DefaultSide);
    s->setMinimumWidth(80);
    return s;
}

// Used by both generate and saveAs, so the temp file and a saved copy are encoded with the same
// options. If encoding fails, its status is returned and nothing is written.
Status writeContainer(const QString& path, const Picture& picture)
{
    imaging::PngOptions options;
    options.withAlpha = true; // 8 bits, 4 samples
    const Result<QByteArray> png = imaging::encodePng(picture, options);
    return png ? imaging::writeFile(path, *png) : png.status();
}

} // namespace

// m_constants reads the ini path from m_installation, which works because m_installation is
// declared, and so initialised, before m_constants.
ContainerWindow::ContainerWindow(ComposerDocument& document, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_document(document),
      m_installation(document.installationRoot()),
      m_constants(InstallationConstants::load(m_installation.path(Installation::ComposerIni)))
{
    setObjectName(QStringLiteral("Form8"));
    setModal(true);
    resize(640, 460);

    auto* layout = new QHBoxLayout(this);
    auto* side = new QVBoxLayout;
    layout->addLayout(side);

    m_sizeBox = new QGroupBox(this);
    auto* sizeLayout = new QGridLayout(m_sizeBox);
    m_widthLabel = new QLabel(m_sizeBox);
    m_heightLabel = new QLabel(m_sizeBox);
    SpinW = sideField(m_sizeBox, "SpinW");
    SpinH = sideField(m_sizeBox, "SpinH");
    m_keepRatioButton = new QToolButton(m_sizeBox);
    m_keepRatioButton->setObjectName(QStringLiteral("Lock1"));
    m_keepRatioButton->setCheckable(true);
    m_keepRatioButton->setText(QStringLiteral("="));
    sizeLayout->addWidget(m_widthLabel, 0, 0);
    sizeLayout->addWidget(SpinW, 0, 1);
    // The lock button spans both rows, beside the width and the height field.
    sizeLayout->addWidget(m_keepRatioButton, 0, 2, 2, 1);
    sizeLayout->addWidget(m_heightLabel, 1, 0);
    sizeLayout->addWidget(SpinH, 1, 1);
    side->addWidget(m_sizeBox);

    m_backgroundBox = new QGroupBox(this);
    m_backgroundBox->setObjectName(QStringLiteral("GroupBox1"));
    auto* backLayout = new QVBoxLayout(m_backgroundBox);
    RBClear = new QRadioButton(m_backgroundBox);
    RBClear->setObjectName(QStringLiteral("RBClear"));
    RBPlain = new QRadioButton(m_backgroundBox);
    RBPlain->setObjectName(QStringLiteral("RBPlain"));
    RBPlain->setChecked(true);
    ColorBackground = new ColourButton(m_backgroundBox);
    ColorBackground->setObjectName(QStringLiteral("ColorBackground"));
    backLayout->addWidget(RBClear);
    backLayout->addWidget(RBPlain);
    backLayout->addWidget(ColorBackground);
    side->addWidget(m_backgroundBox);

    RUN = new QPushButton(this);
    RUN->setObjectName(QStringLiteral("RUN"));
    SaveImg = new QPushButton(this);
    SaveImg->setObjectName(QStringLiteral("SaveImg"));
    SaveImg->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    SendVI = new QPushButton(this);
    SendVI->setObjectName(QStringLiteral("SendVI"));
    for (QPushButton* b : {RUN, SaveImg, SendVI})
        side->addWidget(b);
    side->addStretch();
    auto* tools = new QHBoxLayout;
    m_restoreButton = new QToolButton(this);
    m_restoreButton->setObjectName(QStringLiteral("RzToolButton1"));
    m_restoreButton->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    m_helpButton = new QToolButton(this);
    m_helpButton->setObjectName(QStringLiteral("RzToolButton2"));
    m_helpButton->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
    tools->addWidget(m_restoreButton);
    tools->addStretch();
    tools->addWidget(m_helpButton);
    side->addLayout(tools);

    auto* right = new QVBoxLayout;
    layout->addLayout(right, 1);
    Preview = new imaging::ImageView(this);
    Preview->setObjectName(QStringLiteral("Preview"));
    // The preview only displays each generated picture, so it keeps no undo steps.
    Preview->setUndoLimit(0);
    Preview->setMinimumSize(300, 300);
    LabelSpace = new QLabel(this);
    LabelSpace->setObjectName(QStringLiteral("LabelSpace"));
    right->addWidget(Preview, 1);
    right->addWidget(LabelSpace);

    // Only the width goes through widthChanged, so the lock copies width into height and never the
    // other way. A height typed while locked is not copied back.
    connect(SpinW, &QSpinBox::valueChanged, this, &ContainerWindow::widthChanged);
    connect(SpinH, &QSpinBox::valueChanged, this, &ContainerWindow::sizeChanged);
    connect(m_keepRatioButton, &QToolButton::toggled, this, &ContainerWindow::lockToggled);
    // generate's result is dropped here; a failure has already been reported in a dialog.
    connect(RUN, &QPushButton::clicked, this, [this] { generate(); });
    connect(SaveImg, &QPushButton::clicked, this, &ContainerWindow::saveAs);
    connect(SendVI, &QPushButton::clicked, this, &ContainerWindow::sendToVisible);
    connect(m_restoreButton, &QToolButton::clicked, this, &ContainerWindow::restoreOriginalSettings);
    connect(m_helpButton, &QToolButton::clicked, this, &ContainerWindow::help);

    // The default opener, which setPageOpener can replace.
    m_openPage = [this](const QString& page) { return openMakerPage(m_constants, page); };

    // Shared with the image-processing window: the colour last stored by either is the one both start with.
    m_storage = new FormStorage(this, QStringLiteral("ConvAndOpt"));
    m_storage->addItem(SpinH, QStringLiteral("Value"));
    m_storage->addItem(SpinW, QStringLiteral("Value"));
    m_storage->addItem(m_keepRatioButton, QStringLiteral("Down"));
    m_storage->addItems(ColorBackground, {QStringLiteral("ColorValue"), QStringLiteral("CustomColors")});
    m_storage->addItem(RBClear, QStringLiteral("Checked"));
    m_storage->addItem(RBPlain, QStringLiteral("Checked"));

    // No container exists yet, so there is nothing to save or send.
    SaveImg->setEnabled(false);
    SendVI->setEnabled(false);
    applyTexts();
}

QString ContainerWindow::text(int id) const
{
    return m_document.languageText(id);
}

void ContainerWindow::applyTexts()
{
    setWindowTitle(text(processingtext::PNGContainer));
    m_sizeBox->setTitle(text(processingtext::PNGContainer));
    m_backgroundBox->setTitle(text(processingtext::Background));
    m_widthLabel->setText(text(processingtext::Width));
    m_heightLabel->setText(text(processingtext::Height));
    RBClear->setText(text(processingtext::Clear));
    RBPlain->setText(text(processingtext::SolidColor));
    ColorBackground->setText(text(processingtext::Color));
    RUN->setText(text(processingtext::Generate));
    SaveImg->setText(text(processingtext::SaveAs));
    SendVI->setText(text(processingtext::SendToTheVisibleImage));
    m_restoreButton->setToolTip(text(processingtext::RestoreOriginalSettings));
    m_helpButton->setToolTip(text(processingtext::ViewHelpPage));
    m_keepRatioButton->setToolTip(text(processingtext::EqualValue));
}

// Until a size field changes after a showing, m_shownEstimate is false and the label reads the
// caption followed by "0 KB" whatever the fields hold.
QString ContainerWindow::estimateText() const
{
    const qint64 estimate = m_shownEstimate ? imaging::containerEstimateKb(SpinW->value(), SpinH->value()) : 0;
    return text(processingtext::AvailableSpace) + QString::number(estimate) + QStringLiteral(" KB");
}

// RUN is enabled again here because done disabled it. Texts are re-read so the document's current
// language is used at each showing.
void ContainerWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    RUN->setEnabled(true);
    applyTexts();
    m_shownEstimate = false;
    LabelSpace->setText(estimateText());
}

// Dropping the path and the preview here keeps a reopened dialog from sending or saving a
// container made during an earlier showing.
void ContainerWindow::done(int result)
{
    Preview->clear();
    m_containerPath.clear();
    RUN->setEnabled(false);
    SaveImg->setEnabled(false);
    SendVI->setEnabled(false);
    LabelSpace->clear();
    QDialog::done(result);
}

void ContainerWindow::sizeChanged()
{
    m_shownEstimate = true;
    LabelSpace->setText(estimateText());
}

void ContainerWindow::widthChanged()
{
    if (m_keepRatioButton->isChecked())
        SpinH->setValue(SpinW->value());
    sizeChanged();
}

// Pressing the lock copies the width into the height once. After that, widthChanged keeps the two
// equal.
void ContainerWindow::lockToggled(bool down)
{
    if (down)
        SpinH->setValue(SpinW->value());
}

// Sides under MinimumSide are raised before anything is made: 150 x 600 becomes 200 x 600. Each
// raise fires valueChanged, which updates the estimate.
bool ContainerWindow::generate()
{
    for (QSpinBox* s : {SpinW, SpinH})
        if (s->value() < MinimumSide)
            s->setValue(MinimumSide);
    // "Save As" and "Send" stand for the file on disk: they wait until this container is written,
    // and the path of an earlier one is dropped, so that a failed write cannot send the older file
    // while the preview shows the new picture.
    SaveImg->setEnabled(false);
    SendVI->setEnabled(false);
    m_containerPath.clear();
    Preview->clear();
    // The busy cursor lasts until generate returns, on failure paths too.
    BusyCursor busy;
    const bool clear = RBClear->isChecked();
    const Picture container = imaging::makeContainer(SpinW->value(), SpinH->value(), clear, ColorBackground->colour());
    // A null picture means it could not be allocated. The fields keep their values, and Save As
    // and Send stay disabled.
    if (container.isNull()) {
        dialogs().error(this, windowTitle(),
                        QStringLiteral("Not enough memory for a container of %1 x %2 pixels.")
                            .arg(SpinW->value())
                            .arg(SpinH->value()));
        return false;
    }
    // The file name depends only on the background kind, so a new container of the same kind
    // replaces the previous file.
    const QString folder = m_installation.tempDir();
    const QString path =
        QDir(folder).filePath(clear ? QStringLiteral("Transparent-img.png") : QStringLiteral("PlainColour-img.png"));
    const auto failed = [this](const QString& reason) {
        dialogs().error(this, windowTitle(), text(processingtext::ContainerNotWritten) + QLatin1Char('\n') + reason);
        return false;
    };
    // The error_code overload reports failure instead of throwing, and a folder that already
    // exists is not an error.
    std::error_code madeFolder;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), madeFolder);
    if (madeFolder)
        return failed(QStringLiteral("Cannot create the folder \"%1\": %2")
                          .arg(QDir::toNativeSeparators(folder), QString::fromLocal8Bit(madeFolder.message())));
    if (const Status written = writeContainer(path, container); !written)
        return failed(written.error());
    // Reached only after the file is written, so a shown preview always has a matching file at
    // m_containerPath.
    Preview->setPicture(container);
    m_containerPath = path;
    SaveImg->setEnabled(true);
    SendVI->setEnabled(true);
    // Marks the estimate as shown, so the label now gives the estimate for the sizes actually
    // used.
    sizeChanged();
    Preview->fit();
    return true;
}

// A width under 2 means the preview holds no picture, as after done or a failed generate.
void ContainerWindow::saveAs()
{
    if (Preview->imageWidth() < 2)
        return;
    FileDialogOptions options;
    options.title = text(processingtext::SaveOptimizedImage);
    options.filters = {QStringLiteral("Portable Network Graphics (*.png)")};
    options.defaultSuffix = QStringLiteral("png");
    const QString path = dialogs().saveFile(this, options);
    if (path.isEmpty())
        return;
    BusyCursor busy;
    // The preview's picture is encoded afresh to the chosen path rather than copied from the temp
    // file. On success, the document is shown the path and the size of the written file.
    if (const Status written = writeContainer(path, Preview->picture()); !written)
        dialogs().error(this, windowTitle(), written.error());
    else
        m_document.showSavedFile(path, QFileInfo(path).size());
}

void ContainerWindow::sendToVisible()
{
    // The path is copied first because accept goes through done, which clears m_containerPath.
    const QString path = m_containerPath;
    if (path.isEmpty())
        return;
    accept();
    m_document.importContainer(path);
}

// After confirmation this gives 500 x 500, a white colour and the plain background. Checking
// RBPlain unchecks RBClear, its exclusive sibling, and the lock is left as it was.
void ContainerWindow::restoreOriginalSettings()
{
    if (!dialogs().question(this, windowTitle(), text(processingtext::RestoreContainerQuestion)))
        return;
    SpinW->setValue(DefaultSide);
    SpinH->setValue(DefaultSide);
    ColorBackground->setColour(Qt::white);
    RBPlain->setChecked(true);
}

void ContainerWindow::help()
{
    // Language index 1 selects the French help page; every other index selects the default page.
    const QString page = m_document.languageIndex() == 1 ? QStringLiteral("/fr/aide-2-2") : QStringLiteral("/help-2-2");
    if (const Status opened = m_openPage(page); !opened)
        dialogs().error(this, windowTitle(), opened.error());
}

} // namespace orvelle
