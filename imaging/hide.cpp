#include "imaging/hide.h"

#include "core/ansi.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <openssl/crypto.h>

namespace orvelle::imaging {

std::array<int, 2> cornerPosition(Corner corner, int width, int height)
{
    switch (corner) {
    case Corner::None:
        break;
    case Corner::TopLeft:
        return {0, 0};
    case Corner::TopRight:
        return {width - 1, 0};
    case Corner::BottomLeft:
        return {0, height - 1};
    case Corner::BottomRight:
        return {width - 1, height - 1};
    }
    return {-1, -1};
}

Result<HiddenArchive> hiddenArchive(const Document& document, const GroupData& group, const SaveOptions& options)
{
    if (document.hidden.isNull())
        return Result<HiddenArchive>::failure(QStringLiteral("There is no image to hide."));
    if (group.keys.isEmpty() && !options.trial)
        return Result<HiddenArchive>::failure(QStringLiteral("The group %1 has no ID key.").arg(group.name));
    const bool stealth = options.stealth && !options.trial;
    // A trial measures a stealth carrier under a key drawn for it and then forgotten: the file's
    // size does not depend on the key, and nobody can open the trial file.
    const bool stealthTrial = options.stealth && options.trial;
    // Stealth is a seal that also hides itself: without a key of the group's own, it hides nothing.
    if (stealth && !seal::groupMaySeal(group.name))
        return Result<HiddenArchive>::failure(
            QStringLiteral("Pictures for the group %1 cannot be stealthy: its ID key ships with every installation.")
                .arg(group.name));
    if (stealth && !options.seal)
        return Result<HiddenArchive>::failure(
            QStringLiteral("A stealth picture is always sealed for the group's key holders; it cannot be unsealed."));

    // A trial save measures the file with the image entry alone.
    QStringList lines;
    if (!options.trial) {
        lines = payload::headerLines(document.access, document.hidden.formatCode, group.keys.first(),
                                     group.keys.last());
        lines += ansi::splitLines(document.text);
    }

    payload::PackInput input;
    input.imageName = document.hidden.name;
    input.imageBytes = document.hidden.bytes; // shared, not copied: libzip reads the bytes in place
    input.imageTime = document.hidden.time;
    input.textEntry = payload::textEntry(lines);
    if (options.entropy)
        input.encodeTime = options.entropy->encodeTime;
    Result<QByteArray> archive = payload::buildArchive(input);
    if (!archive)
        return archive.status();
    HiddenArchive hidden;
    // The stealth embedding enciphers and authenticates the archive itself, under the key a seal
    // would use, so that the reader's check of that key holds for it as for a seal.
    if (stealth || stealthTrial) {
        hidden.bytes = std::move(*archive);
        if (stealth) {
            hidden.stealthKey = seal::sealingKey(lines);
        } else {
            QByteArray drawn(24, Qt::Uninitialized);
            QRandomGenerator::system()->generate(drawn.begin(), drawn.end());
            hidden.stealthKey = QString::fromLatin1(drawn.toHex());
        }
        return hidden;
    }

    // The reserved group's key ships with every installation: a seal under it would protect nothing.
    if (!options.seal || options.trial || !seal::groupMaySeal(group.name)) {
        hidden.bytes = std::move(*archive);
        return hidden;
    }
    const QString key = seal::sealingKey(lines);
    Result<QByteArray> sealed = options.entropy
                                    ? seal::sealWith(*archive, key, options.entropy->salt, options.entropy->nonce)
                                    : seal::seal(*archive, key);
    if (!sealed)
        return sealed.status();
    hidden.bytes = std::move(*sealed);
    return hidden;
}

namespace {

// A stealth carrier: the archive into key-chosen samples, then the PNG. No transparent corner (a
// pixel painted alike in every picture would give it away) and nothing else of the ordinary form.
Result<SaveReport> hideStealthy(Picture visible, HiddenArchive archive, const SaveOptions& options, const QString& path,
                                payload::PackReport* sizes, stealth::EmbedRefusal* refused)
{
    stealth::Entropy given;
    if (options.entropy) {
        given.salt = options.entropy->salt;
        given.nonce = options.entropy->nonce;
        given.stepSeed = options.entropy->stepSeed;
    }
    Result<stealth::EmbedReport> embedded =
        stealth::embed(visible.rasterView(), visible.alpha(), archive.bytes, archive.stealthKey,
                       stealth::defaultBudgetShare(), options.entropy ? &given : nullptr, refused);
    OPENSSL_cleanse(archive.bytes.data(), size_t(archive.bytes.size()));
    payload::PackReport packed;
    packed.archiveSize = archive.bytes.size();
    packed.hiddenSize = archive.bytes.size();
    packed.capacity = stealth::capacity(visible.rasterView(), visible.alpha());
    packed.sealed = true;
    packed.stealth = true;
    if (sizes)
        *sizes = packed;
    if (!embedded)
        return embedded.status();

    PngOptions png = options.png;
    png.withAlpha = true; // only a picture that has an alpha plane gets one
    if (Status s = writePngFile(path, visible, png); !s)
        return s;
    SaveReport report;
    report.packed = packed;
    report.fileSize = QFileInfo(path).size();
    return report;
}

} // namespace

Result<SaveReport> hideArchive(Picture visible, HiddenArchive archive, const SaveOptions& options, const QString& path,
                               payload::PackReport* sizes, stealth::EmbedRefusal* refused)
{
    if (visible.isNull()) {
        if (refused && !archive.stealthKey.isEmpty())
            refused->kind = stealth::Refusal::NoPicture;
        return Result<SaveReport>::failure(QStringLiteral("There is no visible image to hide the data in."));
    }
    if (!archive.stealthKey.isEmpty())
        return hideStealthy(std::move(visible), std::move(archive), options, path, sizes, refused);

    const auto [x, y] = cornerPosition(options.corner, visible.width(), visible.height());
    if (x >= 0) {
        uint8_t* px = visible.row(y) + size_t(x) * 3;
        px[0] = options.cornerBgr[0];
        px[1] = options.cornerBgr[1];
        px[2] = options.cornerBgr[2];
        visible.addOpaqueAlpha();
        visible.alpha()[size_t(y) * size_t(visible.width()) + size_t(x)] = 0;
    }

    // Moved in: enciphered where it lies, and gone once it is in the picture.
    Result<payload::PayloadRows> payloadRows = payload::PayloadRows::prepare(
        visible.rasterView(), std::move(archive.bytes), sizes, options.entropy ? &options.entropy->iv : nullptr);
    if (!payloadRows)
        return payloadRows.status();

    PngOptions png = options.png;
    png.withAlpha = true;
    // Save As never offers Paeth beside a transparent corner (it falls back to Sub); every road to a
    // carrier follows the same rule, so that the same choices give the same file.
    if (x >= 0 && png.filter == PngFilter::Paeth)
        png.filter = PngFilter::Sub;
    // The CFB-8 layer is serial: while this thread enciphers and writes the hidden bits from the
    // top row down, the other cores already compress the bands whose rows are final.
    const auto fillRows = [&payloadRows](const std::function<void(int)>& rowsFinal) { payloadRows->write(rowsFinal); };
    if (Status s = writePngFile(path, visible, png, fillRows); !s)
        return s;
    SaveReport report;
    report.packed = payloadRows->report();
    report.fileSize = QFileInfo(path).size();
    return report;
}

Result<SaveReport> hide(const Document& document, const GroupData& group, const SaveOptions& options,
                        const QString& path, payload::PackReport* sizes, stealth::EmbedRefusal* refused)
{
    Result<HiddenArchive> archive = hiddenArchive(document, group, options);
    if (!archive)
        return archive.status();
    return hideArchive(document.visible, std::move(*archive), options, path, sizes, refused);
}

} // namespace orvelle::imaging
