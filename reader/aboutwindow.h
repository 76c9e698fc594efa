#pragma once

#include "core/installation.h"

#include <QDialog>
#include <functional>

class QLabel;

namespace orvelle {

// "About Orvelle Reader" (Form4). Its outer size is an installation constant shared with the
// composer: the key store's password is built from it, so the window must really have that size.
class AboutWindow : public QDialog
{
    Q_OBJECT

public:
    AboutWindow(const InstallationConstants& constants, QWidget* parent = nullptr);

    // Opens the maker's page; the owner decides how (tests replace the browser).
    void setPageOpener(std::function<void(const QString& page)> opener) { m_openPage = std::move(opener); }

    QLabel* Image1 = nullptr;
    QLabel* Link = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    InstallationConstants m_constants;
    QLabel* m_title = nullptr;
    QLabel* m_version = nullptr;
    std::function<void(const QString&)> m_openPage;
};

} // namespace orvelle
