#pragma once

#include "core/installation.h"
#include "core/result.h"
#include "imaging/picture.h"

#include <QDialog>

#include <functional>

class QLabel;

namespace orvelle {

// "About Orvelle" (Form4). Its outer size is an installation constant: the list-file and access-lock
// passwords are built from it, so the window really has that size and cannot be resized. Its picture
// is the one the access-lock record carries, read at start-up.
class ComposerAboutWindow : public QDialog
{
    Q_OBJECT

public:
    explicit ComposerAboutWindow(const InstallationConstants& constants, QWidget* parent = nullptr);

    void setPicture(const Picture& picture);
    const Picture& picture() const { return m_picture; }
    // Opens the maker's page; tests replace the browser.
    void setPageOpener(std::function<Status(const QString& page)> opener) { m_openPage = std::move(opener); }
    // The page the link opens in the current language: the site root, or the French home page.
    static QString linkPage(int languageIndex);

    QLabel* Image1 = nullptr;
    QLabel* Link = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyTexts();
    void showPicture();
    void openLink();

    InstallationConstants m_constants;
    Picture m_picture;
    QLabel* m_version = nullptr;
    std::function<Status(const QString&)> m_openPage;
};

} // namespace orvelle
