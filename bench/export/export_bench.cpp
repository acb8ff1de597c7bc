// Exporting a long notebook of dense ink as a PDF. Goal: 100 pages in under 5 s, with memory
// flat (pages are produced and dropped one at a time; the peak RSS counter stays put as the
// page count grows).
//
// BM_ExportStoredNotebook is the export as the app runs it: a real notebook file written through
// the native store, every page read back from it, smoothed again by the native core and written.
// It needs the built core (QUIRN_BUILD_DIR, default the build tree it was built in); BM_ExportNotebook, from strokes in
// memory, runs without it.
//
// Beside them, where Xournal++ is installed, the same strokes written as a .xopp file and exported
// with `xournalpp --create-pdf` (under xvfb-run when there is no display): its time and file
// size are the counters xopp_ms and xopp_MB. Without it those counters are simply absent.
// QUIRN_BENCH_KEEP_PDF=<path> keeps the last file of each to look at (Xournal++'s gets ".xopp.pdf").
#include "export/notebook_pdf.h"

#include "bench_core.h"
#include "bridge/api/library_api.h"
#include "bridge/api/storage_api.h"
#include "bridge/core_library.h"
#include "bridge/native_core.h"
#include "ink/native_ink_store.h"
#include "ink/stroke_record.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>

namespace {

// About 400 handwriting-like strokes of 30 points each: a full page of writing.
quirn::StrokeList densePage(int page) {
    std::mt19937 rng(static_cast<unsigned>(page));
    std::uniform_real_distribution<double> jitter(-3, 3);
    std::vector<quirn::StrokePtr> strokes;
    for (int row = 0; row < 38; ++row) {
        for (int word = 0; word < 11; ++word) {
            std::vector<quirn::SP> pts;
            const double x0 = 70 + word * 62, y0 = 26 * (row + 1) - 6;
            for (int i = 0; i < 30; ++i)
                pts.push_back(
                    {x0 + i * 1.7 + jitter(rng), y0 + std::sin(i * 0.7) * 7 + jitter(rng), 1.1 + 0.3 * std::sin(i)});
            const bool marker = (row * 11 + word) % 25 == 0;
            strokes.push_back(quirn::CommittedStroke::make(
                std::move(pts), marker ? 0xFFFFD000 : 0xFF0D0D0D,
                marker ? quirn::BrushTool::highlighter : quirn::BrushTool::pen, marker ? 0.18 : 1.0));
        }
    }
    return quirn::makeStrokeList(std::move(strokes));
}

long peakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_ExportNotebook(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    qint64 bytes = 0;
    for (auto _ : state) {
        // A file, as in the real export, so the output itself does not sit in memory.
        QTemporaryDir dir;
        QFile out(dir.filePath("bench.pdf"));
        out.open(QIODevice::WriteOnly);
        quirn::PdfPageSource source = [](int page) -> QCoro::Task<quirn::StrokeList> { co_return densePage(page); };
        auto writing = quirn::writeNotebookPdf(out, "Bench", true, pages, source);
        // Every page source completes at once, so the export runs to its end here.
        benchmark::DoNotOptimize(writing.isReady());
        bytes = out.size();
        // QUIRN_BENCH_KEEP_PDF=<path> keeps the last file to look at.
        if (const QByteArray keep = qgetenv("QUIRN_BENCH_KEEP_PDF"); !keep.isEmpty()) {
            out.close();
            QFile::remove(QString::fromLocal8Bit(keep));
            QFile::copy(out.fileName(), QString::fromLocal8Bit(keep));
        }
    }
    state.counters["pdf_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_rss_MB"] = static_cast<double>(peakRssKb()) / 1024.0;
}
// --- a real notebook file ------------------------------------------------------------------------

bool coreReady() {
    return quirn::bench::nativeCoreLoaded();
}

// A notebook of `pages` dense pages in the native store, open as the app keeps its notebook open.
// Written once per process (its pages are what the export reads); the folder lives as long.
struct StoredNotebook {
    QTemporaryDir dir;
    int pages = 0;
};

QCoro::Task<void> fillNotebook(int pages) {
    for (int page = 0; page < pages; ++page) {
        if (page > 0) {
            auto adding = quirn::native::storageAddPage(0, QStringLiteral("quirn on Windows"));
            co_await adding;
        }
        const quirn::StrokeList strokes = densePage(page);
        for (const auto& s : *strokes) {
            auto saving = quirn::native::storageSaveStroke(static_cast<quint32>(page),
                                                           quirn::toRawStrokeDto(quirn::toStoredStroke(*s)), 0,
                                                           QStringLiteral("quirn on Windows"));
            co_await saving;
        }
    }
}

const StoredNotebook* storedNotebook(int pages) {
    static std::unique_ptr<StoredNotebook> nb;
    if (nb && nb->pages == pages) return nb.get();
    if (!coreReady()) return nullptr;
    nb.reset();
    auto made = std::make_unique<StoredNotebook>();
    QCoro::waitFor(quirn::native::libraryOpen(made->dir.path()));
    const auto meta = QCoro::waitFor(quirn::native::libraryCreate(QStringLiteral("Bench"), 0xFF6C8EF5u, QString()));
    QCoro::waitFor(quirn::native::storageOpen(meta.path));
    QCoro::waitFor(fillNotebook(pages));
    QCoro::waitFor(quirn::native::storageCheckpoint());
    made->pages = pages;
    nb = std::move(made);
    return nb.get();
}

quirn::PdfPageSource storedPages() {
    return [](int page) -> QCoro::Task<quirn::StrokeList> {
        auto reading = quirn::readStoredPageInk(page);
        co_return co_await reading;
    };
}

void keepPdf(QFile& out, const char* suffix) {
    const QByteArray keep = qgetenv("QUIRN_BENCH_KEEP_PDF");
    if (keep.isEmpty()) return;
    out.close();
    const QString to = QString::fromLocal8Bit(keep) + QLatin1String(suffix);
    QFile::remove(to);
    QFile::copy(out.fileName(), to);
}

void BM_ExportStoredNotebook(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    const StoredNotebook* nb = storedNotebook(pages);
    if (nb == nullptr) {
        state.SkipWithError("no built core library (set QUIRN_BUILD_DIR)");
        return;
    }
    qint64 bytes = 0;
    const long rssBefore = peakRssKb();
    for (auto _ : state) {
        QTemporaryDir dir;
        QFile out(dir.filePath("bench.pdf"));
        out.open(QIODevice::WriteOnly);
        QCoro::waitFor(quirn::writeNotebookPdf(out, "Bench", true, pages, storedPages()));
        bytes = out.size();
        keepPdf(out, "");
    }
    state.counters["pdf_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_rss_MB"] = static_cast<double>(peakRssKb()) / 1024.0;
    state.counters["peak_rss_growth_MB"] = static_cast<double>(peakRssKb() - rssBefore) / 1024.0;
}

// The same pages as a Xournal++ document: every stroke with its per-point widths, the
// highlighter translucent, on lined paper of the same colour.
bool writeXopp(const QString& path, int pages, const std::function<quirn::StrokeList(int)>& pageInk) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QByteArray xml = "<?xml version=\"1.0\" standalone=\"no\"?>\n<xournal creator=\"quirn bench\" fileversion=\"4\">\n";
    for (int page = 0; page < pages; ++page) {
        xml += "<page width=\"768\" height=\"1024\">\n<background type=\"solid\" color=\"#f1ebddff\" "
               "style=\"lined\"/>\n<layer>\n";
        const quirn::StrokeList strokes = pageInk(page);
        for (const auto& s : *strokes) {
            const bool marker = s->tool() == quirn::BrushTool::highlighter;
            QByteArray widths, coords;
            const auto& pts = s->points();
            widths += QByteArray::number(2 * pts[0].r, 'f', 2);
            for (std::size_t i = 0; i + 1 < pts.size(); ++i) widths += ' ' + QByteArray::number(2 * pts[i].r, 'f', 2);
            for (const auto& p : pts)
                coords += QByteArray::number(p.x, 'f', 2) + ' ' + QByteArray::number(p.y, 'f', 2) + ' ';
            xml += "<stroke tool=\"" + QByteArray(marker ? "highlighter" : "pen") + "\" color=\"" +
                   QByteArray(marker ? "#ffd0002e" : "#0d0d0dff") + "\" width=\"" + widths + "\">" + coords.trimmed() +
                   "</stroke>\n";
        }
        xml += "</layer>\n</page>\n";
    }
    xml += "</xournal>\n";
    return f.write(xml) == xml.size();
}

void BM_XournalppExport(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    const QString xopp = QStandardPaths::findExecutable("xournalpp");
    if (xopp.isEmpty()) {
        state.SkipWithError("xournalpp is not installed");
        return;
    }
    QTemporaryDir dir;
    const QString in = dir.filePath("bench.xopp"), out = dir.filePath("bench.pdf");
    // The strokes the stored export writes (as read back from the store) when the core is
    // at hand, so both files hold the same ink; else the strokes in memory.
    const bool stored = storedNotebook(pages) != nullptr;
    const auto pageInk = [stored](int page) {
        return stored ? QCoro::waitFor(quirn::readStoredPageInk(page)) : densePage(page);
    };
    if (!writeXopp(in, pages, pageInk)) {
        state.SkipWithError("could not write the .xopp file");
        return;
    }
    QString program = xopp;
    QStringList args{"--create-pdf=" + out, in};
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
        if (xvfb.isEmpty()) {
            state.SkipWithError("no display and no xvfb-run");
            return;
        }
        args.prepend(xopp);
        args.prepend("-a");
        program = xvfb;
    }
    double ms = 0;
    for (auto _ : state) {
        QProcess run;
        QElapsedTimer t;
        t.start();
        run.start(program, args);
        run.waitForFinished(600000);
        ms = double(t.nsecsElapsed()) / 1e6;
    }
    state.counters["xopp_ms"] = ms;
    QFile pdf(out);
    state.counters["xopp_MB"] = static_cast<double>(pdf.size()) / 1e6;
    pdf.open(QIODevice::ReadOnly);
    keepPdf(pdf, ".xopp.pdf");
}

BENCHMARK(BM_ExportNotebook)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExportStoredNotebook)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_XournalppExport)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
