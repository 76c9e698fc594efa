#pragma once

// What a window shows in words, for the language tables of both programs: every text a user can
// read in it (captions, items, tabs, menus, the title, hints), the ones left in English in French,
// and the ones drawn narrower than they need. A text left in the other language, or cut by its
// control, only shows on screen; these walks find both headless.

#include "common/textcatalogue.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTextDocument>
#include <QWidget>

namespace orvelle::test {

// A text as the catalogue holds it: the mnemonic marks of a caption are display, not wording.
inline QString plainCaption(QString text)
{
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

struct ShownText
{
    QString where; // "object name (class): role"
    QString text;
};

inline QString describe(const QObject* o, const char* role)
{
    return QStringLiteral("%1 (%2): %3")
        .arg(o->objectName().isEmpty() ? QStringLiteral("unnamed") : o->objectName(),
             QLatin1String(o->metaObject()->className()), QLatin1String(role));
}

// The items of a menu and of its sub-menus.
inline void menuTexts(const QMenu* menu, QList<ShownText>& out)
{
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible())
            continue;
        out.push_back({describe(a, "item"), plainCaption(a->text())});
        if (!a->statusTip().isEmpty())
            out.push_back({describe(a, "hint"), a->statusTip()});
        if (a->menu())
            menuTexts(a->menu(), out);
    }
}

// Every text the window shows: its title, and for each widget meant to be shown its caption,
// items, tabs and hint; the menus of its menu bar. Texts the user typed or chose (edit fields,
// rich text views, image views) are not the window's own and are left out.
inline QList<ShownText> shownTexts(QWidget* window)
{
    QList<ShownText> out;
    out.push_back({describe(window, "title"), window->windowTitle()});
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->isWindow() && !qobject_cast<QMenu*>(w))
            continue;
        if (!qobject_cast<QMenu*>(w) && !w->isVisibleTo(window))
            continue;
        if (!w->toolTip().isEmpty())
            out.push_back({describe(w, "hint"), w->toolTip()});
        if (auto* l = qobject_cast<QLabel*>(w)) {
            QString t = l->text();
            if (Qt::mightBeRichText(t)) {
                QTextDocument d;
                d.setHtml(t);
                t = d.toPlainText();
            }
            out.push_back({describe(w, "caption"), plainCaption(t)});
        } else if (auto* b = qobject_cast<QAbstractButton*>(w))
            out.push_back({describe(w, "caption"), plainCaption(b->text())});
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            out.push_back({describe(w, "caption"), plainCaption(g->title())});
        else if (auto* c = qobject_cast<QComboBox*>(w)) {
            if (!c->isEditable())
                for (int i = 0; i < c->count(); ++i)
                    out.push_back({describe(w, "item"), c->itemText(i)});
        } else if (auto* t = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < t->count(); ++i)
                out.push_back({describe(w, "tab"), plainCaption(t->tabText(i))});
        } else if (auto* list = qobject_cast<QListWidget*>(w)) {
            for (int i = 0; i < list->count(); ++i)
                out.push_back({describe(w, "item"), list->item(i)->text()});
        } else if (auto* bar = qobject_cast<QMenuBar*>(w)) {
            for (QAction* a : bar->actions())
                if (a->menu()) {
                    out.push_back({describe(a->menu(), "menu"), plainCaption(a->text())});
                    menuTexts(a->menu(), out);
                }
        }
    }
    for (QDockWidget* d : window->findChildren<QDockWidget*>())
        out.push_back({describe(d, "title"), d->windowTitle()});
    return out;
}

// Texts that are the same in every language: empty, figures and sizes ("320 x 240"), signs, file
// names and addresses, and the words of allowed (product names, language names, units).
inline bool isLanguageFree(const QString& text, const QStringList& allowed)
{
    static const QRegularExpression wordless(QStringLiteral("^[^\\p{L}]*$"));
    static const QRegularExpression size(QStringLiteral("\\d+\\s*x\\s*\\d+"));
    static const QRegularExpression fileOrAddress(
        QStringLiteral("^(\\S+\\.(png|jpe?g|bmp|gif|tiff?|txt|cc|ini|dat)|https?://\\S+|www\\.\\S+)$"),
        QRegularExpression::CaseInsensitiveOption);
    QString t = text.trimmed();
    if (allowed.contains(t) || fileOrAddress.match(t).hasMatch())
        return true;
    t.replace(size, QString());
    for (const QString& word : allowed)
        t.replace(QRegularExpression(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(word))), QString());
    return wordless.match(t).hasMatch();
}

// The texts a window shows in French that are still English: a French text that is neither in the
// French catalogue nor language free, and that is in the English catalogue or among the texts the
// same window showed in English. As "where: text".
inline QStringList textsLeftInEnglish(const QList<ShownText>& english, const QList<ShownText>& french,
                                      const TextCatalogue& catalogue, const QStringList& allowed)
{
    const auto values = [&](int language) {
        QSet<QString> v;
        for (int n = 1; n < 1000; ++n)
            if (catalogue.contains(language * 1000 + n))
                v.insert(catalogue.text(language, n).trimmed());
        return v;
    };
    const QSet<QString> frenchTexts = values(TextCatalogue::French);
    QSet<QString> englishTexts = values(TextCatalogue::English);
    for (const ShownText& s : english)
        englishTexts.insert(s.text.trimmed());
    // A text made of a catalogue text and figures ("Taille de l'image : 640 x 480").
    const auto composedOf = [&](const QString& t, const QSet<QString>& known) {
        for (const QString& k : known)
            if (k.size() >= 4 && t.startsWith(k) && isLanguageFree(t.mid(k.size()), allowed))
                return true;
        return false;
    };
    QStringList faults;
    for (const ShownText& s : french) {
        const QString t = s.text.trimmed();
        if (frenchTexts.contains(t) || isLanguageFree(t, allowed) || composedOf(t, frenchTexts))
            continue;
        if (englishTexts.contains(t) || composedOf(t, englishTexts))
            faults << s.where + QStringLiteral(": \"") + s.text + QLatin1Char('"');
    }
    return faults;
}

// The captions drawn narrower than their text needs: one-line labels, buttons, check and radio
// boxes, group box titles and combo box items, as "where: needs N, has M".
inline QStringList clippedTexts(QWidget* window)
{
    QStringList faults;
    const auto check = [&](const QWidget* w, const char* role, const QString& text, int needed, int has) {
        if (needed > has)
            faults << describe(w, role) + QStringLiteral(" \"%1\" needs %2, has %3").arg(text).arg(needed).arg(has);
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->isWindow() || !w->isVisibleTo(window) || w->width() <= 0)
            continue;
        const QFontMetrics fm = w->fontMetrics();
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (l->wordWrap() || l->text().isEmpty() || Qt::mightBeRichText(l->text()) || !l->pixmap().isNull())
                continue;
            const QString t = plainCaption(l->text());
            const int line = [&] {
                int widest = 0;
                for (const QString& part : t.split(QLatin1Char('\n')))
                    widest = std::max(widest, fm.horizontalAdvance(part));
                return widest;
            }();
            check(w, "caption", t, line, l->contentsRect().width() - 2 * l->margin());
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            if (b->text().isEmpty())
                continue;
            // The room a button's own size hint asks for its text, icon and frame.
            check(w, "caption", plainCaption(b->text()), b->sizeHint().width(), b->width());
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            if (!g->title().isEmpty())
                check(w, "title", g->title(), fm.horizontalAdvance(plainCaption(g->title())) + 8, g->width());
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            if (c->isEditable() || c->count() == 0)
                continue;
            // The combo box's text area: its width less the frame and the arrow.
            QStyleOptionComboBox o;
            o.initFrom(c);
            const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, c);
            for (int i = 0; i < c->count(); ++i)
                check(w, "item", c->itemText(i), fm.horizontalAdvance(c->itemText(i)), field.width());
        }
    }
    return faults;
}

} // namespace orvelle::test
