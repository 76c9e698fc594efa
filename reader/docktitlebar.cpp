/*
 * Builds the title row of one dock panel: a caption that follows the dock's title, then pin,
 * maximise and close buttons that only emit signals for the main window to act on. The buttons'
 * checked states come from the dock's floating state and from setMaximised, never from the click
 * itself. Each time one of those states or the language changes, refreshHints rewrites the
 * tooltips so that each names what its button would do next.
 */
#include "reader/docktitlebar.h"

#include "common/textcatalogue.h"
#include "reader/readertexts.h"

#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

namespace orvelle {

namespace {

QToolButton* titleButton(QWidget* parent, const QString& name, QStyle::StandardPixmap icon)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    // No focus, so clicking a title button leaves keyboard focus where it was in the panel.
    b->setFocusPolicy(Qt::NoFocus);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setIconSize(QSize(12, 12));
    b->setFixedSize(18, 18);
    return b;
}

} // namespace

DockTitleBar::DockTitleBar(QDockWidget* dock) : QWidget(dock), m_dock(dock)
{
    const QString base = dock->objectName();
    setObjectName(base + QStringLiteral("Title"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 1, 1, 1);
    row->setSpacing(1);
    m_caption = new QLabel(dock->windowTitle(), this);
    m_caption->setObjectName(base + QStringLiteral("Caption"));
    row->addWidget(m_caption, 1);

    // The pin is down while the panel is docked: pressing it lets the panel float, pressing it again
    // pins it back.
    m_pin = titleButton(this, base + QStringLiteral("Pin"), QStyle::SP_TitleBarNormalButton);
    m_pin->setCheckable(true);
    m_pin->setChecked(!dock->isFloating());
    m_maximise = titleButton(this, base + QStringLiteral("Max"), QStyle::SP_TitleBarMaxButton);
    m_maximise->setCheckable(true);
    m_close = titleButton(this, base + QStringLiteral("Close"), QStyle::SP_TitleBarCloseButton);
    row->addWidget(m_pin);
    row->addWidget(m_maximise);
    row->addWidget(m_close);

    // The buttons' checked states follow the window's decisions, not the clicks themselves.
    connect(m_pin, &QToolButton::clicked, this, [this] {
        // Qt has already toggled the checkable pin on click; resetting it to the dock's current
        // state undoes that, and topLevelChanged sets it once the panel really floats or docks.
        m_pin->setChecked(!m_dock->isFloating());
        emit pinClicked();
    });
    connect(m_maximise, &QToolButton::clicked, this, [this](bool) {
        // The click has toggled the button; toggling it back keeps the old state until the window
        // calls setMaximised. Example: unchecked, clicked, toggled to checked, reset to unchecked,
        // then setMaximised(true) if the window maximises.
        m_maximise->setChecked(!m_maximise->isChecked());
        emit maximiseClicked();
    });
    connect(m_close, &QToolButton::clicked, this, &DockTitleBar::closeClicked);
    connect(dock, &QDockWidget::windowTitleChanged, m_caption, &QLabel::setText);
    // Floating or docking by dragging the title also comes through here, so the pin and its hint
    // stay in step.
    connect(dock, &QDockWidget::topLevelChanged, this, [this](bool floating) {
        m_pin->setChecked(!floating);
        refreshHints();
    });
    refreshHints();
}

void DockTitleBar::setMaximised(bool maximised)
{
    m_maximise->setChecked(maximised);
    refreshHints();
}

bool DockTitleBar::isMaximised() const
{
    return m_maximise->isChecked();
}

void DockTitleBar::setLanguage(int id)
{
    // Any id but French falls back to English, so an unknown id such as 0 still finds texts.
    m_language = id == TextCatalogue::French ? TextCatalogue::French : TextCatalogue::English;
    refreshHints();
}

void DockTitleBar::refreshHints()
{
    const auto text = [this](int n) { return programCatalogue(TextCatalogue::Program::Reader).text(m_language, n); };
    // The pin's hint names the opposite of the present state: a floating panel offers to dock, a
    // docked one to float.
    m_pin->setToolTip(text(m_dock->isFloating() ? readertext::DockPanel : readertext::FloatPanel));
    m_maximise->setToolTip(text(m_maximise->isChecked() ? readertext::RestorePanels : readertext::MaximisePanel));
    m_close->setToolTip(text(readertext::ClosePanel));
}

} // namespace orvelle
