// How well the classical detectors tell clean photographs from carriers: each photograph is cut to
// a common size, measured clean, then as ordinary carriers at a few shares of the ordinary capacity
// and as stealth carriers holding the same archives, and the area under each detector's ROC curve
// (clean against embedded) is printed as Markdown.
//
//   bench_steganalysis [--size WxH] [--rates 2,5,10] [--stealth-rates 15,20,30,50] [--csv FILE]
//                      [--no-what-if] PHOTO-OR-FOLDER...
//
// Rates are percentages of the ordinary capacity; stealth is measured at --rates and at
// --stealth-rates too (where the ordinary form has long been plain to see), to find how far its
// budget can go.
// Folders are read for *.jpg, *.jpeg and *.png, sorted by name. Photographs larger than the size are
// scaled down (area averaging) to cover it and cut in the middle; a smaller one keeps its own size.
#include "bench/steganalysis/detectors.h"
#include "core/carrier.h"
#include "core/payload.h"
#include "core/stealth.h"
#include "imaging/codecs.h"
#include "imaging/picture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace orvelle;
namespace sa = orvelle::steganalysis;

namespace {

struct Options
{
    int width = 1024;
    int height = 768;
    std::vector<double> rates{0.02, 0.05, 0.10};
    std::vector<double> stealthRates{0.15, 0.20, 0.30, 0.50};
    QString csvPath;
    bool whatIf = true;
    QStringList inputs;
};

// The figures of one raster.
struct Statistics
{
    double spa = 0;
    double rs = 0;
    sa::ChiSquare chi;
    double hcf = 0;
};

Statistics measure(const Picture& picture)
{
    const sa::Raster raster{picture.row(0), picture.width(), picture.height(), picture.stride(), 3};
    Statistics s;
    s.spa = sa::samplePairAnalysis(raster);
    s.rs = sa::rsAnalysis(raster);
    s.chi = sa::chiSquareAttack(raster);
    s.hcf = sa::calibratedAdjacencyHcf(raster);
    return s;
}

// Each detector as the adversary thresholds it: larger means "embedded". The calibrated HCF falls
// with embedding, so its negative is thresholded.
struct Detector
{
    const char* name;
    std::function<double(const Statistics&)> score;
    double sign = 1; // -1 where the statistic falls with embedding: score() is then its negative
};

const std::vector<Detector>& detectors()
{
    static const std::vector<Detector> list{
        {"SPA", [](const Statistics& s) { return s.spa; }},
        {"RS", [](const Statistics& s) { return s.rs; }},
        {"chi2 from start (mean p)", [](const Statistics& s) { return s.chi.growingMean; }},
        {"chi2 1 % windows (max p)", [](const Statistics& s) { return s.chi.fixedMax; }},
        {"HCF calibrated (lower)", [](const Statistics& s) { return -s.hcf; }, -1},
    };
    return list;
}

bool parseArguments(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        auto next = [&]() -> QString { return i + 1 < argc ? QString::fromLocal8Bit(argv[++i]) : QString(); };
        if (arg == QLatin1String("--size")) {
            const QStringList parts = next().split(QLatin1Char('x'));
            if (parts.size() != 2 || parts[0].toInt() < 16 || parts[1].toInt() < 16)
                return false;
            options.width = parts[0].toInt();
            options.height = parts[1].toInt();
        } else if (arg == QLatin1String("--rates") || arg == QLatin1String("--stealth-rates")) {
            std::vector<double>& rates = arg == QLatin1String("--rates") ? options.rates : options.stealthRates;
            rates.clear();
            for (const QString& r : next().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                bool ok = false;
                const double v = r.toDouble(&ok);
                if (!ok || v <= 0 || v > 100)
                    return false;
                rates.push_back(v / 100);
            }
        } else if (arg == QLatin1String("--no-what-if")) {
            options.whatIf = false;
        } else if (arg == QLatin1String("--csv")) {
            options.csvPath = next();
        } else if (arg.startsWith(QLatin1String("--"))) {
            return false;
        } else {
            options.inputs << arg;
        }
    }
    return !options.inputs.isEmpty() && !options.rates.empty();
}

QStringList photographs(const QStringList& inputs)
{
    QStringList files;
    for (const QString& input : inputs) {
        const QFileInfo info(input);
        if (info.isDir()) {
            const QDir dir(input);
            for (const QString& name : dir.entryList({QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"),
                                                      QStringLiteral("*.png"), QStringLiteral("*.JPG")},
                                                     QDir::Files, QDir::Name))
                files << dir.filePath(name);
        } else {
            files << input;
        }
    }
    return files;
}

// The photograph scaled (area averaging) to cover the size and cut in the middle; one smaller than
// the size in either direction keeps its own size there.
Result<Picture> loadCut(const QString& path, int width, int height)
{
    Result<Picture> decoded = imaging::decodeFile(path);
    if (!decoded)
        return decoded;
    QImage image = decoded->toQImage();
    const int w = std::min(width, image.width());
    const int h = std::min(height, image.height());
    if (image.width() > w && image.height() > h)
        image = image.scaled(w, h, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    image = image.copy((image.width() - w) / 2, (image.height() - h) / 2, w, h);
    Picture picture = Picture::fromQImage(image);
    picture.dropAlpha();
    return picture;
}

QByteArray randomArchive(qsizetype size, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(rng());
    return bytes;
}

struct Row
{
    QString form;    // "clean", "ordinary", ...
    double rate = 0; // share of the ordinary capacity
};

// The spread of Sample Pair Analysis on one picture: the estimate over bands of rows drawn with
// replacement (the pairs that cross a band's edge are left out), its standard deviation over the
// draws. What the estimate may wander by on this very picture, clean, for reasons of its own.
double samplePairSpread(const Picture& picture, uint64_t seed)
{
    constexpr int kBands = 32, kDraws = 200;
    std::vector<sa::SamplePairCounts> bands;
    for (int b = 0; b < kBands; ++b) {
        const int top = picture.height() * b / kBands, bottom = picture.height() * (b + 1) / kBands;
        bands.push_back(
            sa::samplePairCounts(sa::Raster{picture.row(top), picture.width(), bottom - top, picture.stride(), 3}));
    }
    std::mt19937_64 rng(seed);
    double sum = 0, sumSq = 0;
    for (int d = 0; d < kDraws; ++d) {
        sa::SamplePairCounts total;
        for (int b = 0; b < kBands; ++b)
            total += bands[size_t(rng() % kBands)];
        const double e = sa::samplePairEstimate(total);
        sum += e;
        sumSq += e * e;
    }
    const double mean = sum / kDraws;
    return std::sqrt(std::max(0.0, sumSq / kDraws - mean * mean));
}

// The share of colour samples at 0 or 255, where a change of one can only go one way.
double saturatedShare(const Picture& picture)
{
    int64_t count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const uint8_t* row = picture.row(y);
        for (int x = 0; x < picture.width() * 3; ++x)
            count += (row[x] == 0 || row[x] == 255);
    }
    return double(count) / (3.0 * picture.width() * picture.height());
}

// What-if embeddings beside the real one, with the same number of changes at uniformly random
// samples: +-1 where any sample may be chosen (0 goes up, 255 down, as the stealth embedding
// does), and +-1 that never chooses a 0 or 255 sample nor makes one (1 goes up, 254 down). The pair
// tells whether what Sample Pair Analysis sees comes from the saturated samples.
void simulateMatching(Picture& picture, int64_t changes, bool avoidSaturated, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    const int64_t total = int64_t(3) * picture.width() * picture.height();
    uint8_t* data = picture.row(0);
    for (int64_t done = 0; done < changes;) {
        uint8_t& v = data[rng() % uint64_t(total)];
        if (avoidSaturated && (v == 0 || v == 255))
            continue;
        const bool up = v == 0 || (avoidSaturated && v == 1)       ? true
                        : v == 255 || (avoidSaturated && v == 254) ? false
                                                                   : (rng() & 1) != 0;
        v = uint8_t(up ? v + 1 : v - 1);
        ++done;
    }
}

// The smallest share of the ordinary capacity whose stealth budget takes the archive.
double stealthShareFor(const Picture& picture, qsizetype archiveBytes)
{
    Picture probe = picture;
    const RasterView view = probe.rasterView();
    const double ordinary = std::max(1.0, double(GetHiddenDataSpace(view)));
    // capacity() counts the usable samples on every call, so bisect rather than step a byte at a time.
    double low = std::min(1.0, double(archiveBytes) / ordinary);
    if (stealth::capacity(view, nullptr, low) >= archiveBytes)
        return low;
    double high = 1.0;
    if (stealth::capacity(view, nullptr, high) < archiveBytes)
        return high;
    while (high - low > 0.5 / ordinary) {
        const double mid = (low + high) / 2;
        (stealth::capacity(view, nullptr, mid) >= archiveBytes ? high : low) = mid;
    }
    return high;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return 0;
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseArguments(argc, argv, options)) {
        std::fprintf(
            stderr,
            "usage: bench_steganalysis [--size WxH] [--rates 2,5,10] [--stealth-rates 15,20,30,50] [--csv FILE]\n"
            "                          [--no-what-if] PHOTO-OR-FOLDER...\n");
        return 2;
    }
    const QStringList files = photographs(options.inputs);
    if (files.size() < 2) {
        std::fprintf(stderr, "at least two photographs are needed for an ROC curve\n");
        return 2;
    }

    // Statistics per (form, rate) key, one entry per photograph in file order.
    std::map<std::string, std::vector<Statistics>> results;
    std::vector<std::string> order;
    auto record = [&](const std::string& key, const Statistics& s) {
        if (!results.count(key))
            order.push_back(key);
        results[key].push_back(s);
    };
    QStringList used;
    // SPA on each photograph clean, its own spread, and as stealth carriers (rate, estimate).
    struct SpaLine
    {
        QString photo;
        double clean = 0;
        double spread = 0;
        double saturated = 0;
        std::vector<std::pair<double, double>> stealth;
        std::vector<std::pair<double, double>> whatIf[2];
    };
    std::vector<SpaLine> spaLines;
    // Share of the colour samples the stealth embedding changed, per rate.
    std::map<double, std::vector<double>> changeShare;
    QString csv = QStringLiteral("photo,width,height,form,rate,payload_bytes,spa,rs,chi_growing_mean,"
                                 "chi_growing_max,chi_fixed_mean,chi_fixed_max,hcf_calibrated\n");
    auto csvLine = [&](const QString& photo, const Picture& p, const QString& form, double rate, qsizetype bytes,
                       const Statistics& s) {
        csv += QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11,%12,%13\n")
                   .arg(QFileInfo(photo).fileName())
                   .arg(p.width())
                   .arg(p.height())
                   .arg(form)
                   .arg(rate)
                   .arg(bytes)
                   .arg(s.spa, 0, 'f', 6)
                   .arg(s.rs, 0, 'f', 6)
                   .arg(s.chi.growingMean, 0, 'g', 6)
                   .arg(s.chi.growingMax, 0, 'g', 6)
                   .arg(s.chi.fixedMean, 0, 'g', 6)
                   .arg(s.chi.fixedMax, 0, 'g', 6)
                   .arg(s.hcf, 0, 'f', 6);
    };

    uint64_t seed = 1;
    for (const QString& file : files) {
        Result<Picture> loaded = loadCut(file, options.width, options.height);
        if (!loaded) {
            std::fprintf(stderr, "skipped %s: %s\n", qPrintable(file), qPrintable(loaded.error()));
            continue;
        }
        const Picture& clean = *loaded;
        used << QStringLiteral("%1 (%2x%3)").arg(QFileInfo(file).fileName()).arg(clean.width()).arg(clean.height());
        std::fprintf(stderr, "%s\n", qPrintable(used.last()));
        const Statistics cleanStats = measure(clean);
        record("clean", cleanStats);
        csvLine(file, clean, QStringLiteral("clean"), 0, 0, cleanStats);
        SpaLine spaLine{
            QFileInfo(file).fileName(), cleanStats.spa, samplePairSpread(clean, seed), saturatedShare(clean), {}, {}};

        Picture probe = clean;
        const int64_t capacity = GetHiddenDataSpace(probe.rasterView());
        // Each photograph under its own key, as different senders' pictures would be.
        const QString idKey = QStringLiteral("Bench%1#").arg(seed) +
                              QString::fromLatin1(randomArchive(48, seed).toHex()) + QStringLiteral("Personal");
        std::vector<double> stealthRates = options.rates;
        stealthRates.insert(stealthRates.end(), options.stealthRates.begin(), options.stealthRates.end());
        for (size_t i = 0; i < stealthRates.size(); ++i) {
            const double rate = stealthRates[i];
            const bool ordinaryToo = i < options.rates.size();
            // The hidden bytes (the 8-byte nonce of the cipher layer and the archive) fill this share
            // of the ordinary capacity; the archive is random, as a sealed or compressed one looks.
            const qsizetype hidden = qsizetype(std::floor(rate * double(capacity)));
            const QByteArray archive = randomArchive(std::max<qsizetype>(hidden - 8, 1), seed++);

            if (ordinaryToo) {
                Picture ordinary = clean;
                if (Result<payload::PackReport> packed = payload::packArchive(ordinary.rasterView(), archive);
                    !packed) {
                    std::fprintf(stderr, "ordinary carrier failed: %s\n", qPrintable(packed.error()));
                    return 1;
                }
                const Statistics s = measure(ordinary);
                record("ordinary " + std::to_string(rate), s);
                csvLine(file, clean, QStringLiteral("ordinary"), rate, archive.size(), s);
            }

            // The same archive as a stealth carrier, under the smallest share that takes it.
            Picture hidden2 = clean;
            const double share = stealthShareFor(clean, archive.size());
            Result<stealth::EmbedReport> embedded =
                stealth::embed(hidden2.rasterView(), nullptr, archive, idKey, share);
            if (!embedded) {
                std::fprintf(stderr, "stealth carrier failed at %.0f %%: %s\n", rate * 100,
                             qPrintable(embedded.error()));
                continue;
            }
            const Statistics s = measure(hidden2);
            record("stealth " + std::to_string(rate), s);
            csvLine(file, clean, QStringLiteral("stealth"), rate, archive.size(), s);
            spaLine.stealth.push_back({rate, s.spa});
            changeShare[rate].push_back(double(embedded->changes) / (3.0 * clean.width() * clean.height()));

            if (options.whatIf) {
                for (const bool avoid : {false, true}) {
                    Picture simulated = clean;
                    simulateMatching(simulated, embedded->changes, avoid, seed++);
                    const Statistics w = measure(simulated);
                    const std::string form = avoid ? "what-if +-1 off 0/255" : "what-if +-1 anywhere";
                    record(form + " " + std::to_string(rate), w);
                    csvLine(file, clean, QString::fromStdString(form), rate, archive.size(), w);
                    spaLine.whatIf[avoid].push_back({rate, w.spa});
                }
            }
        }
        spaLines.push_back(spaLine);
    }
    const size_t n = results["clean"].size();
    if (n < 2) {
        std::fprintf(stderr, "fewer than two photographs could be read\n");
        return 1;
    }

    if (!options.csvPath.isEmpty()) {
        QFile out(options.csvPath);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(csv.toUtf8()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(options.csvPath));
            return 1;
        }
    }

    std::printf("%zu photographs, cut to %dx%d or their own size when smaller:\n\n", n, options.width, options.height);
    for (const QString& u : used)
        std::printf("- %s\n", qPrintable(u));

    // Clean spread of every detector.
    std::printf("\nClean photographs: each detector's statistic (min / median / max)\n\n| detector | min | median | "
                "max |\n|---|---|---|---|\n");
    for (const Detector& d : detectors()) {
        std::vector<double> v;
        for (const Statistics& s : results["clean"])
            v.push_back(d.sign * d.score(s));
        std::printf("| %s | %.4f | %.4f | %.4f |\n", d.name, *std::min_element(v.begin(), v.end()), median(v),
                    *std::max_element(v.begin(), v.end()));
    }

    std::printf(
        "\nArea under the ROC curve, clean against embedded (0.5: no better than a coin)\n\n| form | payload |");
    for (const Detector& d : detectors())
        std::printf(" %s |", d.name);
    std::printf("\n|---|---|");
    for (size_t i = 0; i < detectors().size(); ++i)
        std::printf("---|");
    std::printf("\n");
    for (const std::string& key : order) {
        if (key == "clean")
            continue;
        const size_t space = key.rfind(' ');
        const std::string form = key.substr(0, space);
        const double rate = std::stod(key.substr(space + 1));
        std::printf("| %s | %.0f %% |", form.c_str(), rate * 100);
        for (const Detector& d : detectors()) {
            std::vector<double> c, e;
            for (const Statistics& s : results["clean"])
                c.push_back(d.score(s));
            for (const Statistics& s : results[key])
                e.push_back(d.score(s));
            std::printf(" %.2f |", sa::areaUnderRoc(c, e));
        }
        std::printf("\n");
    }

    // The statistic itself, median over the photographs, beside the AUC.
    std::printf("\nMedian statistic per form\n\n| form | payload | SPA | RS | chi2 start mean p | chi2 windows max p | "
                "HCF calibrated |\n|---|---|---|---|---|---|---|\n");
    for (const std::string& key : order) {
        const auto& v = results[key];
        auto med = [&](auto f) {
            std::vector<double> x;
            for (const Statistics& s : v)
                x.push_back(f(s));
            return median(x);
        };
        std::string form = key, rate = "-";
        if (const size_t space = key.rfind(' '); space != std::string::npos) {
            form = key.substr(0, space);
            rate = std::to_string(int(std::lround(std::stod(key.substr(space + 1)) * 100))) + " %";
        }
        std::printf("| %s | %s | %.4f | %.4f | %.3g | %.3g | %.4f |\n", form.c_str(), rate.c_str(),
                    med([](const Statistics& s) { return s.spa; }), med([](const Statistics& s) { return s.rs; }),
                    med([](const Statistics& s) { return s.chi.growingMean; }),
                    med([](const Statistics& s) { return s.chi.fixedMax; }),
                    med([](const Statistics& s) { return s.hcf; }));
    }

    std::printf(
        "\nStealth: samples changed (median share of all colour samples)\n\n| payload | changed |\n|---|---|\n");
    for (const auto& [rate, shares] : changeShare)
        std::printf("| %.0f %% | %.5f |\n", rate * 100, median(shares));

    // SPA on each photograph: clean, its own spread there (bootstrap over bands of rows), and
    // the stealth carriers' estimates, with how many spreads they lie from the clean figure.
    std::printf("\nSample Pair Analysis per photograph: clean, the estimator's spread on that picture clean "
                "(standard deviation over bands of rows drawn with replacement), stealth (deviation in spreads)\n\n"
                "| photograph | 0/255 samples | clean | spread |");
    const std::vector<std::pair<double, double>>& rates0 = spaLines.front().stealth;
    for (const auto& [rate, value] : rates0)
        std::printf(" stealth %.0f %% |", rate * 100);
    std::printf("\n|---|---|---|---|");
    for (size_t i = 0; i < rates0.size(); ++i)
        std::printf("---|");
    std::printf("\n");
    std::map<double, int> within;
    for (const auto& [rate, value] : rates0)
        within[rate] = 0;
    for (const SpaLine& line : spaLines) {
        std::printf("| %s | %.2f %% | %.4f | %.4f |", qPrintable(line.photo), line.saturated * 100, line.clean,
                    line.spread);
        for (const auto& [rate, value] : line.stealth) {
            const double z = line.spread > 0 ? (value - line.clean) / line.spread : 0;
            if (std::abs(z) <= 2)
                ++within[rate];
            std::printf(" %.4f (%+.1f) |", value, z);
        }
        std::printf("\n");
    }
    std::printf("\nWithin two spreads of the same picture clean:");
    for (const auto& [rate, count] : within)
        std::printf(" %.0f %%: %d of %zu;", rate * 100, count, spaLines.size());
    std::printf("\n");
    if (options.whatIf) {
        for (int avoid = 0; avoid < 2; ++avoid) {
            std::map<double, int> inside;
            for (const SpaLine& line : spaLines) {
                for (const auto& [rate, value] : line.whatIf[avoid]) {
                    inside[rate] += line.spread > 0 && std::abs(value - line.clean) <= 2 * line.spread;
                }
            }
            std::printf("%s, within two spreads:", avoid ? "What-if +-1 off 0/255" : "What-if +-1 anywhere");
            for (const auto& [rate, count] : inside)
                std::printf(" %.0f %%: %d of %zu;", rate * 100, count, spaLines.size());
            std::printf("\n");
        }
    }
    return 0;
}
