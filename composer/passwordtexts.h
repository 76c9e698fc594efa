#pragma once

namespace orvelle::passwordtext {

// The composer catalogue's texts of its password windows (the password prompt, changing it, and
// the personal part's generator), by what they say.
enum Id : int {
    ChangeTitle = 720,
    EnterNew = 721,
    ConfirmNew = 722,
    ViewHide = 723,
    Cancel = 724,
    NewSaved = 725,
    GeneratorTitle = 726,
    Generate = 727,
    ConfirmPersonalPart = 728,
    PromptTitle = 729,
};

} // namespace orvelle::passwordtext
