// The reader's command table: the menus of the main window, the pop-up menus of its three panes and
// the drop-down items of its tool buttons, in the order they show.
#include "reader/commands.h"

#include "imaging/widgets/imageview.h"
#include "reader/aboutwindow.h"
#include "reader/readerwindow.h"

#include <QTextEdit>

namespace orvelle {

namespace {

using W = ReaderWindow;
// Short names for the kinds, used only in this table so that each row fits on one line. Plain rows
// are ordinary items, and each names its parent by string: either the name of a Submenu row such
// as "A0", or a pop-up or drop-down name such as "PopupV" or "SVIMenu" that no row here declares.
constexpr CommandKind Plain = CommandKind::Plain;
// Where a Checkable row's handler is a lambda, it reads the checked state back through the action
// that the same row stores (T1 reads m_rulersAction, C20 reads m_visiblePaneAction), so the member
// slot and the lambda must name one action. S1 stores none and leaves the work to
// toggleThumbPanel.
constexpr CommandKind Checkable = CommandKind::Checkable;
// Radio rows form sets under one parent: T7, T4, T5 and T6 under T2 pass ruler units 0 to 3 in
// that order, and L1 and L2 in W1 load the default and the custom workspace. In each set only the
// first row carries StartsChecked.
constexpr CommandKind Radio = CommandKind::Radio;
// Submenu rows have no handler. A null parent, as for A0, T0, W1 and H0, makes a top-level menu,
// and the others nest under the row their parent names. Those that fill the last field, such as A8
// and A2, keep their menu in a window member; A2 and A4 also start disabled.
constexpr CommandKind Submenu = CommandKind::Submenu;
// Heading rows carry a name and a caption number but no key or handler. In H3 each one opens a run
// of page rows: the first five runs are sections 1 to 5 of the help paths, and the last holds the
// general help page.
constexpr CommandKind Heading = CommandKind::Heading;
// Every separator row is written {nullptr, 0, nullptr, Separator, parent}: no name, caption or
// key, only the menu it divides.
constexpr CommandKind Separator = CommandKind::Separator;

} // namespace

// The rows sit in a function-local static array that is built on the first call and kept until the
// program ends, so the span handed out never dangles. As a member of ReaderWindow, this function
// can name the window's handlers and action members whatever their access. Rows whose handler
// needs an argument, such as which pane or which ruler unit, use a captureless lambda on the
// window instead of a member function pointer. The sixteen rows with both a key and StoreShortcut
// carry the same keys, name for name, as ReaderConfigWindow's defaultShortcuts and
// shortcutCommands.
std::span<const ReaderCommand> ReaderWindow::commandTable()
{
    // name, catalogue text, default shortcut, kind, parent menu, handler, flags, member, menu member
    static const ReaderCommand table[] = {
        {"A0", 1, nullptr, Submenu, nullptr},
        {"A1", 2, "Ctrl+O", Plain, "A0", &W::openImageDialog, StoreShortcut, &W::m_openImageAction},
        {"A8", 9, nullptr, Submenu, "A0", {}, NoFlags, nullptr, &W::m_recentOpenedMenu},
        {"A9", 10, nullptr, Plain, "A8", {}, NoFlags, &W::m_clearRecentOpenedItem},
        {nullptr, 0, nullptr, Separator, "A0"},
        {"A40", 16, "Ctrl+T", Plain, "A0", &W::openThumbLinkDialog, StoreShortcut},
        // Enabled while the list holds an entry.
        {"A41", 17, nullptr, Submenu, "A0", {}, NoFlags, nullptr, &W::m_recentThumbLinkMenu},
        {"A42", 68, nullptr, Plain, "A41", {}, NoFlags, &W::m_clearRecentThumbLinkItem},
        {nullptr, 0, nullptr, Separator, "A0"},
        {"A12", 13, "Ctrl+U", Plain, "A0", &W::openUrlWindow, StoreShortcut},
        {"A13", 14, nullptr, Submenu, "A0", {}, NoFlags, nullptr, &W::m_recentDownloadedMenu},
        {"A14", 15, nullptr, Plain, "A13", {}, NoFlags, &W::m_clearRecentDownloadedItem},
        {nullptr, 0, nullptr, Separator, "A0"},
        {"A2", 3, nullptr, Submenu, "A0", {}, StartsDisabled, nullptr, &W::m_saveMenu},
        {"A20", 69, "Ctrl+S", Plain, "A2", &W::saveVisibleImage, StartsDisabled | StoreShortcut,
         &W::m_saveVisibleAction},
        {"A10", 11, "Ctrl+Alt+S", Plain, "A2", &W::saveVisibleWithoutHiddenData, StartsDisabled | StoreShortcut,
         &W::m_saveVisibleClearedAction},
        {"A6", 7, "Ctrl+I", Plain, "A2", &W::saveHiddenImage, StartsDisabled | StoreShortcut,
         &W::m_saveHiddenImageAction},
        // Ctrl+T belongs to "Open a ThumbLink file..."; one key on two commands would reach neither.
        {"H4", 22, "Ctrl+Shift+T", Plain, "A2", &W::saveHiddenText, StartsDisabled | StoreShortcut,
         &W::m_saveHiddenTextAction},
        {"A4", 5, nullptr, Submenu, "A0", {}, StartsDisabled, nullptr, &W::m_printMenu},
        {"A11", 12, nullptr, Plain, "A4", [](W& w) { w.printImage(w.VisibleImg); }, StartsDisabled,
         &W::m_printVisibleAction},
        {"A5", 6, nullptr, Plain, "A4", [](W& w) { w.printImage(w.hiddenView); }, StartsDisabled,
         &W::m_printHiddenImageAction},
        {"A7", 8, nullptr, Plain, "A4", &W::printHiddenText, StartsDisabled, &W::m_printHiddenTextAction},
        {nullptr, 0, nullptr, Separator, "A0"},
        {"A3", 4, "Ctrl+Q", Plain, "A0", [](W& w) { w.close(); }, StoreShortcut},

        {"T0", 34, nullptr, Submenu, nullptr},
        {"T1", 35, "Ctrl+R", Checkable, "T0", [](W& w) { w.showRulers(w.m_rulersAction->isChecked()); },
         RunOnToggle | StoreChecked | StoreShortcut, &W::m_rulersAction},
        {"T2", 36, nullptr, Submenu, "T0"},
        {"T7", 40, nullptr, Radio, "T2", [](W& w) { w.setRulerUnit(0); }, StartsChecked},
        {"T4", 37, nullptr, Radio, "T2", [](W& w) { w.setRulerUnit(1); }},
        {"T5", 38, nullptr, Radio, "T2", [](W& w) { w.setRulerUnit(2); }},
        {"T6", 39, nullptr, Radio, "T2", [](W& w) { w.setRulerUnit(3); }},
        {nullptr, 0, nullptr, Separator, "T0"},
        {"T39", 43, "Ctrl+K", Plain, "T0", &W::importIdKey, StoreShortcut},
        // Its caption is set by setLanguage (readertext::News); the row carries no number.
        {"Configuration1", 0, nullptr, Plain, "T0", &W::openConfiguration, NoFlags, &W::m_configurationAction},

        {"W1", 129, nullptr, Submenu, nullptr},
        {"C20", 63, "F6", Checkable, "W1", [](W& w) { w.showDock(w.DockImgV, w.m_visiblePaneAction->isChecked()); },
         StartsChecked | StoreChecked | StoreShortcut, &W::m_visiblePaneAction},
        {"H10", 62, "F7", Checkable, "W1", [](W& w) { w.showDock(w.DockImgH, w.m_hiddenPaneAction->isChecked()); },
         StartsChecked | StoreChecked | StoreShortcut, &W::m_hiddenPaneAction},
        {"S3", 64, "F8", Checkable, "W1", [](W& w) { w.showDock(w.DockTxtH, w.m_textPaneAction->isChecked()); },
         StartsChecked | StoreChecked | StoreShortcut, &W::m_textPaneAction},
        {"S1", 137, "F9", Checkable, "W1", &W::toggleThumbPanel, StoreChecked | StoreShortcut},
        {nullptr, 0, nullptr, Separator, "W1"},
        {"T24", 42, nullptr, Checkable, "W1", [](W& w) { w.setStayOnTop(w.m_stayOnTopAction->isChecked()); },
         StoreChecked, &W::m_stayOnTopAction},
        {nullptr, 0, nullptr, Separator, "W1"},
        {"L1", 28, "F1", Radio, "W1", [](W& w) { w.loadWorkspace(false, true); },
         StartsChecked | StoreChecked | StoreShortcut, &W::m_defaultWorkspaceAction},
        {"L2", 29, "F2", Radio, "W1", [](W& w) { w.loadWorkspace(true, true); }, StoreChecked | StoreShortcut,
         &W::m_customWorkspaceAction},
        {"L3", 30, nullptr, Plain, "W1", &W::saveCustomWorkspace},

        {"H0", 18, nullptr, Submenu, nullptr},
        {"H2", 20, nullptr, Plain, "H0", [](W& w) { w.openPage({}, "/fr/accueil"); }},
        // The maker's help pages: headings are inert captions between the pages.
        {"H3", 21, nullptr, Submenu, "H0"},
        {"T20", 108, nullptr, Heading, "H3"},
        {"T21", 172, nullptr, Plain, "H3", [](W& w) { w.openPage("/reader-help-1-1", "/fr/aide-lecteur-1-1"); }},
        {"T22", 173, nullptr, Plain, "H3", [](W& w) { w.openPage("/reader-help-1-2", "/fr/aide-lecteur-1-2"); }},
        {"T01", 175, nullptr, Heading, "H3"},
        {"T02", 176, nullptr, Plain, "H3", [](W& w) { w.openPage("/reader-help-2-1", "/fr/aide-lecteur-2-1"); }},
        {"T03", 177, nullptr, Plain, "H3", [](W& w) { w.openPage("/reader-help-2-2", "/fr/aide-lecteur-2-2"); }},
        {"T04", 178, nullptr, Heading, "H3"},
        {"T05", 179, nullptr, Plain, "H3", [](W& w) { w.openPage("/reader-help-3-1", "/fr/aide-lecteur-3-1"); }},
        {"T15", 189, nullptr, Plain, "H3", [](W& w) { w.openPage("/reader-help-3-2", "/fr/aide-lecteur-3-2"); }},
        {"T06", 180, nullptr, Plain, "H3", [](W& w) { w.openPage("/reader-help-3-3", "/fr/aide-lecteur-3-3"); }},
        {"T07", 181, nullptr, Heading, "H3"},
        {"T08", 182, nullptr, Plain, "H3", [](W& w) { w.openPage("/reader-help-4-1", "/fr/aide-lecteur-4-1"); }},
        {"T09", 183, nullptr, Plain, "H3", [](W& w) { w.openPage("/reader-help-4-2", "/fr/aide-lecteur-4-2"); }},
        {"T10", 184, nullptr, Heading, "H3"},
        {"T11", 185, nullptr, Plain, "H3", [](W& w) { w.openPage("/reader-help-5-1", "/fr/aide-lecteur-5-1"); }},
        {"T12", 186, nullptr, Plain, "H3", [](W& w) { w.openPage("/reader-help-5-2", "/fr/aide-lecteur-5-2"); }},
        {"T13", 187, nullptr, Heading, "H3"},
        {"T14", 188, nullptr, Plain, "H3",
         [](W& w) { w.openPage("/help-for-orvelle-reader", "/fr/aide-pour-orvelle-reader"); }},
        {"T3", 190, nullptr, Plain, "H0",
         [](W& w) { w.openPage("/tutorials-for-orvelle-reader", "/fr/tutoriels-pour-orvelle-reader"); }},
        // Its caption is set by setLanguage (readertext::News); the row carries no number.
        {"News1", 0, nullptr, Plain, "H0", [](W& w) { w.openPage("/category/news", "/fr"); }, NoFlags,
         &W::m_newsAction},
        {"U1", 44, nullptr, Plain, "H0", [](W& w) { w.openPage("/updates", "/fr/mises-a-jour"); }},
        {nullptr, 0, nullptr, Separator, "H0"},
        {"H1", 19, nullptr, Plain, "H0", &W::showAbout},

        // The visible image's pop-up menu. Ctrl+U and Ctrl+R are also the keys of "Download image from
        // URL..." and "Show rulers"; two active shortcuts on one key would make Qt drop the key, so the
        // menu commands own those keys and "Undo" and "Redo" here only show them (see registerTexts).
        {"W11", 0, nullptr, Plain, "PopupV", [](W& w) { w.undoRedo(w.VisibleImg, true); }, StartsDisabled,
         &W::m_undoVisibleAction},
        {"W12", 47, nullptr, Plain, "PopupV", [](W& w) { w.undoRedo(w.VisibleImg, false); }, StartsDisabled,
         &W::m_redoVisibleAction},
        {nullptr, 0, nullptr, Separator, "PopupV"},
        {"W10", 45, "Ctrl+F1", Plain, "PopupV", [](W& w) { w.imageSettings(w.VisibleImg); }, StartsDisabled,
         &W::m_visibleSettingsAction},
        {"W14", 49, "Ctrl+F2", Plain, "PopupV", [](W& w) { w.VisibleImg->fitToWidth(); }, StartsDisabled,
         &W::m_visibleFitWidthAction},
        {"W13", 48, "Ctrl+F3", Plain, "PopupV", [](W& w) { w.VisibleImg->fitToHeight(); }, StartsDisabled,
         &W::m_visibleFitHeightAction},
        {"W16", 51, "Ctrl+F4", Plain, "PopupV", [](W& w) { w.VisibleImg->fullSize(); }, StartsDisabled,
         &W::m_visibleFullSizeAction},
        {"W15", 50, "Ctrl+F5", Plain, "PopupV", [](W& w) { w.VisibleImg->centre(); }, StartsDisabled,
         &W::m_visibleCentreAction},
        {"W17", 52, "Ctrl+F6", Plain, "PopupV", [](W& w) { w.previewFullScreen(ReaderWindow::Pane::Visible); },
         StartsDisabled, &W::m_visibleFullScreenAction},

        // The hidden image's pop-up menu.
        {"W20", 54, "Ctrl+Alt+U", Plain, "PopupH", [](W& w) { w.undoRedo(w.hiddenView, true); }, StartsDisabled,
         &W::m_undoHiddenAction},
        {"W21", 55, "Ctrl+Alt+R", Plain, "PopupH", [](W& w) { w.undoRedo(w.hiddenView, false); }, StartsDisabled,
         &W::m_redoHiddenAction},
        {nullptr, 0, nullptr, Separator, "PopupH"},
        {"W19", 53, "Ctrl+F7", Plain, "PopupH", [](W& w) { w.imageSettings(w.hiddenView); }, StartsDisabled,
         &W::m_hiddenSettingsAction},
        {"W23", 57, "Ctrl+F8", Plain, "PopupH", [](W& w) { w.hiddenView->fitToWidth(); }, StartsDisabled,
         &W::m_hiddenFitWidthAction},
        {"W22", 56, "Ctrl+F9", Plain, "PopupH", [](W& w) { w.hiddenView->fitToHeight(); }, StartsDisabled,
         &W::m_hiddenFitHeightAction},
        {"W25", 59, "Ctrl+F10", Plain, "PopupH", [](W& w) { w.hiddenView->fullSize(); }, StartsDisabled,
         &W::m_hiddenFullSizeAction},
        {"W24", 58, "Ctrl+F11", Plain, "PopupH", [](W& w) { w.hiddenView->centre(); }, StartsDisabled,
         &W::m_hiddenCentreAction},
        {"W26", 60, "Ctrl+F12", Plain, "PopupH", [](W& w) { w.previewFullScreen(ReaderWindow::Pane::Hidden); },
         StartsDisabled, &W::m_hiddenFullScreenAction},

        // The hidden text's pop-up menu; its first two keys work only while the text has the focus.
        {"S2", 170, "Ctrl+A", Plain, "PopupT", [](W& w) { w.hiddenText->selectAll(); }, NoFlags,
         &W::m_selectAllTextAction},
        {"C2", 171, "Ctrl+C", Plain, "PopupT", [](W& w) { w.hiddenText->copy(); }, NoFlags, &W::m_copyTextAction},
        {nullptr, 0, nullptr, Separator, "PopupT"},
        {"P1", 174, nullptr, Plain, "PopupT", &W::printHiddenText, StartsDisabled, &W::m_printTextAction},

        // The tool buttons' drop-down items (the recent-file menus insert their entries above the
        // clear items).
        {"Clear1", 66, nullptr, Plain, "OpenImgMenu", {}, NoFlags, &W::m_clearRecentOpenedButtonItem},
        {"Clear2", 67, nullptr, Plain, "DownUrlMenu", {}, NoFlags, &W::m_clearRecentDownloadedButtonItem},
        {"P01", 31, nullptr, Plain, "SVIMenu", &W::saveVisibleImage, StoreShortcut},
        {"P02", 32, nullptr, Plain, "SVIMenu", &W::saveVisibleWithoutHiddenData, StoreShortcut},
    };
    // The span takes its length from the array, so rows can be added or removed with no count kept
    // in step here. The configuration window's shortcut list is fixed separately and names its
    // rows itself.
    return table;
}

// Lets code that includes only commands.h, where ReaderWindow is only declared, reach the rows.
// Each call returns a view over the one static array, never a copy of it.
std::span<const ReaderCommand> readerCommands()
{
    return ReaderWindow::commandTable();
}

} // namespace orvelle
