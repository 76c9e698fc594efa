/*
 * Names the composer catalogue's texts used by the configuration window, so code asks for a text
 * by what it says rather than by its number. Single texts have one id each; a list of combo-box
 * items takes a base id plus the ids that follow it, with the item count noted beside the base.
 */
#pragma once

namespace orvelle::configtext {

// The composer catalogue's texts of the configuration window, by what they say.
enum Id : int {
    ClearHideShortcut = 17,
    ClearTextShortcut = 18,
    BottomCaptionTitle = 100,
    DelayingVisible = 101,
    DelayingHide = 102,
    DelayingFullScreen = 103,
    SizeTitle = 104,
    SpacingTitle = 105,
    ClippingTitle = 106,
    FiltersTitle = 107,
    FileShortcutsTitle = 108,
    BackgroundTitle = 109,
    RecentListsTitle = 110,
    ToolsShortcutsTitle = 111,
    WorkspaceShortcutsTitle = 112,
    PersonalPartHint = 113,
    ZoomFilterTitle = 114,
    ContainerShortcut = 115,
    LanguageTitle = 116,
    HeightCaption = 117,
    WidthCaption = 118,
    HorizontalCaption = 119,
    VerticalCaption = 120,
    NewDocumentShortcut = 121,
    ImportVisibleShortcut = 122,
    ImportHideShortcut = 123,
    ImportTextShortcut = 124,
    CloseShortcut = 125,
    SaveAsShortcut = 126,
    BackgroundVisible = 127,
    BackgroundHide = 128,
    ImageProcessingShortcut = 129,
    ContactsShortcut = 130,
    LoadWorkspace1Shortcut = 131,
    LoadWorkspace2Shortcut = 132,
    LoadWorkspace3Shortcut = 133,
    SaveWorkspace2Shortcut = 134,
    SaveWorkspace3Shortcut = 135,
    BackgroundFullScreen = 137,
    ZoomVisible = 138,
    ZoomHide = 139,
    ZoomFullScreen = 140,
    LayoutTitle = 142,
    SizeLockHint = 143,
    SpacingLockHint = 144,
    ClearHideAtClose = 145,
    ClearTextsAtClose = 146,
    ClearFoldersAtClose = 147,
    ClearVisibleAtClose = 148,
    PersonalPartTitle = 149,
    QualityTitle = 150,
    RegenerateCaption = 151,
    OriginalSettingsCaption = 152,
    SortingTitle = 154,
    ExplorerPageCaption = 155,
    TopCaptionTitle = 156,
    WorkspacePageCaption = 160,
    // Each run starts where the one before ends: 175 + 8 = 183 (SortingItems), 183 + 5 = 188
    // (LayoutItems), 188 + 3 = 191 (QualityItems), so lengthening one run means moving every base
    // after it.
    CaptionItems = 175, // 8 items, both caption lists
    SortingItems = 183, // 5
    LayoutItems = 188,  // 3
    QualityItems = 191, // 3
    PersonalPartPlaceholder = 218,
    // The same rule holds here: 360 + 4 = 364 (ZoomFilterItems), and 364 + 3 = 367 is
    // GeneratorHint.
    BackgroundStyleItems = 360, // 4
    ZoomFilterItems = 364,      // 3
    GeneratorHint = 367,
    WindowTitle = 368,
    StoredPartKeptText = 631,
    RestoreExplorerText = 632,
    RestoreWorkspaceText = 633,
    // The explorer's file kinds, in list order.
    FilterCaptions = 690,
};

} // namespace orvelle::configtext
