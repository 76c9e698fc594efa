/*
 * Builds the dark look both programs apply at start: the Fusion style with a palette of fixed
 * colours. The disabled group gets its own greys.
 */
#include "common/appstyle.h"

#include <QApplication>
#include <QStyleFactory>

namespace orvelle {

QPalette darkPalette()
{
    const QColor window(45, 45, 48);
    const QColor base(30, 30, 32);
    const QColor button(55, 55, 60);
    const QColor highlight(0, 122, 204);
    const QColor disabledText(127, 127, 127);

    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, DarkTextColour);
    p.setColor(QPalette::Base, base);
    // Alternate rows share the window colour, so striped views show no visible stripe.
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, button);
    p.setColor(QPalette::ToolTipText, DarkTextColour);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Text, DarkTextColour);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, DarkTextColour);
    p.setColor(QPalette::BrightText, QColor(255, 80, 80));
    p.setColor(QPalette::Link, QColor(86, 156, 214));
    p.setColor(QPalette::LinkVisited, QColor(160, 120, 210));
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Light, QColor(80, 80, 85));
    p.setColor(QPalette::Midlight, QColor(65, 65, 70));
    p.setColor(QPalette::Mid, QColor(40, 40, 43));
    p.setColor(QPalette::Dark, QColor(25, 25, 27));
    p.setColor(QPalette::Shadow, Qt::black);
    // Disabled commands must look disabled: the tables of enabled states are part of the interface.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(70, 70, 75));
    return p;
}

void applyDarkStyle(QApplication& app)
{
    // When Fusion cannot be created, the palette is still applied over the current style.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(fusion);
    app.setPalette(darkPalette());
}

} // namespace orvelle
