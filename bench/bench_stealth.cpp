// Stealth carriers on a 6000 x 4000 photo-like carrier: hide and reveal against the sealed form
// (goal: at most 1.3 x), and a key store of 100 keys against one key (goal: at most 1.2 x), the
// wanted key last, so that 99 wrong keys are refused first.
#include "bench/benchsupport.h"

#include "core/admission.h"
#include "core/installation.h"
#include "core/keystore.h"
#include "core/listfile.h"
#include "core/stealth.h"
#include "imaging/codecs.h"
#include "imaging/hide.h"
#include "imaging/reveal.h"
#include "imaging/revealfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>

using namespace orvelle;

namespace {

// 6000 x 4000 is the 24 MP carrier that the printouts name.
constexpr int Width = 6000;
constexpr int Height = 4000;
constexpr int Repetitions = 3;

// One untimed-setup run of the callable, measured on the steady clock in seconds.
double seconds(const std::function<void()>& run)
{
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The best of a few runs of each, interleaved, so that a busy moment of the machine hits both.
std::pair<double, double> bestOfBoth(const std::function<void()>& a, const std::function<void()>& b)
{
    // Both minima start at 1e30 so each first run replaces them.
    double bestA = 1e30;
    double bestB = 1e30;
    for (int i = 0; i < Repetitions; ++i) {
        bestA = std::min(bestA, seconds(a));
        bestB = std::min(bestB, seconds(b));
    }
    return {bestA, bestB};
}

// For n = 3 this yields "Key3#", then 200 'd', then "Personal"; the same form as the one key of
// the group, so the store holds keys of equal length.
QString idKey(int n)
{
    return QStringLiteral("Key%1#").arg(n) + QString(200, QLatin1Char('a' + n % 26)) + QStringLiteral("Personal");
}

// Prints what and why to stderr and exits with status 1; being noreturn, it can end the roads
// below without a value to return.
[[noreturn]] void die(const char* what, const QString& why = {})
{
    std::fprintf(stderr, "%s %s\n", what, qPrintable(why));
    std::exit(1);
}

// The reader's road: decode and unpack, then the one admission with the pixels.
Admission revealLikeTheReader(const QString& path, KeyStore& store)
{
    // One call gives both the unpacked payload and the decoded picture.
    Result<imaging::RevealedCarrier> revealed = imaging::decodeFileAndUnpack(path);
    if (!revealed)
        die("reveal:", revealed.error());
    // A reference into revealed, which stays alive while admit runs, so the raster view and alpha
    // stay valid after the payload is moved out.
    Picture& picture = revealed->picture;
    return admit(std::move(revealed->payload), store, CarrierPixels{picture.rasterView(), picture.alpha()});
}

// The command-line tool's road: the hidden bits straight from the file; when the first rows show no
// ordinary payload, the two bits a sample that the stealth try reads are kept on the same pass.
Admission revealLikeTheTool(const QString& path, KeyStore& store)
{
    std::optional<stealth::SamplePlane> plane;
    // Passing the address of plane lets unpackCarrierFile fill the sample plane on the same read
    // of the file.
    Result<payload::Unpacked> unpacked = imaging::unpackCarrierFile(path, &plane);
    if (!unpacked)
        die("unpack:", unpacked.error());
    // A payload that cannot be stealth is admitted without pixels, so sealed carriers skip the
    // stealth search.
    if (!mayHoldStealthPayload(*unpacked))
        return admit(std::move(*unpacked), store);
    // Stealth is possible here but no plane came back: the run cannot go on without it.
    if (!plane)
        die("decode:", QStringLiteral("the streaming reveal gave no plane"));
    // Only the plane is set; it points into the local optional, which outlives the admit call.
    CarrierPixels searched;
    searched.plane = &*plane;
    return admit(std::move(*unpacked), store, searched);
}

// The tool's road of the last round: the whole picture decoded on the same pass.
Admission revealWithTheRaster(const QString& path, KeyStore& store)
{
    std::optional<Picture> pixels;
    // The same call with an optional Picture asks for the whole decoded picture rather than the
    // sample plane.
    Result<payload::Unpacked> unpacked = imaging::unpackCarrierFile(path, &pixels);
    if (!unpacked)
        die("unpack:", unpacked.error());
    if (!mayHoldStealthPayload(*unpacked))
        return admit(std::move(*unpacked), store);
    if (!pixels)
        die("decode:", QStringLiteral("the streaming reveal gave no pixels"));
    return admit(std::move(*unpacked), store, CarrierPixels{pixels->rasterView(), pixels->alpha()});
}

// The tool's road before: the whole file streamed for the bits, then decoded again.
Admission revealInTwoPasses(const QString& path, KeyStore& store)
{
    // No out-parameter here, so the file is read a second time by decodeFile, but only when
    // stealth is possible.
    Result<payload::Unpacked> unpacked = imaging::unpackCarrierFile(path);
    if (!unpacked)
        die("unpack:", unpacked.error());
    if (!mayHoldStealthPayload(*unpacked))
        return admit(std::move(*unpacked), store);
    Result<Picture> picture = imaging::decodeFile(path);
    if (!picture)
        die("decode:", picture.error());
    return admit(std::move(*unpacked), store, CarrierPixels{picture->rasterView(), picture->alpha()});
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The carriers and key stores live in this temporary folder.
    QTemporaryDir tmp;
    const InstallationConstants constants;

    GroupData group;
    group.name = QStringLiteral("Family");
    group.keys = {idKey(0)};

    Document document;
    document.visible = bench::photoLikePicture(Width, Height);
    // The stealth budget of the visible picture, with no alpha passed; the printout sets it
    // against GetHiddenDataSpace of the same raster.
    const int64_t budget = stealth::capacity(document.visible.rasterView(), nullptr);
    // An incompressible image entry that leaves room for the archive's own structure and the text.
    std::mt19937 rng(7);
    document.hidden.name = QStringLiteral("photo.jpg");
    document.hidden.formatCode = payload::FormatJpeg;
    // A fixed time keeps the hidden entry the same on every run.
    document.hidden.time = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
    // Random bytes do not compress, so the archive stays near the budget; the 4096 bytes left over
    // are the room kept for structure and text.
    document.hidden.bytes.resize(qsizetype(budget - 4096));
    for (char& c : document.hidden.bytes)
        c = char(rng());
    document.text = QStringLiteral("A text that travels with the picture.");

    imaging::SaveOptions sealedOptions;
    imaging::SaveOptions stealthOptions;
    // The stealth flag is the only difference between the two save options.
    stealthOptions.stealth = true;
    const QString sealedPath = tmp.filePath("sealed.png");
    const QString stealthPath = tmp.filePath("stealth.png");
    // Each timed hide writes the same path again, so the file left behind is the one from the last
    // run.
    const auto [hideSealed, hideStealth] = bestOfBoth(
        [&] {
            if (Result<imaging::SaveReport> r = imaging::hide(document, group, sealedOptions, sealedPath); !r)
                die("sealed hide:", r.error());
        },
        [&] {
            if (Result<imaging::SaveReport> r = imaging::hide(document, group, stealthOptions, stealthPath); !r)
                die("stealth hide:", r.error());
        });

    // The store lists the newest key first and is tried in that order: the wanted key goes last.
    QStringList hundredKeys;
    for (int i = 1; i < 100; ++i)
        hundredKeys << idKey(i);
    // idKey(0), the group's key, is entry 100.
    hundredKeys << idKey(0);
    const QStringList oneKey{idKey(0)};
    // Both stores are written with the installation's list-file password, the same one the
    // KeyStore objects read them with.
    listfile::ListFile list(constants.listFilePassword());
    if (!list.write(tmp.filePath("one.cc"), oneKey) || !list.write(tmp.filePath("hundred.cc"), hundredKeys))
        die("key store");
    KeyStore one(tmp.filePath("one.cc"), constants.listFilePassword());
    KeyStore hundred(tmp.filePath("hundred.cc"), constants.listFilePassword());

    const auto check = [](const Admission& a, bool stealthy) {
        // A carrier must be authorized, and its stealth flag must match the carrier type: a sealed
        // carrier admitted as stealth would fail too.
        if (!a.authorized() || a.stealth != stealthy)
            die("the carrier did not open");
    };
    const auto [readerSealed, readerStealth] =
        bestOfBoth([&] { check(revealLikeTheReader(sealedPath, one), false); },
                   [&] { check(revealLikeTheReader(stealthPath, one), true); });
    const auto [toolSealed, toolStealth] = bestOfBoth([&] { check(revealLikeTheTool(sealedPath, one), false); },
                                                      [&] { check(revealLikeTheTool(stealthPath, one), true); });
    // Both sides reveal the stealth carrier with one key; only how the pixels are obtained
    // differs.
    const auto [rasterRoad, planeRoad] = bestOfBoth([&] { check(revealWithTheRaster(stealthPath, one), true); },
                                                    [&] { check(revealLikeTheTool(stealthPath, one), true); });
    // Same road and carrier; only the store size differs, isolating the cost of 99 wrong keys.
    const auto [toolOne, toolHundred] = bestOfBoth([&] { check(revealLikeTheTool(stealthPath, one), true); },
                                                   [&] { check(revealLikeTheTool(stealthPath, hundred), true); });
    const auto [twoPassSealed, twoPassStealth] =
        bestOfBoth([&] { check(revealInTwoPasses(sealedPath, one), false); },
                   [&] { check(revealInTwoPasses(stealthPath, one), true); });
    // What the two-pass road spent before it knew that it must decode.
    const auto [unpackSealed, unpackStealth] = bestOfBoth(
        [&] { (void)imaging::unpackCarrierFile(sealedPath); }, [&] { (void)imaging::unpackCarrierFile(stealthPath); });
    // These two figures split the two-pass road into its streaming read and its second decode.
    const auto [decodeSealed, decodeStealth] = bestOfBoth([&] { (void)imaging::decodeFile(sealedPath); },
                                                          [&] { (void)imaging::decodeFile(stealthPath); });
    // A clean picture must not take longer to refuse than before.
    const QString cleanPath = tmp.filePath("clean.png");
    // The visible picture written with no payload at all.
    if (Status written = imaging::writePngFile(cleanPath, document.visible); !written)
        die("clean picture:", written.error());
    const auto refused = [](const Admission& a) {
        // The check is inverted: any authorized admission of the clean picture stops the run.
        if (a.authorized())
            die("a clean picture opened");
    };
    const auto [cleanRaster, cleanPlane] = bestOfBoth([&] { refused(revealWithTheRaster(cleanPath, one)); },
                                                      [&] { refused(revealLikeTheTool(cleanPath, one)); });
    // The reader's road also gets the 100-key comparison, since it decodes the whole picture every
    // time.
    const auto [readerOne, readerHundred] =
        bestOfBoth([&] { check(revealLikeTheReader(stealthPath, one), true); },
                   [&] { check(revealLikeTheReader(stealthPath, hundred), true); });

    // The search alone, on pixels already decoded.
    Result<Picture> decoded = imaging::decodeFile(stealthPath);
    // Decoded once outside the timing, so the pair below measures only stealth::open.
    if (!decoded)
        die("decode:", decoded.error());
    const auto [openOne, openHundred] = bestOfBoth(
        [&] {
            // Opens with no alpha and the plain key list.
            if (!stealth::open(decoded->rasterView(), nullptr, oneKey).ok())
                die("open");
        },
        [&] {
            if (!stealth::open(decoded->rasterView(), nullptr, hundredKeys).ok())
                die("open");
        });
    // A separate picture of the same size, so embedding works apart from the document's visible
    // picture.
    Picture scratch = bench::photoLikePicture(Width, Height);
    // A full-budget archive; rng continues from where the hidden bytes left it.
    QByteArray archive(qsizetype(budget), '\0');
    for (char& c : archive)
        c = char(rng());
    // Timed once, not best of several.
    const double embedTime = seconds([&] {
        if (!stealth::embed(scratch.rasterView(), nullptr, archive, idKey(0)))
            die("embed");
    });

    // The %% prints a literal percent sign.
    std::printf("6000 x 4000 carrier, stealth budget %lld bytes (10 %% of %d), archive of about %lld bytes\n",
                static_cast<long long>(budget), GetHiddenDataSpace(document.visible.rasterView()),
                static_cast<long long>(budget - 4096));
    // Each ratio divides stealth by sealed; the goal for hide and reveal is 1.3 x, so 1.2 s
    // against 1.5 s gives 1.25 x and meets it.
    std::printf("hide (archive, embedding, PNG write): sealed %.3f s, stealth %.3f s: %.2f x\n", hideSealed,
                hideStealth, hideStealth / hideSealed);
    std::printf("reveal, the reader's road (decode, unpack, admit): sealed %.3f s, stealth %.3f s: %.2f x\n",
                readerSealed, readerStealth, readerStealth / readerSealed);
    std::printf("reveal, the tool's road (bits from the file; decode only for stealth): sealed %.3f s, stealth "
                "%.3f s: %.2f x\n",
                toolSealed, toolStealth, toolStealth / toolSealed);
    std::printf("  the stealth carrier with the whole picture decoded (the last round's road): %.3f s, with two "
                "bits a sample: %.3f s: %.2f x\n",
                rasterRoad, planeRoad, planeRoad / rasterRoad);
    std::printf("  a clean picture refused, whole picture decoded: %.3f s, two bits a sample: %.3f s: %.2f x\n",
                cleanRaster, cleanPlane, cleanPlane / cleanRaster);
    // The goal here is 1.2 x: 0.60 s with 100 keys against 0.55 s with one gives 1.09 x.
    std::printf("  the tool's road, store of 100 keys (the key last) against 1: %.3f s / %.3f s = %.2f x\n", toolHundred,
                toolOne, toolHundred / toolOne);
    std::printf("  the same in two passes (bits from the whole file, then a second decode): sealed %.3f s, stealth "
                "%.3f s: %.2f x\n",
                twoPassSealed, twoPassStealth, twoPassStealth / twoPassSealed);
    std::printf("  of which unpackCarrierFile: sealed %.3f s, stealth %.3f s; decodeFile: sealed %.3f s, stealth %.3f s\n",
                unpackSealed, unpackStealth, decodeSealed, decodeStealth);
    std::printf("stealth reveal, reader's road, store of 100 keys (the key last) against 1: %.3f s / %.3f s = %.2f x\n",
                readerHundred, readerOne, readerHundred / readerOne);
    std::printf("stealth::open alone, 100 keys against 1: %.3f s / %.3f s = %.2f x (%.0f us a wrong key)\n",
                openHundred, openOne, openHundred / openOne, (openHundred - openOne) / 99 * 1e6);
    // Embedding alone at the full budget, outside any carrier file.
    std::printf("stealth::embed alone, full budget: %.3f s\n", embedTime);
    return 0;
}
