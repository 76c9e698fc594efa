#pragma once

namespace orvelle::thumblinktext {

// The composer catalogue's texts of the ThumbLink file window, by what they say.
enum Id : int {
    StealthBox = 369,  // shared with Save As
    StealthNote = 377, // shared with Save As
    Title = 820,
    Command = 821,
    AddPicture = 822,
    RemovePicture = 823,
    GroupLabel = 824,
    CarrierLabel = 825,
    ChooseCarrier = 826,
    ThumbnailSize = 827,
    SaveFile = 828,
    Close = 829,
    PictureColumn = 830,
    LinkColumn = 831,
    NoteColumn = 832,
    Saved = 833,
    NoEntries = 834,
    NoCarrier = 835,
    NoteTooLong = 836,
    SealBox = 837,
    SealedNote = 838,
};

} // namespace orvelle::thumblinktext
