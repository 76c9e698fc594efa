#pragma once

namespace orvelle::maintext {

// The catalogue numbers (resources/i18n/composer.*) of the texts the main window says in its own
// code, named by what they say. The numbers never change: the catalogues are keyed by them.
enum Id : int {
    AvailableCaption = 80,
    CloseQuestion = 199,
    FilesMissing = 200,
    ReinstallAdvice = 201,
    FileGone = 202,
    ClearAllQuestion = 203,
    ImageSizeLabel = 206,
    SpaceAvailableLabel = 207,
    SpaceOccupiedLabel = 208,
    CharacterCountLabel = 209,
    ClearImageToHideQuestion = 210,
    ClearTextQuestion = 211,
    ClearRecentListQuestion = 213,
    ReaderNotStarted = 343,
    ImageToHideTooLarge = 348,
    HiddenDataFit = 349,
    NothingToHide = 350,
    TextTooLarge = 351,
    FreeSpaceHint = 352,
    CharactersNotStored = 353,
    StealthBudgetCaption = 370,
    ImageToHideOverStealthBudget = 371,
    TextOverStealthBudget = 372,
    HiddenDataFitStealthBudget = 373,
    StealthBudgetHint = 374,
    News = 405,
    SavedStatus = 788,    // "Saved %1: %2", after a tool window's save
    ExplorerImage = 789,  // the explorer's count: " image" after 1,
    ExplorerImages = 790, // " images" after more
};

} // namespace orvelle::maintext
