/*
 * Binds catalogue numbers to controls and switches the whole program between English and French.
 * LanguageTexts keeps a list of setters, each holding a guarded pointer to its control. Its
 * setLanguage looks every number up again in the catalogue and hands the text to its setter, while
 * the static setters choose by control type where a caption, hint or item goes. LanguageSwitch is
 * a singleton that is never freed: it swaps Qt's own French translator, then calls each live
 * window's registered setLanguage with id index + 1.
 */
#include "common/language.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTranslator>
#include <QWidget>

namespace orvelle {

LanguageTexts::LanguageTexts(const TextCatalogue* catalogue) : m_catalogue(catalogue ? catalogue : &programCatalogue())
{
}

void LanguageTexts::setCaption(QObject* control, const QString& text)
{
    // Order matters: QMenu is a QWidget, so it is tested before the final QWidget branch, which
    // takes every other widget. A tab page's parent is the tab widget's internal stack, whose
    // parent is the tab widget, hence the two parentWidget steps.
    if (auto* menu = qobject_cast<QMenu*>(control))
        menu->setTitle(text);
    else if (auto* action = qobject_cast<QAction*>(control))
        action->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(control))
        group->setTitle(text);
    else if (auto* widget = qobject_cast<QWidget*>(control)) {
        // A page of a tab widget shows its caption on its tab.
        if (auto* tabs =
                widget->parentWidget() ? qobject_cast<QTabWidget*>(widget->parentWidget()->parentWidget()) : nullptr;
            tabs && tabs->indexOf(widget) >= 0)
            tabs->setTabText(tabs->indexOf(widget), text);
        else
            widget->setWindowTitle(text);
    }
}

void LanguageTexts::setHint(QObject* control, const QString& text)
{
    // An action or widget gets the same text as its tool tip and its status tip.
    if (auto* action = qobject_cast<QAction*>(control)) {
        action->setToolTip(text);
        action->setStatusTip(text);
    } else if (auto* widget = qobject_cast<QWidget*>(control)) {
        widget->setToolTip(text);
        widget->setStatusTip(text);
    }
}

void LanguageTexts::setItem(QObject* control, int index, const QString& text)
{
    // Each branch checks the index first, so an index outside the control's items is ignored;
    // QListWidget::item returns null for such an index.
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        if (index >= 0 && index < combo->count())
            combo->setItemText(index, text);
    } else if (auto* list = qobject_cast<QListWidget*>(control)) {
        if (QListWidgetItem* it = list->item(index))
            it->setText(text);
    } else if (auto* tabs = qobject_cast<QTabWidget*>(control)) {
        if (index >= 0 && index < tabs->count())
            tabs->setTabText(index, text);
    } else if (auto* bar = qobject_cast<QTabBar*>(control)) {
        if (index >= 0 && index < bar->count())
            bar->setTabText(index, text);
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
        // A group of choices: its radio buttons in the order they were created.
        const QList<QRadioButton*> buttons = group->findChildren<QRadioButton*>();
        // findChildren searches recursively, so radio buttons anywhere below the group are
        // counted, not only its direct children.
        if (index >= 0 && index < buttons.size())
            buttons[index]->setText(text);
    }
}

void LanguageTexts::caption(QObject* control, int n)
{
    // The binding can outlive its control: the guarded pointer becomes null when the control is
    // destroyed, and the setter then does nothing.
    QPointer<QObject> c(control);
    text(n, [c](const QString& t) {
        if (c)
            setCaption(c, t);
    });
}

void LanguageTexts::hint(QObject* control, int n)
{
    QPointer<QObject> c(control);
    text(n, [c](const QString& t) {
        if (c)
            setHint(c, t);
    });
}

void LanguageTexts::item(QObject* control, int index, int n)
{
    QPointer<QObject> c(control);
    text(n, [c, index](const QString& t) {
        if (c)
            setItem(c, index, t);
    });
}

void LanguageTexts::text(int n, std::function<void(const QString&)> set)
{
    // Registering applies nothing yet; the text appears at the next setLanguage. Bindings are only
    // added, never removed.
    m_bindings.push_back(Binding{n, std::move(set)});
}

void LanguageTexts::setLanguage(int id)
{
    // m_language and the texts stay unchanged for any id other than English or French.
    if (id != TextCatalogue::English && id != TextCatalogue::French)
        return;
    m_language = id;
    // Every binding is applied again in registration order, even when id equals the current
    // language.
    for (const Binding& b : m_bindings)
        b.set(m_catalogue->text(id, b.n));
}

LanguageSwitch::LanguageSwitch() : m_qtPath(QLibraryInfo::path(QLibraryInfo::TranslationsPath)) {}

LanguageSwitch& LanguageSwitch::instance()
{
    static LanguageSwitch* s = new LanguageSwitch; // lives as long as the program
    return *s;
}

void LanguageSwitch::addWindow(QObject* owner, std::function<void(int id)> setLangue)
{
    m_windows.push_back(Window{QPointer<QObject>(owner), std::move(setLangue)});
}

void LanguageSwitch::installQtTranslations(bool french)
{
    // The previous translator is removed before a new one is loaded, so at most one of these is
    // installed; switching to English stops after this removal.
    if (m_qtTranslator) {
        QCoreApplication::removeTranslator(m_qtTranslator);
        delete m_qtTranslator;
        m_qtTranslator = nullptr;
    }
    if (!french)
        return;
    auto* translator = new QTranslator;
    // "qtbase_fr" covers the standard dialogs and widgets; without it they stay in English, which
    // is the best we can do on an installation that lacks the file.
    if (translator->load(QStringLiteral("qtbase_fr"), m_qtPath) && QCoreApplication::installTranslator(translator)) {
        m_qtTranslator = translator;
    } else {
        delete translator;
        qWarning("Qt's French translations were not found in %s", qPrintable(m_qtPath));
    }
}

bool LanguageSwitch::apply(int index)
{
    // An invalid index is rejected before any state or translator is touched.
    if (index != 0 && index != 1)
        return false;
    m_index = index;
    installQtTranslations(index == 1);
    // Index 0 gives catalogue id 1 (English), index 1 gives id 2 (French).
    const int id = index + 1;
    // Windows destroyed in the meantime drop out of the list.
    std::erase_if(m_windows, [](const Window& w) { return w.owner.isNull(); });
    const std::vector<Window> windows = m_windows; // a setLanguage may register more windows
    for (const Window& w : windows) {
        // The owner is checked again, because an earlier setLanguage in this loop may have
        // destroyed a later window.
        if (w.owner)
            w.setLangue(id);
    }
    // Emitted only after every window has switched, so listeners see the new texts.
    emit languageChanged(index);
    return true;
}

} // namespace orvelle
