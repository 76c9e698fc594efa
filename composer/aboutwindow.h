#pragma once

#include "common/aboutdialog.h"
#include "imaging/picture.h"

namespace orvelle {

// "About Orvelle" (Form4) of the composer. Its picture is the one the access-lock record carries,
// read at start-up.
class ComposerAboutWindow : public AboutDialog
{
    Q_OBJECT

public:
    explicit ComposerAboutWindow(const InstallationConstants& constants, QWidget* parent = nullptr);

    void setPicture(const Picture& picture);
    const Picture& picture() const { return m_picture; }

protected:
    void applyTexts() override;
    void showEvent(QShowEvent* event) override;

private:
    void showPicture();

    Picture m_picture;
};

} // namespace orvelle
