#pragma once

// For test programs only (it needs Qt Test): the dialogs seam answering from a queue.

#include "common/dialogs.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QTest>

#include <deque>
#include <memory>
#include <vector>

namespace orvelle {

// Answers every dialog from a queue filled by the test, in order, and records what was shown. A
// dialog nobody queued an answer for, or of another kind than the next answer, fails the running
// test and is answered with Cancel (an empty path, an invalid colour) so that nothing blocks.
class TestDialogs : public Dialogs
{
public:
    enum class Kind { Information, Error, Question, OpenFile, SaveFile, Folder, Colour };

    struct Shown
    {
        Kind kind;
        QString title;
        QString text; // the message; for file dialogs the filters, for a folder the start folder
        FileDialogOptions options;
        QList<QColor> customColours; // a colour dialog's spare colours as it opened
    };

    ~TestDialogs() override
    {
        if (!m_answers.empty() && m_failOnLeftover)
            QTest::qFail(qPrintable(QStringLiteral("%1 queued dialog answer(s) were never used").arg(m_answers.size())),
                         __FILE__, __LINE__);
    }

    // Queue the answers in the order the dialogs will appear.
    void expectInformation() { push(Kind::Information); }
    void expectError() { push(Kind::Error); }
    void answerQuestion(bool ok) { push(Kind::Question, {}, QColor(), ok); }
    void answerOpenFile(const QString& path) { push(Kind::OpenFile, path); } // empty: Cancel
    void answerSaveFile(const QString& path) { push(Kind::SaveFile, path); }
    void answerFolder(const QString& path) { push(Kind::Folder, path); }
    // invalid: Cancel. customColours: the spare colours the user leaves in the dialog (none: the
    // dialog's are left as they opened).
    void answerColour(const QColor& c, const QList<QColor>& customColours = {})
    {
        push(Kind::Colour, {}, c);
        m_answers.back().customColours = customColours;
    }

    const std::vector<Shown>& shown() const { return m_shown; }
    QStringList texts() const
    {
        QStringList out;
        for (const Shown& s : m_shown)
            out.append(s.text);
        return out;
    }
    QString lastText() const { return m_shown.empty() ? QString() : m_shown.back().text; }
    int pending() const { return int(m_answers.size()); }
    int unexpectedCount() const { return m_unexpected; }
    void clearShown() { m_shown.clear(); }
    // Tests of the seam itself check the failure without failing.
    void setFailOnUnexpected(bool fail) { m_failOnUnexpected = fail; }
    void setFailOnLeftover(bool fail) { m_failOnLeftover = fail; }

    void information(QWidget*, const QString& title, const QString& text) override
    {
        take(Shown{Kind::Information, title, text, {}, {}});
    }
    void error(QWidget*, const QString& title, const QString& text) override
    {
        take(Shown{Kind::Error, title, text, {}, {}});
    }
    bool question(QWidget*, const QString& title, const QString& text) override
    {
        const Answer* a = take(Shown{Kind::Question, title, text, {}, {}});
        return a && a->ok;
    }
    QString openFile(QWidget*, const FileDialogOptions& o) override
    {
        const Answer* a = take(Shown{Kind::OpenFile, o.title, o.filters.join(QStringLiteral(";;")), o, {}});
        return a ? a->path : QString();
    }
    QString saveFile(QWidget*, const FileDialogOptions& o) override
    {
        const Answer* a = take(Shown{Kind::SaveFile, o.title, o.filters.join(QStringLiteral(";;")), o, {}});
        return a ? a->path : QString();
    }
    QString folder(QWidget*, const QString& title, const QString& directory) override
    {
        const Answer* a = take(Shown{Kind::Folder, title, directory, {}, {}});
        return a ? a->path : QString();
    }
    QColor colour(QWidget*, const QString& title, const QColor& initial,
                  QList<QColor>* customColours = nullptr) override
    {
        const Answer* a =
            take(Shown{Kind::Colour, title, initial.name(), {}, customColours ? *customColours : QList<QColor>()});
        if (a && customColours && !a->customColours.isEmpty())
            *customColours = a->customColours;
        return a ? a->colour : QColor();
    }

    static const char* kindName(Kind k)
    {
        static const char* const names[] = {"information", "error",  "question", "open file",
                                            "save file",   "folder", "colour"};
        return names[int(k)];
    }

private:
    struct Answer
    {
        Kind kind;
        QString path;
        QColor colour;
        bool ok = false;
        QList<QColor> customColours;
    };

    void push(Kind k, const QString& path = {}, const QColor& c = QColor(), bool ok = false)
    {
        m_answers.push_back(Answer{k, path, c, ok, {}});
    }

    const Answer* take(Shown shown)
    {
        m_shown.push_back(shown);
        if (m_answers.empty() || m_answers.front().kind != shown.kind) {
            ++m_unexpected;
            if (m_failOnUnexpected) {
                const QString expected = m_answers.empty() ? QStringLiteral("no dialog")
                                                           : QString::fromLatin1(kindName(m_answers.front().kind));
                QTest::qFail(
                    qPrintable(QStringLiteral("Unexpected %1 dialog \"%2\": \"%3\" (expected %4)")
                                   .arg(QLatin1String(kindName(shown.kind)), shown.title, shown.text, expected)),
                    __FILE__, __LINE__);
            }
            return nullptr;
        }
        m_current = m_answers.front();
        m_answers.pop_front();
        return &m_current;
    }

    std::deque<Answer> m_answers;
    std::vector<Shown> m_shown;
    Answer m_current{};
    int m_unexpected = 0;
    bool m_failOnUnexpected = true;
    bool m_failOnLeftover = true;
};

// Installs a TestDialogs for the lifetime of the object and puts the previous seam back after.
class ScopedTestDialogs
{
public:
    ScopedTestDialogs()
    {
        auto d = std::make_unique<TestDialogs>();
        m_dialogs = d.get();
        m_previous = setDialogs(std::move(d));
    }
    ~ScopedTestDialogs() { setDialogs(std::move(m_previous)); }
    ScopedTestDialogs(const ScopedTestDialogs&) = delete;
    ScopedTestDialogs& operator=(const ScopedTestDialogs&) = delete;

    TestDialogs* operator->() const { return m_dialogs; }
    TestDialogs& operator*() const { return *m_dialogs; }

private:
    TestDialogs* m_dialogs;
    std::unique_ptr<Dialogs> m_previous;
};

} // namespace orvelle
