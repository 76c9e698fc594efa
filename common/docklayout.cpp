/*
 * Wraps a main window's saved dock state in a small XML document and reads it back. Saving takes
 * QMainWindow::saveState, base64-encodes it inside a versioned root element and writes the file
 * atomically through listfile. Loading goes the other way: it checks that the file exists, reads
 * it under a size cap, parses the XML into the raw state and passes that to restoreState. Each
 * failure becomes a Status whose message names the file and says the panels keep their
 * arrangement.
 */
#include "common/docklayout.h"

#include "core/listfile.h"

#include <QFileInfo>
#include <QMainWindow>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace orvelle {

namespace {

// The most bytes listfile::readFile is asked to read when a layout file is loaded.
constexpr qint64 MaxLayoutFileSize = 1024 * 1024;
constexpr int LayoutStateVersion = 1; // passed to Qt so that a state of another shape is refused
const QLatin1String RootElement("OrvelleLayout");
const QLatin1String StateElement("State");

} // namespace

QByteArray dockLayoutXml(const QByteArray& state)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(RootElement);
    xml.writeAttribute(QStringLiteral("version"), QString::number(LayoutStateVersion));
    // Base64 turns the binary state into Latin-1 text that can sit in an XML text element;
    // dockStateFromXml reverses this.
    xml.writeTextElement(StateElement, QString::fromLatin1(state.toBase64()));
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

Result<QByteArray> dockStateFromXml(const QByteArray& bytes)
{
    QXmlStreamReader xml(bytes);
    // The version is compared as text, so "1" matches while "01" or " 1" is refused as
    // unsupported.
    if (!xml.readNextStartElement() || xml.name() != RootElement)
        return Result<QByteArray>::failure(QStringLiteral("it is not a layout file"));
    if (xml.attributes().value(QLatin1String("version")) != QString::number(LayoutStateVersion))
        return Result<QByteArray>::failure(QStringLiteral("its version is not supported"));
    QByteArray state;
    bool found = false;
    while (xml.readNextStartElement()) {
        // Only the first State element is decoded; any later State and any unknown element are
        // skipped, so they do not cause a failure.
        if (xml.name() == StateElement && !found) {
            const QByteArray text = xml.readElementText().toLatin1().trimmed();
            // Trimming drops whitespace around the text, for example indentation in a hand-edited
            // file; with AbortOnBase64DecodingErrors any stray character inside the text fails the
            // decode.
            auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return Result<QByteArray>::failure(QStringLiteral("its state is not valid base64"));
            state = *decoded;
            found = true;
        } else {
            xml.skipCurrentElement();
        }
    }
    if (xml.hasError())
        return Result<QByteArray>::failure(QStringLiteral("the XML is damaged (%1)").arg(xml.errorString()));
    // An empty State element decodes to empty bytes, so it counts the same as no State at all.
    if (!found || state.isEmpty())
        return Result<QByteArray>::failure(QStringLiteral("it holds no arrangement"));
    return state;
}

Status saveDockLayout(const QMainWindow& window, const QString& fileName)
{
    // The same version goes to saveState here and into the root attribute, and restoreState is
    // given it again when the file is loaded.
    return listfile::writeFileAtomic(fileName, dockLayoutXml(window.saveState(LayoutStateVersion)));
}

Status loadDockLayout(QMainWindow& window, const QString& fileName)
{
    // Checked before reading so that a missing file gets its own message.
    if (!QFileInfo::exists(fileName))
        return Status::failure(
            QStringLiteral("The layout file \"%1\" does not exist; the panels keep their arrangement.").arg(fileName));
    Result<QByteArray> bytes = listfile::readFile(fileName, MaxLayoutFileSize);
    if (!bytes)
        return bytes.status();
    Result<QByteArray> state = dockStateFromXml(*bytes);
    if (!state)
        return Status::failure(QStringLiteral("The layout file \"%1\" cannot be used: %2. The panels keep their "
                                              "arrangement.")
                                   .arg(fileName, state.error()));
    // Qt checks the whole state before it changes anything, so a refused state leaves the panels
    // where they are.
    if (!window.restoreState(*state, LayoutStateVersion))
        return Status::failure(
            QStringLiteral("The layout file \"%1\" is damaged; the panels keep their arrangement.").arg(fileName));
    return {};
}

} // namespace orvelle
