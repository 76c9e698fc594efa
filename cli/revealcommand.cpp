// `orvelle reveal`: what a carrier hides, decided by the same admission as the reader's.
#include "cli/commands.h"
#include "cli/datafolder.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/pictures.h"

#include "core/admission.h"
#include "imaging/codecs.h"
#include "imaging/reveal.h"
#include "imaging/revealfile.h"

#include <optional>

namespace orvelle::cli {

namespace {

const QString SealedForAnotherKeyText =
    QStringLiteral("This picture is sealed for a group whose ID key is not in your list. Import the key file the "
                   "sender gave you (orvelle key import).");

} // namespace

int cmdReveal(const QStringList& words)
{
    Args a = parse(words, {QStringLiteral("reader-dir"), QStringLiteral("image-out"), QStringLiteral("text-out")},
                   {QStringLiteral("add-key")});
    if (!a.problem.isEmpty())
        return usage(a.problem);
    if (a.positional.size() != 1)
        return usage(QStringLiteral("reveal takes one CARRIER"));
    QString dir;
    if (int code = 0; !dataDir(a, QStringLiteral("reader-dir"), datafolders::Program::Reader, &dir, &code))
        return code;
    ReaderEnv env(dir);

    // Nothing here shows the carrier: its hidden bits are taken from the file row by row. A picture
    // in which the ordinary form finds nothing may be a stealth carrier, and then the store's keys
    // search its samples: the streaming reader keeps, on the same pass, the two bits a sample that
    // the search reads, a quarter of the picture.
    std::optional<stealth::SamplePlane> plane;
    Result<payload::Unpacked> revealed = imaging::unpackCarrierFile(a.positional[0], &plane);
    if (!revealed)
        return fail(FileError, revealed.error());
    // Files the streaming reader leaves to the picture decoder, and an ordinary header over bytes
    // that are no archive, are decoded again here. One that cannot be decoded simply holds nothing.
    std::optional<Picture> pixels;
    if (!mayHoldStealthPayload(*revealed))
        plane.reset();
    else if (!plane) {
        if (Result<Picture> decoded = readPicture(a.positional[0]))
            pixels = std::move(*decoded);
    }
    CarrierPixels searched;
    if (plane)
        searched.plane = &*plane;
    else if (pixels)
        searched = CarrierPixels{pixels->rasterView(), pixels->alpha()};
    Admission admitted = admit(std::move(*revealed), env.keys, searched);
    plane.reset();
    pixels.reset();
    switch (admitted.verdict) {
    case Admission::Verdict::StoreError:
        return fail(FileError, admitted.error);
    case Admission::Verdict::EmptyStore:
        return fail(EmptyKeyList, EmptyKeyListText);
    case Admission::Verdict::SealedForAnotherKey:
        return fail(NoHiddenData, SealedForAnotherKeyText);
    case Admission::Verdict::Authorized:
        if (admitted.shown)
            break;
        [[fallthrough]];
    default:
        // An unknown key reads like no hidden data at all: a picture made for another reader must
        // not be told from a plain one.
        return fail(NoHiddenData, NoHiddenDataText);
    }
    const payload::Unpacked& u = admitted.payload;
    const bool keySending = admitted.access == payload::Access::KeySending;

    if (a.has(QStringLiteral("image-out"))) {
        if (Status s = imaging::writeFile(a.opt(QStringLiteral("image-out")), u.imageBytes); !s)
            return fail(FileError, s.error());
    }
    if (!keySending && a.has(QStringLiteral("text-out"))) {
        QByteArray text;
        for (const QString& line : u.textLines())
            text += line.toUtf8() + '\n';
        if (Status s = imaging::writeFile(a.opt(QStringLiteral("text-out")), text); !s)
            return fail(FileError, s.error());
    }

    out() << "Sealed: " << (u.sealed ? "yes" : "no") << Qt::endl;
    out() << "Stealth: " << (admitted.stealth ? "yes" : "no") << Qt::endl;
    // --image-out above still writes the stand-in, so that scripts keep finding a file.
    if (!keySending && imaging::isTextOnlyPlaceholder(u.imageBytes))
        out() << "Hidden image: none (text only)" << Qt::endl;
    else
        out() << "Hidden image: " << u.imageName << " (" << u.imageBytes.size() << " bytes, "
              << (u.format() == payload::FormatJpeg ? "JPEG" : "PNG") << ")" << Qt::endl;
    if (!keySending) {
        out() << "Hidden text: " << u.textLines().size() << " lines" << Qt::endl;
        return Done;
    }
    out() << "This picture offers a new ID key." << Qt::endl;
    if (!a.flags.contains(QStringLiteral("add-key"))) {
        out() << "Run again with --add-key to add it to your list." << Qt::endl;
        return Done;
    }
    Result<AddKeyResult> added = env.keys.addKey(admitted.offeredKey);
    if (!added)
        return fail(FileError, added.error());
    out() << (*added == AddKeyResult::Added ? "The ID key has been saved."
                                            : "This ID key is already present in your list.")
          << Qt::endl;
    return Done;
}

} // namespace orvelle::cli
