/*
 * Implements a tool button that shows its colour as a small swatch icon and opens the colour
 * dialog when clicked. It keeps its own list of custom colours, which can be saved and restored as
 * one comma-separated string. setColour repaints the swatch and emits colourChanged only on a real
 * change.
 */
#include "common/colourbutton.h"

#include "common/dialogs.h"

#include <QPainter>
#include <QPixmap>

namespace orvelle {

// The custom colour slots start white, CustomColourCount of them.
ColourButton::ColourButton(QWidget* parent) : QToolButton(parent), m_custom(CustomColourCount, QColor(Qt::white))
{
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(24, 14));
    connect(this, &QToolButton::clicked, this, [this] { choose(); });
    paintSwatch();
}

void ColourButton::setColour(const QColor& colour)
{
    // An invalid colour or the current one changes nothing and emits no signal.
    if (!colour.isValid() || colour == m_colour)
        return;
    m_colour = colour;
    paintSwatch();
    emit colourChanged(m_colour);
}

int ColourButton::colorValue() const
{
    // Packs red into the low byte, then green and blue: rgb(255, 128, 0) gives 255 + 32768 =
    // 33023.
    return m_colour.red() | (m_colour.green() << 8) | (m_colour.blue() << 16);
}

QString ColourButton::customColours() const
{
    QStringList names;
    for (const QColor& c : m_custom)
        names << c.name();
    return names.join(QLatin1Char(','));
}

void ColourButton::setCustomColours(const QString& names)
{
    // Missing or invalid names fill their slot with white; extra names past CustomColourCount are
    // ignored.
    const QStringList list = names.split(QLatin1Char(','));
    for (int i = 0; i < CustomColourCount; ++i) {
        const QColor c(list.value(i).trimmed());
        m_custom[i] = c.isValid() ? c : QColor(Qt::white);
    }
}

bool ColourButton::choose()
{
    QList<QColor> custom = m_custom;
    const QColor chosen = dialogs().colour(window(), text(), m_colour, &custom);
    // The spare colours the user made are kept whether or not a colour was chosen.
    for (int i = 0; i < CustomColourCount; ++i)
        m_custom[i] = custom.value(i).isValid() ? custom.value(i) : QColor(Qt::white);
    // An invalid result from the dialog leaves the colour as it was and reports false.
    if (!chosen.isValid())
        return false;
    setColour(chosen);
    return true;
}

void ColourButton::paintSwatch()
{
    // The swatch takes the button's icon size, 24 × 14 as set in the constructor, with a one-pixel
    // border in the Mid colour.
    QPixmap swatch(iconSize());
    swatch.fill(m_colour);
    QPainter p(&swatch);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    p.end();
    setIcon(QIcon(swatch));
}

} // namespace orvelle
