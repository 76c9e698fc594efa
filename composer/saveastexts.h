#pragma once

namespace orvelle::saveastext {

// The composer catalogue's texts of the Save As window, by what they say.
enum Id : int {
    StealthChoice = 369,
    StealthTooLarge = 376,
    Title = 378,
    Calculate = 379,
    ImageName = 380,
    Filter = 381,
    Level = 382,
    Cancel = 383,
    ViewHelp = 384,
    TransparentCorner = 385,
    TopLeft = 386,
    TopRight = 387,
    BottomLeft = 388,
    BottomRight = 389,
    SealChoice = 390,
    FolderMissing = 391,
    NoVisibleImage = 392,
    TooLarge = 393,
    NotSaved = 394,
    ImageSize = 395,
    Saved = 396,
    UnstorableCharacters = 397,
    ContactBox = 398,
    ImageBox = 399,
    CompressionBox = 400,
    TwitterBox = 401,
    FirstFilter = 402, // the filter list's items follow in order
    // A stealth save refused, one text for each kind of refusal (stealth::Refusal).
    StealthFewUsableSamples = 800,
    StealthNearlyNoUsableSamples = 801,
    StealthKeyUnusable = 802,
    StealthNoRandomSource = 803,
    StealthCipherFailed = 804,
    StealthOutOfMemory = 805,
};

} // namespace orvelle::saveastext
