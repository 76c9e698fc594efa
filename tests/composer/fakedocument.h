/*
 * Implements ComposerDocument with plain public fields, so a test of the composer's secondary
 * windows can set the document's state directly and then read back what a window did to it. Most
 * overrides only store into or return a field. Several mutators also bump counters (maxSpaceCalls,
 * documentCalls, newDocumentCalls, fullScreenCalls) that a test compares to see which calls
 * happened. document() gathers the visible picture, the hidden file's bytes, the text and the
 * access mode into one Document, and reads the hidden file only at that moment. The same header
 * also provides helpers that build a fresh installation and run the command-line tool as child
 * processes, each with a bounded wait.
 */
#pragma once

// A stand-in for the composer main window's document, for the tests of the secondary windows.
// document() gives what the main window's gives: the visible picture, the image-to-hide file's bytes,
// the text and the kind of picture, as one value (the fake reads the file at the call, so that a test
// may set hiddenPath directly).

#include "composer/composerdocument.h"
#include "core/listfile.h"
#include "core/payload.h"
#include "support/testsupport.h"

#include <QFileInfo>

namespace orvelle::test {

// A picture of the fake document, as a test sets and reads it.
struct FakePicture
{
    void setPicture(Picture p) { picture_ = std::move(p); }
    const Picture& picture() const { return picture_; }
    int imageWidth() const { return picture_.width(); }
    // Resets to the same Picture(1, 1) the member starts with, so a cleared picture looks like one
    // that was never set.
    void clear() { picture_ = Picture(1, 1); }
    Picture picture_{1, 1};
};

class FakeDocument : public ComposerDocument
{
public:
    explicit FakeDocument(QString root) : m_root(std::move(root)) {}

    QString installationRoot() const override { return m_root; }
    int languageIndex() const override { return language; }
    const Picture& visiblePicture() const override { return visible.picture(); }
    void replaceVisiblePicture(Picture picture) override { visible.setPicture(std::move(picture)); }
    // Decided by the path alone, not by the hidden picture, so a test sets hiddenPath to make the
    // document have an image to hide.
    bool hasImageToHide() const override { return !hiddenPath.isEmpty(); }
    void replaceHiddenPicture(Picture picture) override { hidden.setPicture(std::move(picture)); }
    QString hiddenImagePath() const override { return hiddenPath; }
    void setHiddenImagePath(const QString& path) override { hiddenPath = path; }
    void setVisibleImagePath(const QString& path) override { visiblePath = path; }
    int imageFormatCode() const override { return formatCode; }
    void setImageFormatCode(int code) override { formatCode = code; }
    QString textToHide() const override { return text; }
    void setTextEditorEnabled(bool enabled) override { textEditorEnabled = enabled; }
    payload::AccessMode accessMode() const override { return access; }
    // Besides switching the access mode and turning the text editor off, this counts as a
    // space-report update, like updateSpaceReport().
    void enterKeySendingMode() override
    {
        textEditorEnabled = false;
        access = payload::AccessMode::KeySending;
        ++maxSpaceCalls;
    }
    Result<Document> document() const override
    {
        // documentCalls is mutable so this const override can still count its calls.
        ++documentCalls;
        Document d;
        d.visible = visible.picture();
        // With no path, d.hidden keeps its default and no file is touched.
        if (!hiddenPath.isEmpty()) {
            // The read is capped at payload::MaxEntrySize; on failure only the status comes back,
            // and no partial document is returned.
            Result<QByteArray> bytes = listfile::readFile(hiddenPath, payload::MaxEntrySize);
            if (!bytes)
                return bytes.status();
            const QFileInfo info(hiddenPath);
            // The entry takes the file's bare name and modification time from the path, and
            // formatCode as it is at this call.
            d.hidden = HiddenFile{info.fileName(), *bytes, info.lastModified(), formatCode};
        }
        d.text = text;
        d.access = access;
        return d;
    }
    // formatCode, language, stealth, saveSeals and textEditorEnabled survive a clear; only the
    // pictures, both paths, the text and the access mode are reset.
    void clearDocument() override
    {
        ++newDocumentCalls;
        visible.clear();
        hidden.clear();
        hiddenPath.clear();
        visiblePath.clear();
        text.clear();
        access = payload::AccessMode::Ordinary;
    }
    void updateSpaceReport() override { ++maxSpaceCalls; }
    void setSaveSeals(bool sealed) override
    {
        saveSeals = sealed;
        ++maxSpaceCalls;
    }
    bool saveStealth() const override { return stealth; }
    void setSaveStealth(bool on) override
    {
        stealth = on;
        ++maxSpaceCalls;
    }
    QColor viewBackgroundColour() const override { return background; }
    void showStatus(const QString& text, int milliseconds) override
    {
        statusText = text;
        statusMs = milliseconds;
    }
    // Each import only records its path and reports success; no picture or path field changes, so
    // a test checks the list instead.
    bool importProcessedVisible(const QString& path) override
    {
        visibleImports << path;
        return true;
    }
    bool importProcessedImageToHide(const QString& path) override
    {
        hiddenImports << path;
        return true;
    }
    bool importContainer(const QString& path) override
    {
        containerImports << path;
        return true;
    }
    QString personalPart() const override { return personal; }
    // The view is ignored; only the number of calls is kept.
    void showInFullScreen(const imaging::ImageView&) override { ++fullScreenCalls; }

    FakePicture visible;
    FakePicture hidden;
    QString hiddenPath;
    QString visiblePath;
    int formatCode = payload::FormatPng;
    QString text;
    bool textEditorEnabled = false;
    payload::AccessMode access = payload::AccessMode::Ordinary;
    int language = 0;
    mutable int documentCalls = 0;
    bool saveSeals = false;
    bool stealth = false;
    int newDocumentCalls = 0;
    // Raised by updateSpaceReport(), setSaveSeals(), setSaveStealth() and enterKeySendingMode(),
    // so one counter shows any change that affects the space report.
    int maxSpaceCalls = 0;
    QColor background{24, 24, 24};
    QString statusText;
    int statusMs = 0;
    QStringList visibleImports;
    QStringList hiddenImports;
    QStringList containerImports;
    QString personal;
    int fullScreenCalls = 0;

private:
    QString m_root;
};

} // namespace orvelle::test

#include <QProcess>
#include <QTest>

namespace orvelle::test {

// A fresh pair of installations ("Orvelle Free" and "Orvelle Reader") under root, as delivered.
inline bool makeInstallation(const QString& root)
{
    QProcess gen;
    // Success needs all three: finished within 60 seconds, a normal exit and exit code 0; a
    // timeout or crash gives false.
    gen.start(QStringLiteral(ORVELLE_BIN_DIR "/make-installation"),
              {QStringLiteral("--resources"), QStringLiteral(ORVELLE_SOURCE_DIR "/resources/installation"),
               QStringLiteral("--dist"), root});
    return gen.waitForFinished(60000) && gen.exitStatus() == QProcess::NormalExit && gen.exitCode() == 0;
}

struct Run
{
    // -1 stays when the tool timed out or did not exit normally.
    int code = -1;
    QString out;
    QString err;
};

// The command-line tool, as a reader's user would run it.
inline Run runOrvelle(const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.start(QStringLiteral(ORVELLE_BIN_DIR "/orvelle"), args);
    p.write(input);
    // Closing the write channel gives the tool end of input after the given bytes, so a tool that
    // reads standard input to the end does not wait forever.
    p.closeWriteChannel();
    Run r;
    // On timeout the result keeps code -1 and empty out and err.
    if (!p.waitForFinished(120000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace orvelle::test
