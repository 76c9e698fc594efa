#pragma once

#include <functional>

#include <QFrame>
#include <QString>

#include <vector>

class QLabel;

namespace orvelle {

// A status bar of centred text panels. A bar of three panels keeps panel 0 at 100 pixels, panel 1 at
// the bar's width less 180 and panel 2 at a fixed width whenever it is resized, so that the load-time and size
// texts, which choose their wording by the bar's width, always have the room they were chosen for.
class StatusPanels : public QFrame
{
    Q_OBJECT

public:
    StatusPanels(int panelCount, QWidget* parent = nullptr);

    int panelCount() const { return int(m_panels.size()); }
    QString panelText(int panel) const;
    void setPanelText(int panel, const QString& text);
    // A text in the interface language: compose makes it now and again on every retranslate(),
    // so that a language switch reaches what the bars already show.
    void setPanelText(int panel, std::function<QString()> compose);
    void retranslate();
    // How the panel's text is made, when it is in the interface language (else empty).
    std::function<QString()> composer(int panel) const
    {
        return panel >= 0 && panel < panelCount() ? m_compose[size_t(panel)] : nullptr;
    }
    void clearPanels();
    int panelWidth(int panel) const;
    QLabel* panel(int index) const { return m_panels.at(size_t(index)); }

    static constexpr int Panel0Width = 100;
    // Wide enough for "Zoom: 3000%" in the window's font.
    static constexpr int Panel2Width = 76;
    static constexpr int Panel1Margin = 180;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyWidths();

    std::vector<QLabel*> m_panels;
    std::vector<std::function<QString()>> m_compose;
};

} // namespace orvelle
