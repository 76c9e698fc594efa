#pragma once

#include "core/installation.h"
#include "core/result.h"

#include <QDialog>

#include <functional>

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

namespace orvelle {

namespace imaging {
class ImageView;
}

class ColourButton;
class ComposerDocument;
class FormStorage;

// "PNG Container" (Form8): makes a blank PNG of a chosen size, fully transparent or of one solid
// colour, shows what it can carry, saves it on request and hands it to the main window as the
// visible image.
class ContainerWindow : public QDialog
{
    Q_OBJECT

public:
    static constexpr int MinimumSide = 200;
    static constexpr int MaximumSide = 9999; // four digits
    static constexpr int DefaultSide = 500;

    explicit ContainerWindow(ComposerDocument& document, QWidget* parent = nullptr);

    void setPageOpener(std::function<Status(const QString& page)> opener) { m_openPage = std::move(opener); }

    // Operations behind the buttons.
    bool generate();
    void saveAs();
    void sendToVisible();
    void restoreOriginalSettings();

    QString containerPath() const { return m_containerPath; }
    // "Available space = N KB" for the sizes in the fields.
    QString estimateText() const;
    FormStorage* storage() const { return m_storage; }

    QSpinBox* SpinW;
    QSpinBox* SpinH;
    QToolButton* m_keepRatioButton; // Lock1
    QGroupBox* m_backgroundBox;     // "Background" (GroupBox1)
    QRadioButton* RBClear;
    QRadioButton* RBPlain;
    ColourButton* ColorBackground;
    imaging::ImageView* Preview;
    QLabel* LabelSpace;
    QPushButton* RUN;
    QPushButton* SaveImg;
    QPushButton* SendVI;
    QToolButton* m_restoreButton; // restore original settings (RzToolButton1)
    QToolButton* m_helpButton;    // help page (RzToolButton2)

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void applyTexts();
    // A text of the tool windows' catalogue entries (processingtexts.h) in the document's language.
    QString text(int id) const;
    void sizeChanged();
    void widthChanged();
    void lockToggled(bool down);
    void help();

    ComposerDocument& m_document;
    Installation m_installation;
    InstallationConstants m_constants;
    FormStorage* m_storage = nullptr;
    std::function<Status(const QString&)> m_openPage;
    QString m_containerPath;
    QGroupBox* m_sizeBox = nullptr;
    QLabel* m_widthLabel = nullptr;
    QLabel* m_heightLabel = nullptr;
    bool m_shownEstimate = false;
};

} // namespace orvelle
