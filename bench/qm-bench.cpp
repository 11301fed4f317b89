// Benchmarks of Quillmark in memory: the tag scan against memcpy, the codecs
// and the windows at scale; and the pieces bench/rows.py runs as processes
// (the corpora, one run of the window's program path, the names-only kernel).
// Every figure is the median of several runs after a warm-up.
//
//   qm-bench all [--quick] [--runs N]       the kernels and the windows at scale;
//                                           --quick: one run each
//   qm-bench corpus DIR a|b                 writes a corpus
//   qm-bench pipeline CORPUS OUT [--names-only]
//                                           one run of the window's program path
//   qm-bench kernel [--runs N]              the tag scan and the codecs
//   qm-bench bytes [--runs N]               one file at a time: text path against bytes path
//   qm-bench names-kernel [--runs N]        the names-only kernel against the whole-tag scan
//   qm-bench scale [--runs N]               the file list and the preview at scale
#include "Corpus.h"

#include "app/Windows.h"
#include "engine/ByteCase.h"
#include "engine/ChangeCase.h"
#include "engine/NameCase.h"
#include "engine/TagScan.h"
#include "engine/TextCodec.h"
#include "input/Form1.h"
#include "results/Form2.h"
#include "results/PreviewView.h"
#include "shell/Application.h"
#include "tests/ScriptedPlatform.h"

#include <QDir>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr quint64 kSeed = 20261207;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double seconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

// Runs work warm-up + runs times and returns the medians of its named figures.
std::map<std::string, double> measure(int runs, const std::function<std::map<std::string, double>()> &work)
{
    std::map<std::string, std::vector<double>> all;
    for (int i = 0; i <= runs; ++i) {
        auto figures = work();
        if (i == 0)
            continue; // warm-up
        for (auto &[name, value] : figures)
            all[name].push_back(value);
    }
    std::map<std::string, double> medians;
    for (auto &[name, values] : all) {
        medians[name] = median(values);
        medians[name + " min"] = *std::min_element(values.begin(), values.end());
        medians[name + " max"] = *std::max_element(values.begin(), values.end());
    }
    return medians;
}

int optionValue(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

// The memory the process holds now.
double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

double peakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// ---- the program path ------------------------------------------------------

// The window paints its progress by the clock: the scripted one follows the
// real one, as the program's does.
void followTheRealClock(ScriptedPlatform &script)
{
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    script.clockStep = 0;
    script.onClockRead = [&script, clock](qint64) { script.clockNow = clock->elapsed(); };
}

int pipeline(const QString &corpus, const QString &out, bool namesOnly)
{
    ScriptedPlatform script;
    QTemporaryDir programFolder; // nothing beside the program: no splash
    script.folderOfProgram = programFolder.path();
    followTheRealClock(script);
    setPlatform(&script);
    double add = 0, run = 0, save = 0;
    int files = 0;
    {
        Form1 form;
        form.Form_Load();
        form.show();
        QCoreApplication::processEvents();
        script.answer(QStringLiteral("*"));
        script.answer(QDir::toNativeSeparators(corpus));
        if (namesOnly)
            form.CheckNamesOnly->setChecked(true);
        add = seconds([&] { form.PushButton5->click(); });
        files = form.count();
        run = seconds([&] { form.PushButton2->click(); });
        Form2 &results = Form2::instance();
        results.Text1->setText(QDir::toNativeSeparators(out));
        save = seconds([&] { results.PushButton6->click(); });
        const auto boxes = script.messageBoxes();
        if (boxes.size() != 1 || boxes.last().text != QLatin1String("Done.")) {
            for (const auto &box : boxes)
                std::fprintf(stderr, "box: %s\n", qPrintable(box.text));
            return 1;
        }
    }
    setPlatform(nullptr);
    std::printf("add %.4f run %.4f save %.4f total %.4f files %d rss %.1f\n", add, run, save, add + run + save, files,
                peakResidentMegabytes());
    return 0;
}

// ---- the tag scan and the codecs ------------------------------------------

QString bigText(qsizetype units)
{
    QString text;
    text.reserve(units);
    quint64 seed = kSeed;
    while (text.size() < units)
        text += Corpus::page(seed++, 64 * 1024);
    text.truncate(units);
    return text;
}

void fileBytes(int runs);
// Tag and attribute names only against the whole-tag scan, on the same text.
void namesKernel(int runs, char16_t *data, const char16_t *source, qsizetype units)
{
    const double bytes = units * 2.0;
    auto figures = measure(runs, [&] {
        std::map<std::string, double> f;
        std::memcpy(data, source, size_t(bytes));
        f["whole"] = seconds([&] { changeTagCaseInPlace(data, units, CaseMode::Lower); });
        std::memcpy(data, source, size_t(bytes));
        f["names"] = seconds([&] { changeNameCaseInPlace(data, units, CaseMode::Lower, NameKernel::Fast); });
        std::memcpy(data, source, size_t(bytes));
        f["narrow"] = seconds([&] { changeNameCaseInPlace(data, units, CaseMode::Lower, NameKernel::FastSse2); });
        std::memcpy(data, source, size_t(bytes));
        f["reference"] = seconds([&] { changeNameCaseInPlace(data, units, CaseMode::Lower, NameKernel::Reference); });
        // The same text with an svg first, or last: the fast path builds the
        // tree from the start, or goes through the text again to build it.
        const std::u16string_view svg = u"<svg></svg>";
        std::memcpy(data, source, size_t(bytes));
        std::copy(svg.begin(), svg.end(), data);
        f["tree"] = seconds([&] { changeNameCaseInPlace(data, units, CaseMode::Lower, NameKernel::Fast); });
        std::memcpy(data, source, size_t(bytes));
        std::copy(svg.begin(), svg.end(), data + units - svg.size());
        f["late"] = seconds([&] { changeNameCaseInPlace(data, units, CaseMode::Lower, NameKernel::Fast); });
        return f;
    });
    std::printf("  %-28s %10.4f %12.2f %14s   (target >= 2.5 GB/s)\n", "names only, fast path", figures["names"],
                bytes / figures["names"] / 1e9, "");
    std::printf("  %-28s %10.4f %12.2f\n", "names only, 128-bit vectors", figures["narrow"], bytes / figures["narrow"] / 1e9);
    std::printf("  %-28s %10.4f %12.2f\n", "names only, reference", figures["reference"], bytes / figures["reference"] / 1e9);
    std::printf("  %-28s %10.4f %12.2f\n", "names only, svg first", figures["tree"], bytes / figures["tree"] / 1e9);
    std::printf("  %-28s %10.4f %12.2f\n", "names only, svg last", figures["late"], bytes / figures["late"] / 1e9);
    std::printf("  %-28s %10.2f x   (target >= 0.35; whole-tag scan %.2f GB/s in the same runs)\n",
                "names only / whole tag", figures["whole"] / figures["names"], bytes / figures["whole"] / 1e9);

    // Pages whose list of active formatting elements grows long while many
    // elements are opened and closed above it: time that grows with the
    // square of the page shows here as seconds rather than milliseconds.
    QString distinctBs;
    for (int i = 0; i < 2000; ++i)
        distinctBs += QStringLiteral("<b id=%1>").arg(i);
    const std::pair<const char *, QString> longLists[] = {
        {"objects under b, then i", QStringLiteral("<b><object>").repeated(100000) + QStringLiteral("<i></i>").repeated(100000)},
        {"templates opened, closed", QStringLiteral("<template>").repeated(300000) + QStringLiteral("</template>").repeated(300000)},
        {"objects holding a closed p", QStringLiteral("<object><p></p>").repeated(300000)},
        {"divs left open before tables", QStringLiteral("<div><table><tr><td>1</table>").repeated(300000)},
        {"b closed under 200,000 divs", QStringLiteral("<b>") + QStringLiteral("<div>").repeated(200000) + QStringLiteral("</b>").repeated(200000)},
        {"200,000 spans out of middle", QStringLiteral("<div>").repeated(200000) + QStringLiteral("<b>")
                                            + QStringLiteral("<span>").repeated(200000) + QStringLiteral("<div>")
                                            + QStringLiteral("<label>").repeated(200000) + QStringLiteral("</b>")},
        {"b past 400,000 spans, divs", QStringLiteral("<b>") + QStringLiteral("<span><div>").repeated(400000)
                                           + QStringLiteral("</b>").repeated(400000)},
        {"b in a cell, 200,000 divs", QStringLiteral("<table><tr><td><b>") + QStringLiteral("<div>").repeated(200000)
                                          + QStringLiteral("</b>").repeated(200000)},
        {"p ended under 200,000 spans", QStringLiteral("<p><button>") + QStringLiteral("<span>").repeated(200000) + QStringLiteral("</p>").repeated(200000)},
        {"li ended under 200,000 spans", QStringLiteral("<ul><li><ol>") + QStringLiteral("<span>").repeated(200000) + QStringLiteral("</li>").repeated(200000)},
        {"2,000 b reopened, 5,000 p", QStringLiteral("<p>") + distinctBs + QStringLiteral("</p><p>x").repeated(5000)},
    };
    for (const auto &[name, page] : longLists) {
        // The svg first has the tree built from the first tag on: these pages are about the tree.
        QString work = QStringLiteral("<svg></svg>") + page;
        const double taken = seconds([&] { changeNameCaseInPlace(reinterpret_cast<char16_t *>(work.data()), work.size(),
                                                                 CaseMode::Lower, NameKernel::Fast); });
        std::printf("  %-28s %10.4f s for %.1f MB (long lists of formatting elements)\n", name, taken,
                    page.size() * 2.0 / 1e6);
    }
}

void kernel(int runs)
{
    const qsizetype units = 100 * 1000 * 1000; // 200 MB of 16-bit text
    const QString pristine = bigText(units);
    QString work = pristine;
    work.detach();
    char16_t *data = reinterpret_cast<char16_t *>(work.data());
    const char16_t *source = reinterpret_cast<const char16_t *>(pristine.constData());
    const double bytes = units * 2.0;

    std::printf("\nKernel: tag scan of %.0f MB of 16-bit text in memory (median of %d runs)\n", bytes / 1e6, runs);
    std::printf("  %-28s %10s %12s %14s\n", "", "seconds", "GB/s", "x memcpy");
    for (ScanKernel k : {ScanKernel::Avx2, ScanKernel::Sse2, ScanKernel::Scalar}) {
        if (!scanKernelAvailable(k))
            continue;
        for (CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
            auto figures = measure(runs, [&] {
                std::map<std::string, double> f;
                f["memcpy"] = seconds([&] { std::memcpy(data, source, size_t(bytes)); });
                f["scan"] = seconds([&] { changeTagCaseWith(k, data, units, mode); });
                return f;
            });
            const char *name = k == ScanKernel::Avx2 ? "avx2" : k == ScanKernel::Sse2 ? "sse2" : "scalar";
            QString modeName;
            switch (mode) {
            case CaseMode::Upper:
                modeName = QStringLiteral("upper");
                break;
            case CaseMode::Lower:
                modeName = QStringLiteral("lower");
                break;
            }
            const QString label = QStringLiteral("%1 %2").arg(QLatin1String(name), modeName);
            std::printf("  %-28s %10.4f %12.2f %14.2f\n", qPrintable(label), figures["scan"], bytes / figures["scan"] / 1e9,
                        figures["memcpy"] / figures["scan"]);
            if (k == ScanKernel::Avx2 || (k == ScanKernel::Sse2 && !scanKernelAvailable(ScanKernel::Avx2)))
                std::printf("  %-28s %10.4f %12.2f\n", "memcpy, same buffer", figures["memcpy"], bytes / figures["memcpy"] / 1e9);
        }
    }

    namesKernel(runs, data, source, units);

    // Names only on a page that is one deep nest of svg elements, in a
    // process of its own so that its peak memory is the page's.
    {
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("names-memory")});
        if (!run.waitForFinished(-1) || run.exitCode() != 0)
            qFatal("the names memory run failed: %s", run.readAll().constData());
        std::printf("%s", run.readAll().constData());
    }

    // Decoding, scanning and encoding one file's bytes, as a run and a save do.
    const QString text = bigText(10 * 1000 * 1000);
    QString ascii = text;
    for (QChar &c : ascii) {
        if (c.unicode() > 0xFF)
            c = QLatin1Char('x');
    }
    const QByteArray utf8 = text.toUtf8();
    QByteArray utf16("\xFF\xFE");
    utf16.append(reinterpret_cast<const char *>(text.constData()), text.size() * 2);
    QByteArray cp1252 = ascii.toLatin1();
    cp1252[0] = 'x';
    const QByteArray *inputs[] = {&utf8, &utf16, &cp1252};
    std::printf("\nKernel: decode + scan + encode of one file's bytes (median of %d runs)\n", runs);
    std::printf("  %-28s %10s %12s\n", "", "MB", "MB/s");
    const char *names[] = {"UTF-8", "UTF-16", "windows-1252"};
    for (int which = 0; which < 3; ++which) {
        const char *name = names[which];
        const QByteArray *input = inputs[which];
        auto figures = measure(runs, [&] {
            std::map<std::string, double> f;
            f["t"] = seconds([&] {
                DecodedText decoded = decodeFileBytes(*input);
                ChangeCase::ConvertText(decoded.text, decoded.format, ConversionOptions{CaseMode::Upper});
                const QByteArray out = encodeFileText(decoded.text, decoded.format);
                if (out.size() < input->size() / 2)
                    qFatal("encoding lost bytes");
            });
            return f;
        });
        std::printf("  %-28s %10.1f %12.0f\n", name, input->size() / 1e6, input->size() / figures["t"] / 1e6);
    }
    fileBytes(runs);
}

// One file at a time, through the text (decode, convert, encode) and through
// the bytes path with its fall-back, as a run converts its files.
void fileBytes(int runs)
{
    std::vector<QByteArray> utf8Files, cp1252Files;
    for (int p = 0; p < 400; ++p) {
        QString page = Corpus::page(kSeed + quint64(p), 16 * 1024);
        utf8Files.push_back(page.toUtf8());
        for (QChar &c : page) {
            if (c.unicode() > 0xFF)
                c = QLatin1Char('x');
        }
        cp1252Files.push_back(page.toLatin1() + "\xA9\n"); // a byte that is not UTF-8
    }
    std::printf("\nKernel: one file's bytes converted, 400 files of 16 K characters (median of %d runs)\n", runs);
    std::printf("  %-34s %12s %12s %10s %10s\n", "", "text MB/s", "bytes MB/s", "speed-up", "fell back");
    const std::pair<const char *, const std::vector<QByteArray> *> sets[] = {{"UTF-8 (mixed)", &utf8Files},
                                                                            {"windows-1252", &cp1252Files}};
    for (const auto &[label, files] : sets) {
        qint64 total = 0;
        for (const QByteArray &file : *files)
            total += file.size();
        for (const ConversionOptions options : {ConversionOptions{CaseMode::Upper, false}, ConversionOptions{CaseMode::Upper, true},
                                                ConversionOptions{CaseMode::Lower, true}}) {
            int fellBack = 0;
            for (const QByteArray &file : *files) {
                QByteArray copy = file;
                fellBack += convertFileBytes(copy, options) == ByteConversion::NeedsText;
            }
            auto figures = measure(runs, [&] {
                std::map<std::string, double> f;
                f["text"] = seconds([&] {
                    for (const QByteArray &file : *files) {
                        DecodedText decoded = decodeFileBytes(file);
                        if (ChangeCase::ConvertTextAndTellChange(decoded.text, decoded.format, options)
                            && encodeFileText(decoded.text, decoded.format).isEmpty())
                            qFatal("encoding lost the file");
                    }
                });
                f["bytes"] = seconds([&] {
                    for (const QByteArray &file : *files) {
                        QByteArray bytes = file;
                        TextFormat format;
                        ChangeCase::ConvertFileBytes(bytes, options, &format);
                    }
                });
                return f;
            });
            const QString row = QStringLiteral("%1, %2%3").arg(QLatin1String(label),
                                                                options.mode == CaseMode::Upper ? QStringLiteral("upper") : QStringLiteral("lower"),
                                                                options.namesOnly ? QStringLiteral(" names") : QString());
            std::printf("  %-34s %12.0f %12.0f %9.2fx %10d\n", qPrintable(row), total / figures["text"] / 1e6,
                        total / figures["bytes"] / 1e6, figures["text"] / figures["bytes"], fellBack);
        }
    }
}

// ---- the windows at scale --------------------------------------------------

void scale(int runs)
{
    ScriptedPlatform script;
    QTemporaryDir programFolder;
    script.folderOfProgram = programFolder.path();
    followTheRealClock(script);
    setPlatform(&script);
    QStringList paths;
    for (int i = 0; i < 100000; ++i)
        paths.append(QStringLiteral("/home/user/sites/section-%1/page-%2.html").arg(i / 100).arg(i));

    auto rows = measure(runs, [&] {
        Form1 form;
        form.Form_Load();
        form.show();
        QCoreApplication::processEvents();
        std::map<std::string, double> f;
        f["t"] = seconds([&] {
            for (const QString &path : paths)
                form.AddFileToList(path);
            QCoreApplication::processEvents(); // laid out and painted
        });
        return f;
    });

    const QString text = bigText(10 * 1000 * 1000);
    QString oneLine = text;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // 400,000 lines of about 25 characters: 20 MB of 16-bit text.
    QString manyLines;
    manyLines.reserve(10 * 1000 * 1000);
    for (int i = 0; manyLines.size() < 10 * 1000 * 1000 - 32; ++i)
        manyLines += QStringLiteral("<li>line %1 of it</li>\n").arg(i, 6, 10, QLatin1Char('0'));
    const QString emptyLines(1000 * 1000, QLatin1Char('\n'));
    struct PreviewFigures
    {
        double firstPaint, toEnd, copyAll, memoryRatio;
    };
    std::map<std::string, PreviewFigures> preview;
    {
        Form1 form;
        Form2 &results = Form2::instance();
        results.show();
        QCoreApplication::processEvents();
        PreviewView *view = results.Text2;
        for (const auto &[name, shown] : {std::pair<const char *, const QString *>{"one line", &oneLine},
                                          std::pair<const char *, const QString *>{"400,000 lines", &manyLines},
                                          std::pair<const char *, const QString *>{"1,000,000 empty lines", &emptyLines}}) {
            PreviewFigures figures{};
            auto measured = measure(runs, [&] {
                std::map<std::string, double> f;
                view->setPlainText(QString());
                QCoreApplication::processEvents();
                const double before = residentMegabytes();
                f["paint"] = seconds([&] {
                    view->setPlainText(*shown);
                    view->viewport()->grab(); // painted, whether or not the window is on screen
                });
                f["end"] = seconds([&] {
                    view->setFocus();
                    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
                    QCoreApplication::sendEvent(view, &end);
                    view->viewport()->grab(); // painted, whether or not the window is on screen
                });
                // What showing the text costs beyond the text itself, against the text's size.
                f["memory"] = (residentMegabytes() - before) / (shown->size() * 2 / 1048576.0);
                f["copy"] = seconds([&] {
                    view->selectAll();
                    view->copy();
                });
                QGuiApplication::clipboard()->clear();
                return f;
            });
            figures.firstPaint = measured["paint"];
            figures.toEnd = measured["end"];
            figures.copyAll = measured["copy"];
            figures.memoryRatio = measured["memory"];
            preview[name] = figures;
        }
    }
    setPlatform(nullptr);
    std::printf("\nScale (median of %d runs)\n", runs);
    std::printf("  %-44s %8.3f s   (target < 1 s)\n", "100,000 rows appended to the file list", rows["t"]);
    for (const auto &[name, f] : preview) {
        std::printf("  preview of %s (%.0f MB):\n", name.c_str(),
                    (name[0] == '1' ? emptyLines.size() : manyLines.size()) * 2 / 1e6);
        std::printf("    %-42s %8.4f s   (target < 0.1 s)\n", "first paint", f.firstPaint);
        std::printf("    %-42s %8.4f s   (target < 0.05 s)\n", "Ctrl+End to the last line", f.toEnd);
        std::printf("    %-42s %8.4f s   (target < 0.5 s)\n", "select all + copy", f.copyAll);
        std::printf("    %-42s %8.2f x   (target < 3 x the text)\n", "memory while shown", f.memoryRatio);
    }
}

// A 50 MB page (as one-byte text) of nested <svg> start tags: every one stays
// open, so the tree builder's stack holds ten million elements.
// The process's own peak resident memory (VmHWM starts afresh at exec,
// where getrusage's maximum keeps the parent's).
double ownPeakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

int namesMemory()
{
    const qsizetype pageBytes = 50 * 1000 * 1000;
    QString page = QStringLiteral("<svg>").repeated(pageBytes / 5);
    const double before = ownPeakMegabytes();
    const double elapsed = seconds([&] { changeNameCaseInPlace(reinterpret_cast<char16_t *>(page.data()), page.size(), CaseMode::Upper); });
    const double peak = ownPeakMegabytes();
    std::printf("  %-28s %10.4f s   peak %.0f MB: the text %.0f MB, the process's peak before %.0f MB   (limit 2 x 50 MB + 100 MB = 200 MB)\n",
                "names only, 50 MB of <svg>", elapsed, peak, page.size() * 2 / 1048576.0, before);
    return 0;
}

// The figures that stay in memory: the kernels and the windows at scale. The
// rows that run whole processes and touch the disk are bench/rows.py.
int all(const QStringList &args)
{
    const bool quick = args.contains(QStringLiteral("--quick"));
    const int runs = optionValue(args, QStringLiteral("--runs"), quick ? 1 : 5);
    kernel(runs);
    std::fflush(stdout);
    scale(runs);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure shows as soon as it is measured, also into a pipe
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    Windows::link();
    const QStringList args = app.arguments();
    const QString command = args.value(1);
    if (command == QLatin1String("corpus") && args.size() == 4) {
        const qint64 bytes = Corpus::generate(args[2], args[3] == QLatin1String("b") ? Corpus::shapeB() : Corpus::shapeA(), kSeed + args[3].at(0).unicode());
        std::printf("%lld bytes\n", static_cast<long long>(bytes));
        return 0;
    }
    if (command == QLatin1String("pipeline") && (args.size() == 4 || args.size() == 5))
        return pipeline(args[2], args[3], args.value(4) == QLatin1String("--names-only"));
    if (command == QLatin1String("bytes")) {
        fileBytes(optionValue(args, QStringLiteral("--runs"), 5));
        return 0;
    }
    if (command == QLatin1String("kernel")) {
        kernel(optionValue(args, QStringLiteral("--runs"), 5));
        return 0;
    }
    if (command == QLatin1String("names-kernel")) {
        const int runs = optionValue(args, QStringLiteral("--runs"), 5);
        const qsizetype units = 100 * 1000 * 1000; // 200 MB of 16-bit text, as in the kernel table
        const QString pristine = bigText(units);
        QString work = pristine;
        work.detach();
        std::printf("Kernel: names only on %.0f MB of 16-bit text in memory (median of %d runs)\n", units * 2 / 1e6, runs);
        namesKernel(runs, reinterpret_cast<char16_t *>(work.data()), reinterpret_cast<const char16_t *>(pristine.constData()),
                    units);
        return 0;
    }
    if (command == QLatin1String("names-memory"))
        return namesMemory();
    if (command == QLatin1String("scale")) {
        scale(optionValue(args, QStringLiteral("--runs"), 5));
        return 0;
    }
    if (command == QLatin1String("all"))
        return all(args);
    std::fprintf(stderr, "usage: qm-bench all|kernel|names-kernel|bytes|scale [--runs N] | corpus DIR a|b | pipeline CORPUS OUT [--names-only]\n");
    return 2;
}
