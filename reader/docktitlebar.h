#pragma once

#include "common/textcatalogue.h"

#include <QWidget>

class QDockWidget;
class QLabel;
class QToolButton;

namespace orvelle {

// The title bar of one of the reader's dock panels: the panel's caption, then its pin, maximise and
// close buttons. The buttons only report what the user asked for; the main window owns the arrangement
// of the panels and acts on it. Mouse presses outside the buttons reach the dock widget, so the panel is
// still dragged and floated by its title as usual.
class DockTitleBar : public QWidget
{
    Q_OBJECT

public:
    // The buttons are named after the dock: "<dock>Pin", "<dock>Max", "<dock>Close", and the caption
    // "<dock>Caption".
    explicit DockTitleBar(QDockWidget* dock);

    QLabel* caption() const { return m_caption; }
    QToolButton* pinButton() const { return m_pin; }
    QToolButton* maximiseButton() const { return m_maximise; }
    QToolButton* closeButton() const { return m_close; }

    // The maximise button stays down while its panel fills the docking area.
    void setMaximised(bool maximised);
    bool isMaximised() const;
    // Language id: 1 English, 2 French.
    void setLanguage(int id);

signals:
    void pinClicked();
    void maximiseClicked();
    void closeClicked();

private:
    void refreshHints();

    QDockWidget* m_dock;
    QLabel* m_caption = nullptr;
    QToolButton* m_pin = nullptr;
    QToolButton* m_maximise = nullptr;
    QToolButton* m_close = nullptr;
    int m_language = TextCatalogue::English; // a catalogue language
};

} // namespace orvelle
