#pragma once

#include "common/textcatalogue.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QTranslator;

namespace orvelle {

// The translatable texts of one window: which control shows which catalogue number. A window
// registers its controls once and calls setLanguage(id) from its own setLanguage.
class LanguageTexts
{
public:
    // catalogue defaults to programCatalogue().
    explicit LanguageTexts(const TextCatalogue* catalogue = nullptr);

    // The caption: text of a button, label or action, title of a menu or group box, window title
    // of a window or dock.
    void caption(QObject* control, int n);
    // The hint: tool tip and status-bar text.
    void hint(QObject* control, int n);
    // Item `index` of a combo box, list, tab bar, or the index-th radio button inside a group box.
    void item(QObject* control, int index, int n);
    // Any other use of a text (a message kept for later, a status prefix).
    void text(int n, std::function<void(const QString&)> set);

    // Applies language id (1 English, 2 French) to every registered text. Other ids change nothing.
    void setLanguage(int id);
    int language() const { return m_language; }

    static void setCaption(QObject* control, const QString& text);
    static void setHint(QObject* control, const QString& text);
    static void setItem(QObject* control, int index, const QString& text);

private:
    struct Binding
    {
        int n;
        std::function<void(const QString&)> set;
    };
    const TextCatalogue* m_catalogue;
    std::vector<Binding> m_bindings;
    int m_language = TextCatalogue::English;
};

// The interface language of the running program: index 0 English, 1 French, as the configuration
// window's "Translation" choice. Switching it installs or removes Qt's own French texts (the
// standard dialogs, the context menus) and then calls every registered setLanguage in the order of
// registration (main window, full-screen preview, configuration window).
class LanguageSwitch : public QObject
{
    Q_OBJECT

public:
    static LanguageSwitch& instance();

    // setLangue receives the language id (1 or 2); the registration ends when owner is destroyed.
    void addWindow(QObject* owner, std::function<void(int id)> setLangue);

    // Index 0 or 1: switches and returns true. Any other index changes nothing and returns false.
    bool apply(int index);
    int currentIndex() const { return m_index; }
    // The catalogue language id of the current index (1 or 2).
    int currentId() const { return m_index + 1; }
    bool qtTranslationsLoaded() const { return m_qtTranslator != nullptr; }

    // Where Qt's own translation files are looked for; tests point it at a folder of their own.
    void setQtTranslationsPath(const QString& path) { m_qtPath = path; }

signals:
    void languageChanged(int index);

private:
    LanguageSwitch();
    void installQtTranslations(bool french);

    struct Window
    {
        QPointer<QObject> owner;
        std::function<void(int)> setLangue;
    };
    std::vector<Window> m_windows;
    QTranslator* m_qtTranslator = nullptr;
    QString m_qtPath;
    int m_index = 0;
};

// Windows with texts of their own read the current index when they are shown: 1 gives French.
inline int currentLanguageIndex()
{
    return LanguageSwitch::instance().currentIndex();
}

} // namespace orvelle
