#pragma once

#include "core/installation.h"
#include "core/result.h"

#include <QDialog>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace orvelle {

// The About window (Form4) of both programs: a picture that closes the window when clicked, the
// program's version line and the maker's site as a link. Its outer size is an installation constant
// that list-file and key-store passwords are built from, so the window really has that size and
// cannot be resized. Each program adds its picture and texts.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    // Opens a page of the maker's site; tests replace the browser. By default the site's own page
    // opens in the desktop's browser, and a failure is shown.
    void setPageOpener(std::function<Status(const QString& page)> opener) { m_openPage = std::move(opener); }
    // The page the link opens in the language of that index: the site root, or the French home page.
    static QString linkPage(int languageIndex);

    QLabel* Image1 = nullptr;
    QLabel* Link = nullptr;

protected:
    AboutDialog(const InstallationConstants& constants, const QString& version, QWidget* parent);

    // The texts of the current language, set each time the window is shown.
    virtual void applyTexts() = 0;
    QVBoxLayout* column() const { return m_column; }
    QLabel* versionLine() const { return m_versionLine; }
    const InstallationConstants& constants() const { return m_constants; }

    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    InstallationConstants m_constants;
    QVBoxLayout* m_column = nullptr;
    QLabel* m_versionLine = nullptr;
    std::function<Status(const QString&)> m_openPage;
};

} // namespace orvelle
