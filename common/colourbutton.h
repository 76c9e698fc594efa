#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QToolButton>

namespace orvelle {

// A colour selector, in both programs: a button with the colour's swatch and a caption; a click
// opens the colour dialog through the dialogs seam. ColorValue and CustomColors are what window
// storage keeps ("ColorBackground.ColorValue", "ColorBackground.CustomColors"). The custom colours
// are the colour dialog's sixteen spare colours as this button last saw them, written as "#rrggbb"
// names separated by commas: the dialog opens with them and the ones the user defines there come
// back into the button, so each button keeps its own between runs.
class ColourButton : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(QColor ColorValue READ colour WRITE setColour NOTIFY colourChanged)
    Q_PROPERTY(QString CustomColors READ customColours WRITE setCustomColours)

public:
    static constexpr int CustomColourCount = 16;

    explicit ColourButton(QWidget* parent = nullptr);

    QColor colour() const { return m_colour; }
    void setColour(const QColor& colour);
    // The platform's colour number of the colour (red in the low byte, blue in the third).
    int colorValue() const;
    QString customColours() const;
    // Names that are no colour leave a white slot, as the dialog's empty slots are.
    void setCustomColours(const QString& names);
    QList<QColor> customColourList() const { return m_custom; }

    // Opens the colour dialog as a click does; returns whether a colour was chosen.
    bool choose();

signals:
    void colourChanged(const QColor& colour);

private:
    void paintSwatch();

    QColor m_colour = Qt::white;
    QList<QColor> m_custom;
};

} // namespace orvelle
