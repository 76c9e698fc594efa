#include "common/colourbutton.h"

#include "common/dialogs.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

namespace orvelle {

ColourButton::ColourButton(QWidget* parent) : QToolButton(parent)
{
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(24, 14));
    connect(this, &QToolButton::clicked, this, [this] { choose(); });
    paintSwatch();
}

void ColourButton::setColour(const QColor& colour)
{
    if (!colour.isValid() || colour == m_colour)
        return;
    m_colour = colour;
    paintSwatch();
    emit colourChanged(m_colour);
}

QString ColourButton::customColours()
{
    QStringList names;
    for (int i = 0; i < QColorDialog::customCount(); ++i)
        names << QColorDialog::customColor(i).name();
    return names.join(QLatin1Char(','));
}

void ColourButton::setCustomColours(const QString& names)
{
    const QStringList list = names.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (int i = 0; i < list.size() && i < QColorDialog::customCount(); ++i) {
        const QColor c(list[i].trimmed());
        if (c.isValid())
            QColorDialog::setCustomColor(i, c);
    }
}

bool ColourButton::choose()
{
    const QColor chosen = dialogs().colour(window(), text(), m_colour);
    if (!chosen.isValid())
        return false;
    setColour(chosen);
    return true;
}

void ColourButton::paintSwatch()
{
    QPixmap swatch(iconSize());
    swatch.fill(m_colour);
    QPainter p(&swatch);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    p.end();
    setIcon(QIcon(swatch));
}

} // namespace orvelle
