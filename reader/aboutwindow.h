#pragma once

#include "common/aboutdialog.h"

class QLabel;

namespace orvelle {

// "About Orvelle Reader" (Form4) of the reader: a drawn banner, the version and what the program does.
class ReaderAboutWindow : public AboutDialog
{
    Q_OBJECT

public:
    explicit ReaderAboutWindow(const InstallationConstants& constants, QWidget* parent = nullptr);

protected:
    void applyTexts() override;

private:
    QLabel* m_title = nullptr;
};

} // namespace orvelle
