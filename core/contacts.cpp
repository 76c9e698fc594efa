#include "core/contacts.h"

#include "core/ansi.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace orvelle {

const QString ReservedGroup = QStringLiteral("VISIBLE BY ALL READER");

namespace {

constexpr qsizetype MaxNameLength = 30;
constexpr qsizetype MaxPersonalPartLength = 200;
constexpr qsizetype MaxPasswordPartLength = 40;
constexpr qsizetype MinPasswordTotal = 10;

// Keys are what grants access to a picture, so they come from the operating system's
// cryptographic source, never from a clock-seeded generator whose output could be guessed.
uint32_t randomWord()
{
    uint32_t word = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&word), sizeof word) != 1) {
        // No trustworthy randomness means no key may be made at all; a predictable one would
        // silently open every picture of the group to anyone.
        qFatal("The system's random source failed.");
    }
    return word;
}

// Uniform in 0 .. span inclusive. Draws that would bias the remainder toward small values are
// rejected and drawn again.
uint32_t uniformUpTo(uint32_t span)
{
    if (span == UINT32_MAX)
        return randomWord();
    const uint32_t count = span + 1;
    const uint32_t threshold = uint32_t(-count) % count; // 2^32 mod count
    for (;;) {
        const uint32_t word = randomWord();
        if (word >= threshold)
            return word % count;
    }
}

struct CharClass
{
    char16_t first;
    char16_t last;
};

constexpr std::array<CharClass, 8> KeyClasses = {{
    {0x30, 0x39}, // digits
    {0x41, 0x5A}, // capitals
    {0x61, 0x7A}, // small letters
    {0x24, 0x2F}, // the personal-part generator starts this class at U+0021
    {0x3A, 0x40},
    {0x5B, 0x60},
    {0x7B, 0x7E},
    {0xA1, 0xFF},
}};

// One pass draws a candidate of every class, used or not, then picks among the enabled classes.
QString generate(int length, const std::array<CharClass, 8>& classes, const std::array<bool, 8>& enabled)
{
    std::array<int, 8> enabledIndex{};
    int enabledCount = 0;
    for (int k = 0; k < 8; ++k) {
        if (enabled[k])
            enabledIndex[enabledCount++] = k;
    }
    QString result;
    if (length <= 0 || enabledCount == 0)
        return result;
    result.reserve(length);
    while (result.size() < length) {
        std::array<char16_t, 8> candidates{};
        for (int k = 0; k < 8; ++k)
            candidates[k] = char16_t(randomBetween(classes[k].first, classes[k].last));
        const int pick = enabledIndex[randomBetween(0, enabledCount - 1)];
        result += QChar(candidates[pick]);
    }
    return result;
}

bool hasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

int indexOfName(const QStringList& names, const QString& name)
{
    // An exact match wins; otherwise names are the same regardless of letter case.
    const int exact = int(names.indexOf(name));
    if (exact >= 0)
        return exact;
    for (int i = 0; i < names.size(); ++i) {
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool isReserved(const QString& name)
{
    return name.compare(ReservedGroup, Qt::CaseInsensitive) == 0;
}

QString reservedError(const char* what)
{
    return QStringLiteral("The group \"%1\" is delivered with the installation: %2")
        .arg(ReservedGroup, QLatin1String(what));
}

} // namespace

int randomBetween(int from, int to)
{
    const int low = std::min(from, to);
    const int high = std::max(from, to);
    const uint32_t span = uint32_t(int64_t(high) - int64_t(low));
    return int(int64_t(low) + int64_t(uniformUpTo(span)));
}

QString generateKey(int length)
{
    std::array<bool, 8> all;
    all.fill(true);
    return generate(length, KeyClasses, all);
}

QString generatePersonalPart(int length, const GeneratorClasses& classes)
{
    std::array<CharClass, 8> personal = KeyClasses;
    personal[3].first = 0x21;
    const std::array<bool, 8> enabled = {classes.digits,  classes.capitals, classes.smallLetters, classes.symbols,
                                         classes.symbols, classes.symbols,  classes.symbols,      classes.symbols};
    return generate(length, personal, enabled);
}

QString keyLabel(const QDateTime& when, Language language)
{
    const QLocale locale = QLocale::system();
    const QString prefix = language == Language::French ? QStringLiteral("Cl\u00E9 g\u00E9n\u00E9r\u00E9e le ")
                                                        : QStringLiteral("Key generated on ");
    return prefix + locale.toString(when.date(), QLocale::ShortFormat) + QStringLiteral(" - ") +
           locale.toString(when.time(), QLocale::LongFormat);
}

QString checkName(const QString& name, bool isGroup)
{
    const QString kind = isGroup ? QStringLiteral("group") : QStringLiteral("contact");
    if (name.isEmpty())
        return QStringLiteral("The %1 name is empty.").arg(kind);
    if (name.size() > MaxNameLength)
        return QStringLiteral("The %1 name is longer than %2 characters.").arg(kind).arg(MaxNameLength);
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("The %1 name contains a control character.").arg(kind);
    }
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    for (const QChar c : name) {
        if (forbidden.contains(c))
            return QStringLiteral("The %1 name contains the character %2; these are not allowed: \\ / : * ? \" < > |")
                .arg(kind, c);
    }
    if (name.contains(QStringLiteral("..")))
        return QStringLiteral("The %1 name contains \"..\".").arg(kind);
    const auto edge = [](QChar c) { return c.isSpace() || c == QLatin1Char('.'); };
    if (edge(name.front()) || edge(name.back()))
        return QStringLiteral("The %1 name begins or ends with a blank or a dot.").arg(kind);
    // Names are stored in a single-byte code page; one it cannot hold would come back as '?' and
    // no longer match its files.
    if (!ansi::canEncode(name))
        return QStringLiteral("The %1 name contains characters that Windows-1252 cannot store.").arg(kind);
    if (isGroup) {
        if (name.compare(QStringLiteral("Groups"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("A group cannot be named \"Groups\": its contact file would replace the group list.");
        // Group "a-key1" would share its contact file with the key-label file of group "a".
        if (name.endsWith(QStringLiteral("-key1"), Qt::CaseInsensitive) ||
            name.endsWith(QStringLiteral("-key2"), Qt::CaseInsensitive))
            return QStringLiteral("A group name cannot end with \"-key1\" or \"-key2\": its files would collide with "
                                  "those of another group.");
    }
    return {};
}

ContactsStore::ContactsStore(QString contactsDir, const QString& listPassword)
    : m_dir(std::move(contactsDir)), m_list(listPassword), m_clock([] { return QDateTime::currentDateTime(); })
{
}

QString ContactsStore::groupsFile() const
{
    return m_dir + QStringLiteral("/Groups.cc");
}

// The group's file names come from a list on disk; a name that fails the checks yields no path at
// all, so a tampered list cannot lead us to files outside the folder.
QString ContactsStore::contactFile(const QString& group) const
{
    return checkName(group, true).isEmpty() ? m_dir + QLatin1Char('/') + group + QStringLiteral(".cc") : QString();
}

QString ContactsStore::keyLabelFile(const QString& group) const
{
    return checkName(group, true).isEmpty() ? m_dir + QLatin1Char('/') + group + QStringLiteral("-key1.cc") : QString();
}

QString ContactsStore::keyFile(const QString& group) const
{
    return checkName(group, true).isEmpty() ? m_dir + QLatin1Char('/') + group + QStringLiteral("-key2.cc") : QString();
}

Result<QStringList> ContactsStore::groups()
{
    return m_list.read(groupsFile());
}

// Finds the group in the list (letter case ignored) and hands back the spelling stored there,
// which is the one its files are named after.
Status ContactsStore::requireGroup(const QString& name, QStringList* groupList)
{
    Result<QStringList> list = groups();
    if (!list)
        return list.status();
    const int index = indexOfName(*list, name);
    if (index < 0)
        return Status::failure(QStringLiteral("There is no group named \"%1\".").arg(name));
    const QString problem = checkName(list->at(index), true);
    if (!problem.isEmpty())
        return Status::failure(QStringLiteral("The group list holds a name that cannot be used: %1").arg(problem));
    if (groupList)
        *groupList = *list;
    return {};
}

namespace {

QString storedName(const QStringList& list, const QString& name)
{
    const int index = indexOfName(list, name);
    return index >= 0 ? list[index] : name;
}

} // namespace

Result<GroupData> ContactsStore::group(const QString& name)
{
    QStringList list;
    if (Status s = requireGroup(name, &list); !s)
        return s;
    GroupData data;
    data.name = storedName(list, name);
    Result<QStringList> contacts = m_list.read(contactFile(data.name));
    if (!contacts)
        return contacts.status();
    Result<QStringList> labels = m_list.read(keyLabelFile(data.name));
    if (!labels)
        return labels.status();
    Result<QStringList> keys = m_list.read(keyFile(data.name));
    if (!keys)
        return keys.status();
    data.contacts = *contacts;
    data.keys = *keys;
    data.keyLabels = *labels;
    // The key file is written before the label file, so an update cut between the two leaves keys
    // without labels, never a label naming another key. Missing labels are made up from the key
    // file's time (the last write added the last key); labels beyond the keys name nothing.
    if (data.keyLabels.size() > data.keys.size())
        data.keyLabels = data.keyLabels.mid(0, data.keys.size());
    if (data.keyLabels.size() < data.keys.size()) {
        const Language language = !data.keyLabels.isEmpty() &&
                                          data.keyLabels.first().startsWith(QStringLiteral("Cl\u00E9"))
                                      ? Language::French
                                      : Language::English;
        const QString label = keyLabel(QFileInfo(keyFile(data.name)).lastModified(), language);
        while (data.keyLabels.size() < data.keys.size())
            data.keyLabels.append(label);
    }
    return data;
}

Status ContactsStore::addGroup(const QString& name, const QString& personalPart, Language language)
{
    if (isReserved(name))
        return Status::failure(reservedError("it cannot be created again."));
    const QString problem = checkName(name, true);
    if (!problem.isEmpty())
        return Status::failure(problem);
    if (hasLineBreak(personalPart))
        return Status::failure(QStringLiteral("The personal part of the keys contains a line break."));
    if (personalPart.size() > MaxPersonalPartLength)
        return Status::failure(
            QStringLiteral("The personal part of the keys is longer than %1 characters.").arg(MaxPersonalPartLength));

    // A missing group list only means that no group exists yet; any other read failure must stop
    // us before we overwrite a list we could not read.
    QStringList list;
    if (QFile::exists(groupsFile())) {
        Result<QStringList> read = groups();
        if (!read)
            return read.status();
        list = *read;
    }
    if (indexOfName(list, name) >= 0)
        return Status::failure(QStringLiteral("A group named \"%1\" already exists.").arg(name));

    const QString key = generateKey(200) + personalPart;
    const QString label = keyLabel(m_clock(), language);

    // The group's files come first: should a write fail, the list names no group without files.
    // Keys before labels, as in addKey.
    const QStringList files = {contactFile(name), keyFile(name), keyLabelFile(name)};
    const QList<QStringList> contents = {{}, {key}, {label}};
    for (int i = 0; i < files.size(); ++i) {
        if (Status s = m_list.write(files[i], contents[i]); !s) {
            for (int j = 0; j < i; ++j)
                QFile::remove(files[j]);
            return s;
        }
        if (m_afterWrite)
            m_afterWrite(files[i]);
    }
    list.append(name);
    if (Status s = m_list.write(groupsFile(), list); !s) {
        for (const QString& f : files)
            QFile::remove(f);
        return s;
    }
    return {};
}

Status ContactsStore::deleteGroup(const QString& name)
{
    if (isReserved(name))
        return Status::failure(reservedError("it cannot be deleted."));
    QStringList list;
    if (Status s = requireGroup(name, &list); !s)
        return s;
    const int index = indexOfName(list, name);
    const QString stored = list[index];
    if (isReserved(stored))
        return Status::failure(reservedError("it cannot be deleted."));

    // The list goes first: if it cannot be written, the group stays whole.
    list.removeAt(index);
    if (Status s = m_list.write(groupsFile(), list); !s)
        return s;
    QStringList notRemoved;
    for (const QString& f : {contactFile(stored), keyLabelFile(stored), keyFile(stored)}) {
        if (QFile::exists(f) && !QFile::remove(f))
            notRemoved.append(f);
    }
    if (!notRemoved.isEmpty())
        return Status::failure(QStringLiteral("The group was removed from the list, but these files could not be "
                                              "deleted: %1")
                                   .arg(notRemoved.join(QStringLiteral(", "))));
    return {};
}

Status ContactsStore::addContact(const QString& group, const QString& contact)
{
    if (isReserved(group))
        return Status::failure(reservedError("no contact can be added to it."));
    const QString problem = checkName(contact, false);
    if (!problem.isEmpty())
        return Status::failure(problem);
    QStringList list;
    if (Status s = requireGroup(group, &list); !s)
        return s;
    const QString file = contactFile(storedName(list, group));
    Result<QStringList> contacts = m_list.read(file);
    if (!contacts)
        return contacts.status();
    if (indexOfName(*contacts, contact) >= 0)
        return Status::failure(QStringLiteral("The contact \"%1\" already exists in this group.").arg(contact));
    contacts->append(contact);
    return m_list.write(file, *contacts);
}

Status ContactsStore::deleteContact(const QString& group, const QString& contact)
{
    if (isReserved(group))
        return Status::failure(reservedError("its contacts cannot be deleted."));
    QStringList list;
    if (Status s = requireGroup(group, &list); !s)
        return s;
    const QString file = contactFile(storedName(list, group));
    Result<QStringList> contacts = m_list.read(file);
    if (!contacts)
        return contacts.status();
    const int index = indexOfName(*contacts, contact);
    if (index < 0)
        return Status::failure(QStringLiteral("There is no contact named \"%1\" in this group.").arg(contact));
    contacts->removeAt(index);
    return m_list.write(file, *contacts);
}

Status ContactsStore::addKey(const QString& group, const QString& personalPart, Language language)
{
    if (isReserved(group))
        return Status::failure(reservedError("no new key can be made for it."));
    if (hasLineBreak(personalPart))
        return Status::failure(QStringLiteral("The personal part of the keys contains a line break."));
    if (personalPart.size() > MaxPersonalPartLength)
        return Status::failure(
            QStringLiteral("The personal part of the keys is longer than %1 characters.").arg(MaxPersonalPartLength));
    Result<GroupData> data = this->group(group);
    if (!data)
        return data.status();

    QStringList keys = data->keys;
    QStringList labels = data->keyLabels;
    keys.append(generateKey(200) + personalPart);
    labels.append(keyLabel(m_clock(), language));
    // Keys first: line i of the label file must never describe another key than line i of the key
    // file, and group() makes up a label that is missing but cannot tell a wrong one.
    const QString keyPath = keyFile(data->name);
    if (Status s = m_list.write(keyPath, keys); !s)
        return s;
    if (m_afterWrite)
        m_afterWrite(keyPath);
    if (Status s = m_list.write(keyLabelFile(data->name), labels); !s) {
        // Without its label the key would still be read back; take it out again so that the
        // failure leaves the group as it was.
        (void)m_list.write(keyPath, data->keys);
        return s;
    }
    return {};
}

Status ContactsStore::exportKey(const QString& group, int keyIndex, const QStringList& passwordParts,
                                const QString& outPath)
{
    if (passwordParts.size() != 4)
        return Status::failure(QStringLiteral("An exported key needs exactly four password parts."));
    qsizetype total = 0;
    for (int i = 0; i < 4; ++i) {
        const QString& part = passwordParts[i];
        // Each part is one line of the file: a break would shift every line after it.
        if (hasLineBreak(part))
            return Status::failure(QStringLiteral("Password part %1 contains a line break.").arg(i + 1));
        if (part.size() > MaxPasswordPartLength)
            return Status::failure(
                QStringLiteral("Password part %1 is longer than %2 characters.").arg(i + 1).arg(MaxPasswordPartLength));
        // The file keeps single bytes; a character it cannot hold would be stored as '?' and the
        // recipient could never type the part again.
        if (!ansi::canEncode(part))
            return Status::failure(
                QStringLiteral("Password part %1 contains characters that Windows-1252 cannot store.").arg(i + 1));
        total += part.size();
    }
    if (total < MinPasswordTotal)
        return Status::failure(
            QStringLiteral("The four password parts must hold at least %1 characters together.").arg(MinPasswordTotal));

    Result<GroupData> data = this->group(group);
    if (!data)
        return data.status();
    if (keyIndex < 0 || keyIndex >= data->keys.size())
        return Status::failure(
            QStringLiteral("The group \"%1\" has no key number %2.").arg(data->name).arg(keyIndex + 1));
    QStringList lines = passwordParts;
    lines.append(data->keys[keyIndex]);
    return m_list.write(outPath, lines);
}

} // namespace orvelle
