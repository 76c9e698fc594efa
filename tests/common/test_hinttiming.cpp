// Hints show after the mouse has rested a second on a control and stay eight seconds.
#include "common/hinttiming.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolTip>
#include <QtTest>

using namespace orvelle;

class TestHintTiming : public QObject
{
    Q_OBJECT

    static void askHint(QWidget& w)
    {
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), w.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&w, &help);
    }
    static void moveMouse(QWidget& w)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(6, 6), w.mapToGlobal(QPointF(6, 6)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&w, &move);
    }

private slots:
    void restedMouseShowsTheHintForEightSeconds()
    {
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        HintTiming& timing = HintTiming::install(*app);
        QCOMPARE(&HintTiming::install(*app), &timing);
        QCOMPARE(HintTiming::WakeUpMs, 1000);
        QCOMPARE(HintTiming::ShowMs, 8000);

        QPushButton button(QStringLiteral("Save As..."));
        button.setToolTip(QStringLiteral("Save visible image with hidden data"));
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));

        // The mouse has not moved for long: the hint shows at once, for eight seconds.
        askHint(button);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), button.toolTip());
        QCOMPARE(button.toolTipDuration(), HintTiming::ShowMs);
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());

        // Asked for right after a move (Qt asks after 0.7 s): held back until the second is full.
        moveMouse(button);
        askHint(button);
        QVERIFY(timing.isHolding());
        QVERIFY(!QToolTip::isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 5000);
        QCOMPARE(QToolTip::text(), button.toolTip());
        QVERIFY(!timing.isHolding());
        QToolTip::hideText();

        // A move while held starts the rest again: the held hint is dropped.
        moveMouse(button);
        askHint(button);
        QVERIFY(timing.isHolding());
        moveMouse(button);
        QVERIFY(!timing.isHolding());
    }
};

QTEST_MAIN(TestHintTiming)
#include "test_hinttiming.moc"
