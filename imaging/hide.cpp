#include "imaging/hide.h"

#include "core/ansi.h"

#include <QFileInfo>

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

Result<QByteArray> hiddenArchive(const Document& document, const GroupData& group, const SaveOptions& options)
{
    if (document.hidden.isNull())
        return Result<QByteArray>::failure(QStringLiteral("There is no image to hide."));
    if (group.keys.isEmpty() && !options.trial)
        return Result<QByteArray>::failure(QStringLiteral("The group %1 has no ID key.").arg(group.name));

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
        return archive;

    // The reserved group's key ships with every installation: a seal under it would protect nothing.
    if (!options.seal || options.trial || !seal::groupMaySeal(group.name))
        return archive;
    const QString key = seal::sealingKey(lines);
    if (options.entropy)
        return seal::sealWith(*archive, key, options.entropy->salt, options.entropy->nonce);
    return seal::seal(*archive, key);
}

Result<SaveReport> hideArchive(Picture visible, QByteArray archive, const SaveOptions& options, const QString& path,
                               payload::PackReport* sizes)
{
    if (visible.isNull())
        return Result<SaveReport>::failure(QStringLiteral("There is no visible image to hide the data in."));

    const auto [x, y] = cornerPosition(options.corner, visible.width(), visible.height());
    if (x >= 0) {
        uint8_t* px = visible.row(y) + size_t(x) * 3;
        px[0] = options.cornerBgr[0];
        px[1] = options.cornerBgr[1];
        px[2] = options.cornerBgr[2];
        visible.addOpaqueAlpha();
        visible.alpha()[size_t(y) * size_t(visible.width()) + size_t(x)] = 0;
    }

    // Moved in: enciphered where it lies, and gone before the picture is compressed.
    Result<payload::PackReport> packed = payload::packArchive(visible.rasterView(), std::move(archive), sizes,
                                                              options.entropy ? &options.entropy->iv : nullptr);
    if (!packed)
        return packed.status();

    PngOptions png = options.png;
    png.withAlpha = true;
    // Save As never offers Paeth beside a transparent corner (it falls back to Sub); every road to a
    // carrier follows the same rule, so that the same choices give the same file.
    if (x >= 0 && png.filter == PngFilter::Paeth)
        png.filter = PngFilter::Sub;
    if (Status s = writePngFile(path, visible, png); !s)
        return s;
    SaveReport report;
    report.packed = *packed;
    report.fileSize = QFileInfo(path).size();
    return report;
}

Result<SaveReport> hide(const Document& document, const GroupData& group, const SaveOptions& options,
                        const QString& path, payload::PackReport* sizes)
{
    Result<QByteArray> archive = hiddenArchive(document, group, options);
    if (!archive)
        return archive.status();
    return hideArchive(document.visible, std::move(*archive), options, path, sizes);
}

} // namespace orvelle::imaging
