// The adjustment dialog: its frame (page list, previews, buttons), its two languages, the
// previews and the way out through OK or Cancel.
#include "imaging/widgets/adjustdialog.h"

#include "imaging/processing/processing.h"
#include "imaging/widgets/adjustdialog_internal.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <new>

namespace orvelle::imaging {

namespace {

// Restores the normal cursor on every way out of a long operation.
class BusyCursor
{
public:
    // Qt keeps override cursors on a stack, so each set made here is matched by exactly one
    // restore in the destructor, even when the guarded code throws.
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    // Copying is forbidden so that one set cannot be followed by two restores.
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace

// The stack's pages are added in the same order as the Page values and the names table in
// retranslate, because the list row is passed straight to the stack index and currentPage casts
// that index back to Page.
ImageSettingsDialog::ImageSettingsDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ImageSettingsDialog"));
    setModal(true);

    auto* outer = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    outer->addLayout(body, 1);

    m_pageList = new QListWidget(this);
    m_pageList->setObjectName(QStringLiteral("pageList"));
    m_pageList->setFixedWidth(170);
    // The items start empty; retranslate gives them their names, so PageCount must equal both the
    // number of pages added below and the rows of that table.
    for (int i = 0; i < PageCount; ++i)
        m_pageList->addItem(QString());
    body->addWidget(m_pageList);

    auto* right = new QVBoxLayout;
    body->addLayout(right, 1);

    auto* previews = new QHBoxLayout;
    right->addLayout(previews);
    // The lambda writes the new labels into the member pointers it is given and derives their
    // object names from name, e.g. "previewBefore" gives "previewBeforeBox" and
    // "previewBeforeSize".
    auto makePreview = [&](const char* name, const char* english, const char* french, QLabel*& image, QLabel*& size) {
        auto* box = new QGroupBox(this);
        box->setObjectName(QString::fromLatin1(name) + QStringLiteral("Box"));
        addText(box, english, french);
        auto* layout = new QVBoxLayout(box);
        image = new QLabel(box);
        image->setObjectName(QString::fromLatin1(name));
        image->setAlignment(Qt::AlignCenter);
        image->setFixedSize(kPreviewBox);
        image->setStyleSheet(QStringLiteral("background-color: rgb(24, 24, 24);"));
        size = new QLabel(box);
        size->setObjectName(QString::fromLatin1(name) + QStringLiteral("Size"));
        size->setAlignment(Qt::AlignCenter);
        layout->addWidget(image);
        layout->addWidget(size);
        previews->addWidget(box);
    };
    makePreview("previewBefore", "Before", "Avant", m_previewBefore, m_beforeSize);
    makePreview("previewAfter", "After", "Après", m_previewAfter, m_afterSize);

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("pageStack"));
    m_pages->addWidget(buildContrastPage());
    m_pages->addWidget(buildHsvPage());
    m_pages->addWidget(buildHslPage());
    m_pages->addWidget(buildRgbPage());
    m_pages->addWidget(buildUserFilterPage());
    m_pages->addWidget(buildEqualizePage());
    m_pages->addWidget(buildMorphPage());
    m_pages->addWidget(buildRotatePage());
    m_pages->addWidget(buildGammaPage());
    m_pages->addWidget(buildSharpenPage());
    m_pages->addWidget(buildResizePage());
    m_pages->addWidget(buildAutoEnhancePage());
    m_pages->addWidget(buildCropPage());
    right->addWidget(m_pages, 1);
    // Changing the list row shows the page with the same index; setCurrentPage relies on this by
    // setting only the row.
    connect(m_pageList, &QListWidget::currentRowChanged, m_pages, &QStackedWidget::setCurrentIndex);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("messageLabel"));
    m_message->setStyleSheet(QStringLiteral("color: rgb(220, 60, 60);"));
    m_message->setWordWrap(true);
    outer->addWidget(m_message);

    auto* buttons = new QHBoxLayout;
    outer->addLayout(buttons);
    auto* resetPageButton = new QPushButton(this);
    resetPageButton->setObjectName(QStringLiteral("resetPageButton"));
    addText(resetPageButton, "Reset this page", "Réinitialiser cette page");
    // Acts on whichever page is showing when the button is clicked.
    connect(resetPageButton, &QPushButton::clicked, this, [this] { resetPage(currentPage()); });
    auto* resetAllButton = new QPushButton(this);
    resetAllButton->setObjectName(QStringLiteral("resetAllButton"));
    addText(resetAllButton, "Reset all", "Tout réinitialiser");
    connect(resetAllButton, &QPushButton::clicked, this, &ImageSettingsDialog::resetAll);
    buttons->addWidget(resetPageButton);
    buttons->addWidget(resetAllButton);
    buttons->addStretch(1);
    auto* box = new QDialogButtonBox(this);
    m_ok = box->addButton(QDialogButtonBox::Ok);
    m_ok->setObjectName(QStringLiteral("okButton"));
    addText(m_ok, "OK", "OK");
    m_cancel = box->addButton(QDialogButtonBox::Cancel);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    addText(m_cancel, "Cancel", "Annuler");
    connect(box, &QDialogButtonBox::accepted, this, &ImageSettingsDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &ImageSettingsDialog::reject);
    buttons->addWidget(box);

    // Setting the row drives the stack to the contrast page through the connection above.
    m_pageList->setCurrentRow(ContrastPage);
    resize(880, 680);
    // Until this runs, every widget registered with addText or addComboTexts shows no translated
    // text.
    retranslate();
    // This runs last because setPicture sets the ranges of the crop spin boxes, which exist only
    // once the crop page has been built; the 1 x 1 picture gives the previews and ranges valid
    // values before a caller supplies a real picture.
    setPicture(Picture(1, 1));
}

// Language 1 picks the French text; any other value picks the English.
QString ImageSettingsDialog::tr2(const char* english, const char* french) const
{
    return m_language == 1 ? QString::fromUtf8(french) : QString::fromUtf8(english);
}

// Only records the pair; the target shows nothing until retranslate runs.
void ImageSettingsDialog::addText(QObject* target, const char* english, const char* french)
{
    m_texts.push_back({target, QString::fromUtf8(english), QString::fromUtf8(french)});
}

// The combo's items are added in English, and retranslate later rewrites them by index, so item i
// of the combo must stay paired with entry i of items.
void ImageSettingsDialog::addComboTexts(QComboBox* combo, std::vector<std::pair<QString, QString>> items)
{
    for (size_t i = 0; i < items.size(); ++i)
        combo->addItem(items[i].first);
    m_comboTexts.push_back({combo, std::move(items)});
}

void ImageSettingsDialog::setPicture(const Picture& picture)
{
    m_original = picture;
    m_result.reset();
    // The previews work on a small copy; a picture that is already small is used as it is.
    const QSize full(std::max(1, picture.width()), std::max(1, picture.height()));
    const QSize small = fitInto(full, kPreviewBox);
    m_previewOriginal = small == full || picture.isNull() ? picture : resample(picture, small, ResampleFilter::Fast);
    {
        // The blockers keep range changes, which may clamp a value and emit valueChanged, from
        // reacting to a half-set crop; they are released at the end of this block, before
        // resetAll.
        const QSignalBlocker b1(m_cropLeft), b2(m_cropTop), b3(m_cropWidth), b4(m_cropHeight);
        // For a picture 640 pixels wide, left runs from 0 to 639 and width from 1 to 640.
        m_cropLeft->setRange(0, full.width() - 1);
        m_cropTop->setRange(0, full.height() - 1);
        m_cropWidth->setRange(1, full.width());
        m_cropHeight->setRange(1, full.height());
    }
    resetAll();
}

void ImageSettingsDialog::setLanguage(int language)
{
    // Any value other than 1 is stored as 0, so tr2 and retranslate see only these two values.
    m_language = language == 1 ? 1 : 0;
    retranslate();
}

void ImageSettingsDialog::setCaption(const QString& caption)
{
    m_caption = caption;
    retranslate();
}

void ImageSettingsDialog::setCurrentPage(Page page)
{
    m_pageList->setCurrentRow(page);
}

ImageSettingsDialog::Page ImageSettingsDialog::currentPage() const
{
    return Page(m_pages->currentIndex());
}

void ImageSettingsDialog::retranslate()
{
    // A caption that is set replaces the default title in both languages.
    setWindowTitle(m_caption.isEmpty() ? tr2("Image settings", "Réglages de l'image") : m_caption);
    // Row i of this table names page i of the stack.
    static const char* const pages[PageCount][2] = {
        {"Contrast", "Contraste"},
        {"HSV", "TSV"},
        {"HSL", "TSL"},
        {"RGB", "RVB"},
        {"User filter", "Filtre utilisateur"},
        {"Equalize", "Égalisation"},
        {"Morph", "Morphologie"},
        {"Rotate", "Rotation"},
        {"Gamma", "Gamma"},
        {"Sharpen", "Netteté"},
        {"Resize", "Redimensionner"},
        {"Auto-enhance", "Amélioration automatique"},
        {"Crop", "Recadrer"},
    };
    for (int i = 0; i < PageCount; ++i)
        m_pageList->item(i)->setText(tr2(pages[i][0], pages[i][1]));
    for (const Text& text : m_texts) {
        // Entries whose target is null are skipped.
        if (!text.target)
            continue;
        const QString& value = m_language == 1 ? text.french : text.english;
        // Labels, buttons and group boxes are tried in that order; a target of any other type
        // keeps its text.
        if (auto* label = qobject_cast<QLabel*>(text.target))
            label->setText(value);
        else if (auto* button = qobject_cast<QAbstractButton*>(text.target))
            button->setText(value);
        else if (auto* group = qobject_cast<QGroupBox*>(text.target))
            group->setTitle(value);
    }
    for (const ComboTexts& texts : m_comboTexts) {
        if (!texts.combo)
            continue;
        for (size_t i = 0; i < texts.items.size(); ++i)
            texts.combo->setItemText(int(i), m_language == 1 ? texts.items[i].second : texts.items[i].first);
    }
    updatePreview(); // the size captions and any message are language-dependent too
}

// An empty picture clears the label; a pixmap larger than the label is scaled down keeping its
// proportions, while a smaller one is never enlarged.
void ImageSettingsDialog::fillPreview(QLabel* label, const Picture& picture)
{
    if (picture.isNull()) {
        label->clear();
        return;
    }
    QPixmap pixmap = QPixmap::fromImage(picture.toQImage());
    if (pixmap.width() > label->width() || pixmap.height() > label->height())
        pixmap = pixmap.scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    label->setPixmap(pixmap);
}

void ImageSettingsDialog::showMessage(const QString& text)
{
    m_message->setText(text);
}

void ImageSettingsDialog::updatePreview()
{
    // Returns while m_updating is set, and also before the After label has been created.
    if (m_updating || !m_previewAfter)
        return;
    const QString sizeText = tr2("%1 x %2 pixels", "%1 x %2 pixels");
    m_beforeSize->setText(sizeText.arg(m_original.width()).arg(m_original.height()));
    const QSize after = resultSize();
    m_afterSize->setText(sizeText.arg(after.width()).arg(after.height()));
    fillPreview(m_previewBefore, m_previewOriginal);
    // The product is taken in 64 bits: 50000 x 50000 is 2.5 billion, beyond an int.
    if (qint64(after.width()) * after.height() > kMaxResamplePixels) {
        showMessage(tr2("A picture of %1 x %2 pixels is too large: choose at most %3 million pixels.",
                        "Une image de %1 x %2 pixels est trop grande : choisissez au plus %3 millions de pixels.")
                        .arg(after.width())
                        .arg(after.height())
                        .arg(kMaxResamplePixels / 1000000));
        m_previewAfter->clear();
        return;
    }
    showMessage(QString());
    // The ratio of the preview's width to the original's, e.g. 400 / 4000 gives 0.1; an original
    // of width 0 gives 1.0, avoiding a division by zero.
    const double scale = m_original.width() > 0 ? double(m_previewOriginal.width()) / m_original.width() : 1.0;
    fillPreview(m_previewAfter, runChain(m_previewOriginal, scale, true));
}

void ImageSettingsDialog::accept()
{
    // With nothing changed, the result is the original itself and no adjustment is run.
    if (!hasChanges()) {
        m_result = m_original;
        QDialog::accept();
        return;
    }
    Picture out;
    {
        // The cursor is restored when this block ends, before any message is shown, and also if an
        // exception other than bad_alloc escapes.
        const BusyCursor busy;
        try {
            // A bad_alloc is turned into a null picture, so running out of memory and a failed
            // adjustment share the one message below.
            out = adjusted(m_original);
        } catch (const std::bad_alloc&) {
            out = Picture(); // reported below like any other failure
        }
    }
    if (out.isNull()) {
        // Nothing is lost: the dialog stays open with its settings, and the picture is untouched.
        const QSize size = resultSize();
        showMessage(tr2("The adjustments could not be applied to a picture of %1 x %2 pixels (too large or not "
                        "enough memory). Choose a smaller size or cancel.",
                        "Les réglages n'ont pas pu être appliqués à une image de %1 x %2 pixels (trop grande ou "
                        "mémoire insuffisante). Choisissez une taille plus petite ou annulez.")
                        .arg(size.width())
                        .arg(size.height()));
        return;
    }
    m_result = std::move(out);
    QDialog::accept();
}

void ImageSettingsDialog::reject()
{
    // Clearing the result keeps a cancelled dialog from handing back an earlier result.
    m_result.reset();
    QDialog::reject();
}

// Builds a dialog for one use: the language is set before the picture, and an empty caption keeps
// the default title; the caller gets nullopt when the dialog is cancelled or closed, otherwise
// what accept stored.
std::optional<Picture> ImageSettingsDialog::adjust(const Picture& picture, int language, QWidget* parent,
                                                   const QString& caption)
{
    ImageSettingsDialog dialog(parent);
    dialog.setLanguage(language);
    if (!caption.isEmpty())
        dialog.setCaption(caption);
    dialog.setPicture(picture);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.result();
}

} // namespace orvelle::imaging
