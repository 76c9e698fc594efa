#pragma once

#include <QColor>
#include <QString>
#include <QToolButton>

namespace orvelle {

// A colour selector: a button with the colour's swatch and a caption; a click opens the colour
// dialog through the dialogs seam. ColorValue and CustomColors are what window storage keeps
// ("ColorBackground.ColorValue", "ColorBackground.CustomColors"); the custom colours are the colour
// dialog's sixteen spare colours, written as "#rrggbb" names separated by commas.
class ColourButton : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(QColor ColorValue READ colour WRITE setColour NOTIFY colourChanged)
    Q_PROPERTY(QString CustomColors READ customColours WRITE setCustomColours)

public:
    explicit ColourButton(QWidget* parent = nullptr);

    QColor colour() const { return m_colour; }
    void setColour(const QColor& colour);
    static QString customColours();
    static void setCustomColours(const QString& names);

    // Opens the colour dialog as a click does; returns whether a colour was chosen.
    bool choose();

signals:
    void colourChanged(const QColor& colour);

private:
    void paintSwatch();

    QColor m_colour = Qt::white;
};

} // namespace orvelle
