#pragma once

// The reader catalogue's entries that its code asks for by number (resources/i18n/reader.en and .fr:
// entry language x 1000 + number), named after what they say. The command table and the windows that
// register their captions by number with LanguageTexts keep their numbers beside the control they
// name; what a function writes or asks itself is named here, so that a search finds every use of a
// message and a wrong number stands out. New entries of the reader's own go to 610-649.
namespace orvelle::readertext {

enum Id : int {
    AddOfferedKeyQuestion = 41,     // "Add the new ID key to your list?"
    VisibleImageSettings = 45,      // "Visible image settings..."
    HiddenImageSettings = 53,       // "Hidden image settings..."
    ClearRecentList = 68,           // "Click here to clear the list"
    SavingImage = 70,               // "Saving the image, in progress..."
    LoadingThumbLinkFile = 71,      // "ThumbLink file loading in progress..."
    LoadingImage = 72,              // "Loading image in progress..."
    SavingThumbLinkFile = 73,       // "Saving the ThumbLink file in progress..."
    CloseThumbLinkFile = 80,        // "Close ThumbLink file"
    OpenThumbLinkFile = 88,         // "Open a ThumbLink file..."
    SaveThumbLinkFile = 97,         // "Save ThumbLink file..."
    SmallerThumbnails = 98,         // "Decrease the size of thumbnails"
    LargerThumbnails = 99,          // "Increase the size of thumbnails"
    LoadTimeLong = 156,             // "Loading and decrypting hidden data : "
    CloseReaderQuestion = 158,      // "Close Orvelle Reader ?"
    FileGone = 159,                 // "The file no longer exists or has been moved. Removing the path."
    TextCharacterCount = 160,       // "Number of characters in the text : "
    OverwriteCustomWorkspace = 161, // "Overwrite Custom worspace ?"
    ImageSize = 162,                // "Image size :"
    NoHiddenData = 163,             // "This image does not contain any hidden data or you do not have ..."
    ThumbnailWithoutUrl = 164,      // "No URL has been assigned to this thumbnail."
    EmptyKeyStore = 165,            // "Your list of identification keys is empty."
    NoThumbLinkData = 166,          // "This image does not contain any ThumbLink files or you do not ..."
    KeyAlreadyPresent = 167,        // "This ID key is already present in your list."
    KeySaved = 168,                 // "The ID key has been saved."
    LoadTimeMedium = 169,           // "Loading and decrypting : "
    Sealed = 301,                   // "Sealed"
    ThumbLinkDownloadFailed = 302,  // "The ThumbLink file could not be downloaded: "
    NoHiddenImage = 341,            // "No hidden image"
    SealedForAnotherKey = 360,      // "This picture is sealed for a group whose ID key is not in your list. ..."
    PictureDownloadFailed = 361,    // "The picture could not be downloaded: "
    ThumbLinkFileOffer = 362,       // "This is a ThumbLink file: open it in the ThumbLink panel?"
    Cancel = 363,                   // "Cancel"
    SaveThumbLinkFileTitle = 366,   // "Save ThumbLink file"
    ThumbnailSize = 367,            // "Thumbnail size: %1 pixels"
    EmptyPaneHint = 368,            // "Open a picture (%1) or drop one here"
    ImportIdKeyTitle = 379,         // "Import ID key"
    KeyFileFilter = 380,            // "Key file (*.cc)"
    Configuration = 383,            // "Configuration..."
    UrlPrompt = 652,                // "Paste the URL of the image here..."
    UrlWindowTitle = 653,           // "Download image from URL"
    PasteFromClipboard = 654,       // "Paste from clipboard"
    ViewHelpPage = 655,             // "View help page"
    ThumbnailLinkPrefix = 656,      // "Link "
    FileNumber = 657,               // "File Number"
    News = 658,                     // "News"
    DockPanel = 659,                // "Dock the panel"
    FloatPanel = 660,               // "Float the panel"
    RestorePanels = 661,            // "Restore the panels"
    MaximisePanel = 662,            // "Maximise the panel"
    ClosePanel = 663,               // "Close the panel"
};

} // namespace orvelle::readertext
