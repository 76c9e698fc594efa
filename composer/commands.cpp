// The composer's command table: the menus of the main window, the text editor's pop-up menu, the
// explorer's layout menu and the clear items of the recent lists, in the order they show.
#include "composer/commands.h"

#include "composer/mainwindow.h"
#include "imaging/widgets/imageview.h"

#include <QPlainTextEdit>

namespace orvelle {

namespace {

using W = ComposerMainWindow;
// Short local names for the kinds keep each table row on one or two lines. W is the window type
// that the handler and member pointers refer to.
constexpr CommandKind Plain = CommandKind::Plain;
constexpr CommandKind Radio = CommandKind::Radio;
constexpr CommandKind Submenu = CommandKind::Submenu;
// A heading row is an inert caption between help pages; it has no handler.
constexpr CommandKind Heading = CommandKind::Heading;
// Separator rows have no name and no text number; they carry only the menu they go in.
constexpr CommandKind Separator = CommandKind::Separator;

} // namespace

// Rows follow the field order in the comment below, and omitted trailing fields take their
// defaults. A row's parent is the name of a submenu row ("B3" sits in "B2", which sits in "A0"); a
// null parent makes a top-level menu. Parents such as "PopupEditor" and "PopupLayout" name pop-up
// menus that have no row here. Names are identifiers, not positions: "D4" loads workspace 3 with
// F3. A handler is either a member function pointer or a lambda taking the window. Rows with a
// null handler, such as the recent-list clear items, only give their action to the member named in
// the row.
std::span<const ComposerCommand> ComposerMainWindow::commandTable()
{
    // name, catalogue text, default shortcut, kind, parent menu, handler, flags, member, menu member
    static const ComposerCommand table[] = {
        {"A0", 6, nullptr, Submenu, nullptr},
        {"N2", 84, "Ctrl+N", Plain, "A0", &W::confirmNewDocument, StoreShortcut, &W::m_newDocumentAction},
        {nullptr, 0, nullptr, Separator, "A0"},
        {"B1", 8, "Ctrl+A", Plain, "A0", &W::importVisibleImage, StoreShortcut, &W::m_importVisibleAction},
        {"B2", 9, nullptr, Submenu, "A0", {}, NoFlags, nullptr, &W::m_recentVisibleMenu},
        {"B3", 10, nullptr, Plain, "B2", {}, NoFlags, &W::m_clearRecentVisibleItem},
        {"B4", 11, "Ctrl+B", Plain, "A0", &W::importImageToHide, StoreShortcut, &W::m_importImageToHideAction},
        {"B5", 14, nullptr, Submenu, "A0", {}, NoFlags, nullptr, &W::m_recentHideMenu},
        {"B6", 12, nullptr, Plain, "B5", {}, NoFlags, &W::m_clearRecentHideItem},
        {"B7", 13, "Ctrl+T", Plain, "A0", &W::importTextToHide, StoreShortcut, &W::m_importTextAction},
        {"B8", 15, nullptr, Submenu, "A0", {}, NoFlags, nullptr, &W::m_recentTextsMenu},
        {"B9", 16, nullptr, Plain, "B8", {}, NoFlags, &W::m_clearRecentTextsItem},
        {nullptr, 0, nullptr, Separator, "A0"},
        {"B20", 19, "Ctrl+S", Plain, "A0", &W::saveAs, StoreShortcut, &W::m_saveAsAction},
        {nullptr, 0, nullptr, Separator, "A0"},
        {"A6", 7, "Ctrl+Q", Plain, "A0", &W::closeProgram, StoreShortcut},

        {"C0", 20, nullptr, Submenu, nullptr},
        {"C5", 25, "Ctrl+O", Plain, "C0", &W::openImageProcessing, StoreShortcut},
        {"A50", 22, "Ctrl+P", Plain, "C0", &W::openContainer, StoreShortcut},
        {nullptr, 0, nullptr, Separator, "C0"},
        {"C4", 24, "Ctrl+M", Plain, "C0", &W::openContactManager, StoreShortcut},
        {"N4", 85, nullptr, Plain, "C0", &W::openChangePassword},
        {nullptr, 0, nullptr, Separator, "C0"},
        // Its caption is not in the catalogue: setLanguage sets it.
        {"ThumbLink1", 0, nullptr, Plain, "C0", &W::openThumbLinkWindow},
        {"C1", 21, nullptr, Plain, "C0", &W::openConfiguration},

        {"D0", 37, nullptr, Submenu, nullptr},
        {"B11", 17, "Ctrl+F4", Plain, "D0", &W::clearImageToHide, StoreShortcut, &W::m_clearImageToHideAction},
        {"B12", 18, "Ctrl+F5", Plain, "D0", &W::clearTextToHide, StoreShortcut, &W::m_clearTextAction},
        {nullptr, 0, nullptr, Separator, "D0"},
        {"D1", 38, "F1", Radio, "D0", [](W& w) { w.loadWorkspace(1); }, StartsChecked | StoreChecked | StoreShortcut,
         &W::m_workspace1Action},
        {"D2", 39, "F2", Radio, "D0", [](W& w) { w.loadWorkspace(2); }, StoreChecked | StoreShortcut,
         &W::m_workspace2Action},
        {"D4", 41, "F3", Radio, "D0", [](W& w) { w.loadWorkspace(3); }, StoreChecked | StoreShortcut,
         &W::m_workspace3Action},
        {nullptr, 0, nullptr, Separator, "D0"},
        {"D3", 40, "Ctrl+F2", Plain, "D0", [](W& w) { w.saveWorkspace(2); }, StoreShortcut},
        {"D5", 42, "Ctrl+F3", Plain, "D0", [](W& w) { w.saveWorkspace(3); }, StoreShortcut},

        {"E0", 45, nullptr, Submenu, nullptr},
        {"E1", 46, nullptr, Plain, "E0", [](W& w) { w.openHelpPage({}, "/fr/accueil"); }},
        // The help topics: headings are inert captions between the pages.
        {"T1", 94, nullptr, Submenu, "E0", {}, StoreCaption},
        {"T27", 214, nullptr, Heading, "T1"},
        {"T28", 215, nullptr, Plain, "T1", [](W& w) { w.openHelpPage("/help-0-1", "/fr/aide-0-1"); }},
        {"T29", 216, nullptr, Plain, "T1", [](W& w) { w.openHelpPage("/help-0-2", "/fr/aide-0-2"); }},
        {"T01", 233, nullptr, Heading, "T1"},
        {"T02", 234, nullptr, Plain, "T1", [](W& w) { w.openHelpPage("/help-1-1", "/fr/aide-1-1"); }},
        {"T03", 235, nullptr, Plain, "T1", [](W& w) { w.openHelpPage("/help-1-2", "/fr/aide-1-2"); }},
        {"T26", 262, nullptr, Plain, "T1", [](W& w) { w.openHelpPage("/help-1-3", "/fr/aide-1-3"); }},
        {"T04", 236, nullptr, Heading, "T1"},
        {"T05", 237, nullptr, Plain, "T1", [](W& w) { w.openHelpPage("/help-2-1", "/fr/aide-2-1"); }},
        {"T06", 238, nullptr, Plain, "T1", [](W& w) { w.openHelpPage("/help-2-2", "/fr/aide-2-2"); }},
        {"T07", 239, nullptr, Heading, "T1"},
        {"T08", 240, nullptr, Plain, "T1", [](W& w) { w.openHelpPage("/help-3-1", "/fr/aide-3-1"); }},
        {"T09", 241, nullptr, Plain, "T1", [](W& w) { w.openHelpPage("/help-3-2", "/fr/aide-3-2"); }},
        {"T10", 242, nullptr, Heading, "T1"},
        {"T11", 243, nullptr, Plain, "T1", [](W& w) { w.openHelpPage("/help-4-1", "/fr/aide-4-1"); }},
        {"T12", 244, nullptr, Heading, "T1"},
        {"T13", 245, nullptr, Plain, "T1", [](W& w) { w.openHelpPage("/help-5-1", "/fr/aide-5-1"); }},
        {"T14", 246, nullptr, Plain, "T1", [](W& w) { w.openHelpPage("/help-5-2", "/fr/aide-5-2"); }},
        {"T15", 247, nullptr, Plain, "T1", [](W& w) { w.openHelpPage("/help-5-3", "/fr/aide-5-3"); }},
        {"T16", 248, nullptr, Plain, "T1", [](W& w) { w.openHelpPage("/help-5-4", "/fr/aide-5-4"); }},
        {"T17", 249, nullptr, Plain, "T1", [](W& w) { w.openHelpPage("/help-5-5", "/fr/aide-5-5"); }},
        {"T18", 250, nullptr, Plain, "T1", [](W& w) { w.openHelpPage("/help-5-6", "/fr/aide-5-6"); }},
        {"T19", 251, nullptr, Plain, "T1", [](W& w) { w.openHelpPage("/help-5-7", "/fr/aide-5-7"); }},
        {"T20", 252, nullptr, Heading, "T1"},
        {"T21", 253, nullptr, Plain, "T1", [](W& w) { w.openHelpPage("/help-6-1", "/fr/aide-6-1"); }},
        {"T22", 254, nullptr, Plain, "T1", [](W& w) { w.openHelpPage("/help-6-2", "/fr/aide-6-2"); }},
        {"T23", 255, nullptr, Plain, "T1", [](W& w) { w.openHelpPage("/help-6-3", "/fr/aide-6-3"); }},
        {"T24", 256, nullptr, Heading, "T1"},
        {"T25", 257, nullptr, Plain, "T1",
         [](W& w) { w.openHelpPage("/help-for-orvelle-2", "/fr/aide-pour-orvelle-2"); }},
        {"T2", 263, nullptr, Plain, "E0",
         [](W& w) { w.openHelpPage("/tutorials-for-orvelle-free-edition", "/fr/tutoriels-pour-orvelle-free-edition"); }},
        {"U1", 95, nullptr, Plain, "E0", [](W& w) { w.openHelpPage("/updates", "/fr/mises-a-jour"); }, StoreCaption},
        // Its caption is not in the catalogue: setLanguage sets it.
        {"News1", 0, nullptr, Plain, "E0", [](W& w) { w.openHelpPage("/category/news", "/fr"); }, NoFlags,
         &W::m_newsAction},
        {nullptr, 0, nullptr, Separator, "E0"},
        {"E3", 47, nullptr, Plain, "E0", &W::showAbout},

        // The text editor's pop-up menu.
        {"S2", 258, "Ctrl+A", Plain, "PopupEditor", [](W& w) { w.m_textEditor->selectAll(); }},
        {"C3", 261, "Ctrl+X", Plain, "PopupEditor", [](W& w) { w.m_textEditor->cut(); }},
        {"C2", 259, "Ctrl+C", Plain, "PopupEditor", [](W& w) { w.m_textEditor->copy(); }},
        // The editor pastes with Ctrl+V, as everywhere on the system; Ctrl+P is "PNG Container...".
        {"P1", 260, "Ctrl+V", Plain, "PopupEditor", [](W& w) { w.m_textEditor->paste(); }},

        // The explorer's layouts.
        {"VertiMC", 93, nullptr, Radio, "PopupLayout", [](W& w) { w.setExplorerLayout(2); },
         StartsChecked | StoreChecked | StoreCaption},
        {"VertiOC", 96, nullptr, Radio, "PopupLayout", [](W& w) { w.setExplorerLayout(1); },
         StoreChecked | StoreCaption},
        {"HorOR", 55, nullptr, Radio, "PopupLayout", [](W& w) { w.setExplorerLayout(0); },
         StoreChecked | StoreCaption},

        // The clear items of the tool buttons' recent lists (the recent-file menus insert their
        // entries above them).
        {"Clear1", 29, nullptr, Plain, "PopupVI", {}, NoFlags, &W::m_clearRecentVisibleButtonItem},
        {"Clear2", 30, nullptr, Plain, "PopupHI", {}, NoFlags, &W::m_clearRecentHideButtonItem},
        {"Clear3", 31, nullptr, Plain, "PopupText", {}, NoFlags, &W::m_clearRecentTextsButtonItem},
        {"Clear4", 32, nullptr, Plain, "PopupFolders", {}, NoFlags, &W::m_clearRecentFoldersItem},
    };
    // The array converts to a span whose size is the row count, so adding a row needs no other
    // change here.
    return table;
}

// Callers reach the table without including the main window's header; commands.h only
// forward-declares ComposerMainWindow. The configuration window's shortcut page and the tests read
// the rows this way.
std::span<const ComposerCommand> composerCommands()
{
    // Returns the same static rows every time, so spans from separate calls view the same array.
    return ComposerMainWindow::commandTable();
}

} // namespace orvelle
