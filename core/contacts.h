#pragma once

#include "core/installation.h"
#include "core/listfile.h"
#include "core/result.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

// The composer's groups, contacts and ID keys, kept as encrypted list files in "Contacts":
// Groups.cc (group names), <group>.cc (contacts), <group>-key1.cc (key labels) and
// <group>-key2.cc (keys, oldest first). Every change is stored at once.
namespace orvelle {

extern const QString ReservedGroup; // "VISIBLE BY ALL READER"

// A uniformly random integer between the two bounds, inclusive, whichever is larger. Drawn from
// the operating system's cryptographic source: an ID key is what grants access.
int randomBetween(int from, int to);

// The key generator of the contacts window: classes digits, capitals, small letters,
// U+0024-U+002F, U+003A-U+0040, U+005B-U+0060, U+007B-U+007E, U+00A1-U+00FF. Every pass draws one
// candidate of each class, then picks a class uniformly.
QString generateKey(int length);

// The personal-part generator's variant: class 3 starts at U+0021; switches enable digits,
// capitals, small letters, and the punctuation/symbol classes 3-7.
struct GeneratorClasses
{
    bool digits = true;
    bool capitals = true;
    bool smallLetters = true;
    bool symbols = true;
};
QString generatePersonalPart(int length, const GeneratorClasses& classes = {});

enum class Language { English = 0, French = 1 };

// "Key generated on <short date> - <long time>" / "Clé générée le <date> - <time>".
QString keyLabel(const QDateTime& when, Language language);

// Refuses names that cannot safely become file names. Empty text means acceptable.
QString checkName(const QString& name, bool isGroup);

struct GroupData
{
    QString name;
    QStringList contacts;
    QStringList keyLabels;
    QStringList keys;
};

class ContactsStore
{
public:
    // contactsDir is the installation's "Contacts" folder; listPassword the list-file password.
    ContactsStore(QString contactsDir, const QString& listPassword);

    // Group names in list order, from Groups.cc.
    Result<QStringList> groups();
    Result<GroupData> group(const QString& name);

    // Adds a group with its first key (generateKey(200) + personalPart). Refuses bad names,
    // duplicates (ignoring letter case) and the reserved group.
    Status addGroup(const QString& name, const QString& personalPart, Language language = Language::English);
    Status deleteGroup(const QString& name);
    Status addContact(const QString& group, const QString& contact);
    Status deleteContact(const QString& group, const QString& contact);
    Status addKey(const QString& group, const QString& personalPart, Language language = Language::English);

    // The exported key file: an encrypted list of the four password parts and the key.
    Status exportKey(const QString& group, int keyIndex, const QStringList& passwordParts, const QString& outPath);

    QString groupsFile() const;
    // The three per-group paths are empty for a name that fails checkName, so a tampered group
    // list can never point us at a file outside the folder.
    QString contactFile(const QString& group) const;
    QString keyLabelFile(const QString& group) const;
    QString keyFile(const QString& group) const;

    // For tests: the clock behind key labels.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    // For tests: called between the writes of an update that spans several files of a group (a new
    // key, a new group), with the path just written, so that a test can stop the process exactly there.
    void setAfterWriteHook(std::function<void(const QString& path)> hook) { m_afterWrite = std::move(hook); }

private:
    Status requireGroup(const QString& name, QStringList* groupList);
    QString m_dir;
    listfile::ListFile m_list;
    std::function<QDateTime()> m_clock;
    std::function<void(const QString&)> m_afterWrite;
};

} // namespace orvelle
