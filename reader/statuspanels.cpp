/*
 * Lays out a fixed-height row of centred labels by hand, and keeps for each label an optional
 * function that rebuilds its text. A plain string clears that label's function. A text set through
 * a function is made at once and made again on each retranslate(). clearPanels() drops both texts
 * and functions. applyWidths() runs at construction and after every resize: a bar of three panels
 * gets a fixed left width, the bar's width less a margin, and a fixed right width, while any other
 * count shares the width equally.
 */
#include "reader/statuspanels.h"

#include <QLabel>
#include <QResizeEvent>

namespace orvelle {

StatusPanels::StatusPanels(int panelCount, QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFixedHeight(22);
    for (int i = 0; i < panelCount; ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("Panel%1").arg(i));
        label->setAlignment(Qt::AlignCenter);
        // A single panel is drawn without a frame; with two or more, each gets a styled panel
        // frame.
        label->setFrameShape(panelCount > 1 ? QFrame::StyledPanel : QFrame::NoFrame);
        m_panels.push_back(label);
    }
    // m_compose stays the same length as m_panels, so the bounds checks made against m_panels also
    // guard it.
    m_compose.resize(m_panels.size());
    applyWidths();
}

QString StatusPanels::panelText(int panel) const
{
    return panel >= 0 && panel < panelCount() ? m_panels[size_t(panel)]->text() : QString();
}

void StatusPanels::setPanelText(int panel, const QString& text)
{
    if (panel >= 0 && panel < panelCount()) {
        // A plain text replaces a composed one, so a later retranslate() leaves this panel as it
        // was set.
        m_compose[size_t(panel)] = nullptr;
        m_panels[size_t(panel)]->setText(text);
    }
}

void StatusPanels::setPanelText(int panel, std::function<QString()> compose)
{
    if (panel < 0 || panel >= panelCount())
        return;
    // An empty function sets an empty text and leaves the panel with no composer.
    m_panels[size_t(panel)]->setText(compose ? compose() : QString());
    m_compose[size_t(panel)] = std::move(compose);
}

void StatusPanels::retranslate()
{
    for (size_t i = 0; i < m_panels.size(); ++i)
        if (m_compose[i])
            m_panels[i]->setText(m_compose[i]());
}

void StatusPanels::clearPanels()
{
    for (QLabel* l : m_panels)
        l->clear();
    for (auto& c : m_compose)
        c = nullptr;
}

int StatusPanels::panelWidth(int panel) const
{
    return panel >= 0 && panel < panelCount() ? m_panels[size_t(panel)]->width() : 0;
}

void StatusPanels::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    applyWidths();
}

// The panels are placed by hand rather than by a layout: a layout would make the widths a minimum
// size of the bar and stop the pane from being made narrower.
void StatusPanels::applyWidths()
{
    const int h = height();
    if (panelCount() != 3) {
        int x = 0;
        // Integer division drops the remainder: four panels on a 403-pixel bar get 100 pixels
        // each, and the last three pixels stay uncovered.
        const int each = panelCount() > 0 ? width() / panelCount() : 0;
        for (QLabel* l : m_panels) {
            l->setGeometry(x, 0, each, h);
            x += each;
        }
        return;
    }
    // On a 500-pixel bar this gives 100, 320 and 76, ending at 496. Panel 1 never goes negative:
    // on a 150-pixel bar it gets 0, while panels 0 and 2 keep their widths and reach past the
    // bar's edge.
    const int widths[3] = {Panel0Width, qMax(0, width() - Panel1Margin), Panel2Width};
    int x = 0;
    for (int i = 0; i < 3; ++i) {
        m_panels[size_t(i)]->setGeometry(x, 0, widths[i], h);
        x += widths[i];
    }
}

} // namespace orvelle
