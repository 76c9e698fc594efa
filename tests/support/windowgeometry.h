#pragma once

// Whether every control of a window can be seen: for the window-size tables of both programs. A
// layout squeezed below what its controls need shows them clipped or at zero height, and only a
// geometry check notices it headless.

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStackedWidget>
#include <QStringList>
#include <QTabWidget>
#include <QTest>
#include <QWidget>

#include <functional>

namespace orvelle::test {

// The least size a layout gives a widget (what Qt's layouts compute for it): its minimum size when
// set, otherwise its minimum size hint (or size hint, when it may not shrink), within its maximum.
inline QSize leastSize(const QWidget* w)
{
    const QSizePolicy policy = w->sizePolicy();
    const QSize hint = w->sizeHint();
    const QSize minHint = w->minimumSizeHint();
    QSize s(0, 0);
    if (policy.horizontalPolicy() != QSizePolicy::Ignored)
        s.setWidth(policy.horizontalPolicy() & QSizePolicy::ShrinkFlag ? minHint.width()
                                                                      : std::max(hint.width(), minHint.width()));
    if (policy.verticalPolicy() != QSizePolicy::Ignored)
        s.setHeight(policy.verticalPolicy() & QSizePolicy::ShrinkFlag ? minHint.height()
                                                                     : std::max(hint.height(), minHint.height()));
    if (w->minimumWidth() > 0)
        s.setWidth(w->minimumWidth());
    if (w->minimumHeight() > 0)
        s.setHeight(w->minimumHeight());
    return s.boundedTo(w->maximumSize()).expandedTo(QSize(0, 0));
}

// Containers are entered; any other widget is a control, checked as a whole (its own inner parts,
// such as a list's scroll bars, are its business).
inline bool isContainer(const QWidget* w)
{
    return w->metaObject() == &QWidget::staticMetaObject || w->metaObject() == &QFrame::staticMetaObject ||
           qobject_cast<const QGroupBox*>(w) || qobject_cast<const QSplitter*>(w) ||
           qobject_cast<const QStackedWidget*>(w) || qobject_cast<const QTabWidget*>(w);
}

// Every control the window means to show (not hidden on purpose) that is not visible or is smaller
// than it needs, as "name: reason".
inline QStringList collapsedControls(QWidget* window)
{
    QStringList faults;
    const std::function<void(QWidget*)> walk = [&](QWidget* parent) {
        for (QObject* o : parent->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || w->isWindow() || !w->isVisibleTo(window) || qobject_cast<QSplitterHandle*>(w))
                continue;
            // A tab widget places its own tab bar (and elides or scrolls its tabs).
            if (qobject_cast<QTabWidget*>(parent) && !qobject_cast<QStackedWidget*>(w))
                continue;
            const QString name = QStringLiteral("%1 (%2)").arg(
                w->objectName().isEmpty() ? QStringLiteral("unnamed") : w->objectName(),
                QLatin1String(w->metaObject()->className()));
            const QSize least = leastSize(w);
            if (!w->isVisible())
                faults << name + QStringLiteral(": not visible");
            else if (w->height() < least.height() || w->width() < least.width() || w->height() <= 0 ||
                     w->width() <= 0)
                faults << name + QStringLiteral(": %1 x %2, needs %3 x %4")
                                     .arg(w->width())
                                     .arg(w->height())
                                     .arg(least.width())
                                     .arg(least.height());
            if (isContainer(w))
                walk(w);
        }
    };
    walk(window);
    return faults;
}

// Opens the window as a user would, at its opening size and then at its least size, and returns
// what is collapsed at either.
inline QStringList collapsedAtOpeningAndLeastSize(QWidget* window)
{
    QStringList faults;
    window->show();
    QApplication::processEvents();
    for (const QString& f : collapsedControls(window))
        faults << QStringLiteral("at %1 x %2: ").arg(window->width()).arg(window->height()) + f;
    window->resize(1, 1); // clamped to the window's minimum size
    QApplication::processEvents();
    for (const QString& f : collapsedControls(window))
        faults << QStringLiteral("at %1 x %2: ").arg(window->width()).arg(window->height()) + f;
    window->hide();
    return faults;
}

} // namespace orvelle::test
