#pragma once

#include "common/settingsfile.h"
#include "core/result.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <vector>

namespace orvelle {

// What one window remembers between runs: named properties of its controls under the window's
// storage path, and for some windows the placement (position, size and possibly the state).
//
// Items are named "<control object name>.<property>" ("SpinW.Value", "D1.Checked"). The property
// names are the stored names; they map onto the Qt property of the control (Checked -> checked,
// ItemIndex -> currentIndex, Caption -> text, ...) or onto a Qt property of the same name that a
// control of our own declares (ZoomFilter, ColorValue, HotKey). Two windows with the same path
// share their items of the same name: the last one written is the one both start with.
//
// The storage restores once, the first time the window is shown (or earlier, by restore()), and
// writes back every time the window is hidden after being shown (closing a window hides it) and at
// program end if the window is still open. A missing file, section or item leaves the control as
// its window made it.
class FormStorage : public QObject
{
    Q_OBJECT

public:
    enum class Placement { None, PositionSize, PositionSizeState };

    // file defaults to programSettings().
    FormStorage(QWidget* window, QString storagePath, Placement placement = Placement::None,
                SettingsFile* file = nullptr);

    // An item of a control's property. False (and a warning) when the control has no object name
    // or no property that the stored name maps to: a window declaring a wrong item is a bug.
    bool addItem(QObject* control, const QString& property);
    // Several properties of one control ("ColorBackground", {"ColorValue", "CustomColors"}).
    bool addItems(QObject* control, const QStringList& properties);
    // An item the window reads and writes itself (a height kept by a splitter, a folder).
    void addValue(const QString& itemName, std::function<QString()> get, std::function<void(const QString&)> set);

    // Named values under a sub-path of this window's path ("SettingHide", "Clipping").
    QString readValue(const QString& subPath, const QString& name, const QString& fallback = {}) const;
    int readInt(const QString& subPath, const QString& name, int fallback) const;
    void writeValue(const QString& subPath, const QString& name, const QString& value);

    // Reads every item (once; later calls do nothing). The main window calls it for the
    // configuration window right after its own restore, before that window is ever shown.
    void restore();
    bool isRestored() const { return m_restored; }
    // Stores every item and the placement and writes the file.
    Status save();
    // For the window's destructor, while the window's own members still live: a window destroyed
    // while shown keeps its choices as its closing would have, and the storage stops watching it.
    // Without this, the hide that QWidget's destructor sends would read items through a window
    // whose derived part is already gone.
    void saveAndStopWatching();

    const QString& storagePath() const { return m_path; }
    QString section() const { return SettingsFile::sectionFor(m_path); }
    QStringList itemNames() const;
    SettingsFile& file() const { return *m_file; }

    // Text forms of the stored values. Colours are stored as the platform's colour numbers (red in
    // the low byte, blue in the third) so that a colour reads back exactly; key sequences as
    // shortcut codes.
    static QString toStored(const QVariant& value);
    static QVariant fromStored(const QString& text, QMetaType type, bool* ok);

signals:
    // A write at close or program end failed; the text says why.
    void saveFailed(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Item
    {
        QString name;
        std::function<QString()> get;
        std::function<void(const QString&)> set;
    };

    void restorePlacement();
    void storePlacement();
    void saveAndReport();

    QPointer<QWidget> m_window;
    QString m_path;
    Placement m_placement;
    SettingsFile* m_file;
    std::vector<Item> m_items;
    bool m_restored = false;
    bool m_shownSinceSave = false;
};

} // namespace orvelle
