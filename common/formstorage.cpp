/*
 * Binds named settings items to a window's controls and keeps them in a settings file section.
 * Each item is a getter and setter over text: addItem builds one from a control's Qt property,
 * with special handling for pane sizes, the active tab page and visibility, and addValue takes one
 * directly. An event filter on the window drives the timing: the first Show restores the items and
 * the window placement, and a non-spontaneous Hide after a show saves them. Application quit also
 * saves a window that is still shown. toStored and fromStored convert between property values and
 * the file's text, and a failed save is reported through saveFailed or an error box.
 */
#include "common/formstorage.h"

#include "common/dialogs.h"
#include "common/shortcutfield.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QEvent>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaProperty>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

namespace orvelle {

namespace {

// The Qt property that holds a stored property of a control. Empty when there is none.
QByteArray qtPropertyFor(const QObject* control, const QString& stored)
{
    const QMetaObject* meta = control->metaObject();
    // A property of exactly that name on a control of our own wins: it is what that control means by
    // the name. Then the standard controls' counterparts; then the lower-case-first form ("zoomFilter"),
    // which comes last because Qt's "down" (pressed now) is not the stored "Down" (toggled on).
    const QByteArray exact = stored.toLatin1();
    // For example ColourButton declares ColorValue, so "ColorValue" maps straight to that
    // property.
    if (meta->indexOfProperty(exact.constData()) >= 0)
        return exact;
    const auto is = [control](const char* cls) { return control->inherits(cls); };
    if (stored == QLatin1String("Checked") || stored == QLatin1String("Down")) {
        if (is("QAbstractButton") || is("QAction") || is("QGroupBox"))
            return "checked";
    } else if (stored == QLatin1String("Value") || stored == QLatin1String("Position")) {
        if (is("QAbstractSpinBox") || is("QAbstractSlider") || is("QProgressBar"))
            return "value";
    } else if (stored == QLatin1String("ItemIndex") || stored == QLatin1String("TabIndex")) {
        if (is("QComboBox") || is("QTabWidget") || is("QTabBar") || is("QStackedWidget"))
            return "currentIndex";
        if (is("QListWidget"))
            return "currentRow";
    } else if (stored == QLatin1String("Caption")) {
        if (is("QAbstractButton") || is("QLabel") || is("QAction"))
            return "text";
        if (is("QGroupBox"))
            return "title";
        // Order matters: QLabel, buttons and QGroupBox are also QWidgets, so they are matched
        // above before falling back to windowTitle.
        if (is("QWidget"))
            return "windowTitle";
    } else if (stored == QLatin1String("Text")) {
        if (is("QLineEdit") || is("QLabel"))
            return "text";
        if (is("QComboBox"))
            return "currentText";
        if (is("QPlainTextEdit") || is("QTextEdit"))
            return "plainText";
    } else if (stored == QLatin1String("ShortCut")) {
        if (is("QAction") || is("QAbstractButton"))
            return "shortcut";
    } else if (stored == QLatin1String("Visible")) {
        if (is("QWidget") || is("QAction"))
            return "visible";
    }
    // "ZoomFilter" becomes "zoomFilter"; an empty stored name stays empty, finds no property and
    // yields an empty result.
    QByteArray lowered = exact;
    if (!lowered.isEmpty())
        lowered[0] = char(QChar::toLower(uint(lowered[0])));
    if (meta->indexOfProperty(lowered.constData()) >= 0)
        return lowered;
    return {};
}

int tColorFrom(const QColor& c)
{
    // Red goes in the low byte, green in the next and blue in the third; QColor(255, 128, 0) gives
    // 255 | 32768 = 33023. Alpha is not stored.
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

QColor colorFromTColor(int v)
{
    // Only the low 24 bits are read, so 33023 comes back as red 255, green 128, blue 0, fully
    // opaque.
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

} // namespace

// The storage object is a child of the window, and with no file given it uses programSettings().
FormStorage::FormStorage(QWidget* window, QString storagePath, Placement placement, SettingsFile* file)
    : QObject(window), m_window(window), m_path(std::move(storagePath)), m_placement(placement),
      m_file(file ? file : &programSettings())
{
    if (window)
        window->installEventFilter(this);
    // A window still open when the program ends has not been closed, so it has not written yet.
    if (QCoreApplication::instance()) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            // Only a window shown since its last save is written, so one already saved on hide is
            // not written again at quit.
            if (m_shownSinceSave)
                saveAndReport();
        });
    }
}

QString FormStorage::toStored(const QVariant& value)
{
    // Booleans become TRUE or FALSE, colours their number, shortcuts their code and string lists
    // comma-joined text; enumerations are stored as their integer.
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case QMetaType::QColor:
        return QString::number(tColorFrom(value.value<QColor>()));
    case QMetaType::QKeySequence:
        return QString::number(shortcutCode(value.value<QKeySequence>()));
    case QMetaType::QStringList:
        return value.toStringList().join(QLatin1Char(','));
    default:
        break;
    }
    if (value.metaType().flags() & QMetaType::IsEnumeration)
        return QString::number(value.toInt());
    return value.toString();
}

QVariant FormStorage::fromStored(const QString& text, QMetaType type, bool* ok)
{
    *ok = true;
    switch (type.id()) {
    case QMetaType::Bool: {
        const std::optional<bool> b = SettingsFile::parseBool(text);
        *ok = b.has_value();
        return QVariant(b.value_or(false));
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: {
        // Every integer width is parsed as a 64-bit number and handed back in a qlonglong variant.
        const qlonglong n = text.trimmed().toLongLong(ok);
        return QVariant(n);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return QVariant(text.trimmed().toDouble(ok));
    case QMetaType::QColor: {
        const int n = text.trimmed().toInt(ok);
        return QVariant(colorFromTColor(n));
    }
    case QMetaType::QKeySequence: {
        const int n = text.trimmed().toInt(ok);
        return QVariant(keySequenceFromCode(n));
    }
    case QMetaType::QStringList:
        // Empty text gives an empty list; splitting it would give one empty name instead.
        return QVariant(text.isEmpty() ? QStringList() : text.split(QLatin1Char(',')));
    case QMetaType::QString:
        return QVariant(text);
    default:
        break;
    }
    if (type.flags() & QMetaType::IsEnumeration)
        return QVariant(text.trimmed().toInt(ok));
    // Any other type goes through QVariant::convert from text, and ok reports whether that
    // conversion succeeded.
    QVariant v(text);
    *ok = v.convert(type);
    return v;
}

bool FormStorage::addItem(QObject* control, const QString& property)
{
    // Item names are built as "<objectName>.<property>", so a control without a name cannot be
    // stored; it is warned about and refused.
    if (!control || control->objectName().isEmpty()) {
        qWarning("FormStorage %s: item %s of a control without an object name", qPrintable(m_path),
                 qPrintable(property));
        return false;
    }
    const QString name = control->objectName() + QLatin1Char('.') + property;
    // The guarded pointer lets the getter return empty text and the setter do nothing once the
    // control is destroyed.
    QPointer<QObject> guarded(control);
    auto* widget = qobject_cast<QWidget*>(control);

    // Sizes of panes are not plain writable properties of a widget; keep them by resizing.
    if (widget && (property == QLatin1String("Height") || property == QLatin1String("Width"))) {
        const bool height = property == QLatin1String("Height");
        QPointer<QWidget> w(widget);
        addValue(
            name, [w, height] { return w ? QString::number(height ? w->height() : w->width()) : QString(); },
            [w, height](const QString& text) {
                bool ok = false;
                const int v = text.trimmed().toInt(&ok);
                // Text that does not parse, a negative value or one above 32767 leaves the
                // widget's size as it is.
                if (!w || !ok || v < 0 || v > 32767)
                    return;
                if (height)
                    w->resize(w->width(), v);
                else
                    w->resize(v, w->height());
            });
        return true;
    }
    // A page is remembered by its name, so that adding a page does not shift the stored choice.
    if (property == QLatin1String("ActivePage")) {
        if (auto* tabs = qobject_cast<QTabWidget*>(control)) {
            QPointer<QTabWidget> t(tabs);
            addValue(
                name, [t] { return t && t->currentWidget() ? t->currentWidget()->objectName() : QString(); },
                [t](const QString& text) {
                    if (!t)
                        return;
                    // An unknown name leaves the current page; the loop does not stop, so if two
                    // pages share a name the later one is chosen.
                    for (int i = 0; i < t->count(); ++i) {
                        if (t->widget(i)->objectName() == text)
                            t->setCurrentIndex(i);
                    }
                });
            return true;
        }
    }
    if (property == QLatin1String("Visible") && widget) {
        QPointer<QWidget> w(widget);
        // isHidden says what the window asked for, also while the window itself is not shown yet.
        addValue(
            name, [w] { return w ? toStored(!w->isHidden()) : QString(); },
            [w](const QString& text) {
                // Text that is not a boolean leaves the widget's visibility as it is.
                if (const std::optional<bool> b = SettingsFile::parseBool(text); w && b)
                    w->setVisible(*b);
            });
        return true;
    }

    const QByteArray qtName = qtPropertyFor(control, property);
    if (qtName.isEmpty()) {
        qWarning("FormStorage %s: %s has no property for %s", qPrintable(m_path), control->metaObject()->className(),
                 qPrintable(name));
        return false;
    }
    // The property's meta data is captured now so the setter knows which type to parse the text
    // into.
    const QMetaProperty meta = control->metaObject()->property(control->metaObject()->indexOfProperty(qtName));
    addValue(
        name, [guarded, qtName] { return guarded ? toStored(guarded->property(qtName.constData())) : QString(); },
        [guarded, qtName, meta](const QString& text) {
            if (!guarded)
                return;
            bool ok = false;
            const QVariant v = fromStored(text, meta.metaType(), &ok);
            // A value that does not parse is as good as missing: the control keeps its default.
            if (ok)
                guarded->setProperty(qtName.constData(), v);
        });
    return true;
}

bool FormStorage::addItems(QObject* control, const QStringList& properties)
{
    bool all = true;
    // addItem is called before the && so every property is tried even after a failure; the result
    // is false if any one failed.
    for (const QString& p : properties)
        all = addItem(control, p) && all;
    return all;
}

void FormStorage::addValue(const QString& itemName, std::function<QString()> get,
                           std::function<void(const QString&)> set)
{
    // Items keep the order they were added, and restore and save walk them in that order. A name
    // added twice gives two items: both are set on restore, and on save the later one's value is
    // written last.
    m_items.push_back(Item{itemName, std::move(get), std::move(set)});
}

QStringList FormStorage::itemNames() const
{
    QStringList out;
    for (const Item& i : m_items)
        out.append(i.name);
    return out;
}

// These three reach keys of sections under the storage path directly, without going through the
// item list.
QString FormStorage::readValue(const QString& subPath, const QString& name, const QString& fallback) const
{
    return m_file->value(SettingsFile::sectionFor(m_path, subPath), name).value_or(fallback);
}

int FormStorage::readInt(const QString& subPath, const QString& name, int fallback) const
{
    return m_file->intValue(SettingsFile::sectionFor(m_path, subPath), name).value_or(fallback);
}

void FormStorage::writeValue(const QString& subPath, const QString& name, const QString& value)
{
    m_file->setValue(SettingsFile::sectionFor(m_path, subPath), name, value);
}

void FormStorage::restore()
{
    // Restoring runs once per storage object, so showing the window again does not overwrite the
    // user's changes with the stored values.
    if (m_restored)
        return;
    m_restored = true;
    const QString sec = section();
    for (const Item& item : m_items) {
        // A key missing from the file leaves that control at its default.
        if (const std::optional<QString> v = m_file->value(sec, item.name))
            item.set(*v);
    }
    restorePlacement();
}

Status FormStorage::save()
{
    const QString sec = section();
    // Every item is written, even one whose control is gone; its getter then gives empty text.
    for (const Item& item : m_items)
        m_file->setValue(sec, item.name, item.get());
    storePlacement();
    // The flag is cleared whatever flush returns, so nothing more is written until the window is
    // shown again.
    m_shownSinceSave = false;
    return m_file->flush();
}

void FormStorage::saveAndStopWatching()
{
    if (!m_window)
        return;
    // The filter goes first so that the hide which comes as the window closes cannot save a second
    // time.
    m_window->removeEventFilter(this);
    if (m_window->isVisible() && m_shownSinceSave)
        saveAndReport();
}

void FormStorage::saveAndReport()
{
    Status s = save();
    if (s)
        return;
    // Unless the window handles it, the user learns that the choices were not kept.
    if (isSignalConnected(QMetaMethod::fromSignal(&FormStorage::saveFailed)))
        emit saveFailed(s.error());
    else
        dialogs().error(m_window, QString(), s.error());
}

void FormStorage::restorePlacement()
{
    if (m_placement == Placement::None || !m_window)
        return;
    const QString sec = section();
    const std::optional<int> left = m_file->intValue(sec, QStringLiteral("Left"));
    const std::optional<int> top = m_file->intValue(sec, QStringLiteral("Top"));
    const std::optional<int> width = m_file->intValue(sec, QStringLiteral("Width"));
    const std::optional<int> height = m_file->intValue(sec, QStringLiteral("Height"));
    // Each coordinate must be present and its magnitude below 32768, and both width and height
    // must be between 1 and 32767; otherwise that part of the placement is not applied.
    if (left && top && std::abs(*left) < 32768 && std::abs(*top) < 32768)
        m_window->move(*left, *top);
    if (width && height && *width > 0 && *height > 0 && *width < 32768 && *height < 32768)
        m_window->resize(*width, *height);
    if (m_placement == Placement::PositionSizeState) {
        // 2 is the maximised state; a window never comes back minimised, which would look like a
        // program that did not start.
        if (m_file->intValue(sec, QStringLiteral("WindowState")).value_or(0) == 2)
            m_window->setWindowState(m_window->windowState() | Qt::WindowMaximized);
    }
}

void FormStorage::storePlacement()
{
    if (m_placement == Placement::None || !m_window)
        return;
    const QString sec = section();
    const bool maximised = m_window->isMaximized();
    // The normal geometry, so that un-maximising after the next start gives the user's size back.
    const QRect normal = maximised ? m_window->normalGeometry() : QRect(m_window->pos(), m_window->size());
    m_file->setInt(sec, QStringLiteral("Left"), normal.x());
    m_file->setInt(sec, QStringLiteral("Top"), normal.y());
    m_file->setInt(sec, QStringLiteral("Width"), normal.width());
    m_file->setInt(sec, QStringLiteral("Height"), normal.height());
    if (m_placement == Placement::PositionSizeState)
        m_file->setInt(sec, QStringLiteral("WindowState"), maximised ? 2 : 0);
}

bool FormStorage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        // Every show sets the flag, but only the first one restores.
        if (event->type() == QEvent::Show) {
            restore();
            m_shownSinceSave = true;
        } else if (event->type() == QEvent::Hide && !event->spontaneous() && m_shownSinceSave) {
            // A spontaneous hide is the window being minimised, not closed.
            saveAndReport();
        }
    }
    // Events are passed on and never consumed, so the window handles its own show and hide as
    // usual.
    return QObject::eventFilter(watched, event);
}

} // namespace orvelle
