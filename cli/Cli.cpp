#include "cli/Cli.h"

#include "engine/ChangeCase.h"
#include "engine/ConversionPrefetch.h"
#include "engine/Failure.h"
#include "engine/FolderWalk.h"
#include "engine/Interruption.h"
#include "engine/SaveBatch.h"
#include "engine/SavePlan.h"
#include "engine/TextCodec.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <cstring>
#include <optional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// A save writes at most this much before it flushes and replaces, so that the
// command line holds only a little of the converted text at any time.
constexpr qsizetype kBatchFiles = 4096;
constexpr qint64 kBatchBytes = 32 * 1024 * 1024;

const QString kProgram = QStringLiteral("quillmark-cli");

struct Options
{
    CaseMode mode = CaseMode::Upper;
    bool namesOnly = false;
    QString pattern; // the listing pattern for folders
    QString output;
    bool keepSubfolders = false;
    bool inPlace = false;
    bool check = false;
    bool dryRun = false;
    bool quiet = false;
    int jobs = 0;
    std::optional<QString> filesFrom;
    bool nullSeparated = false;
    QStringList paths;
};

// Where results, lists and messages go.
class Console
{
public:
    Console(std::FILE *output, std::FILE *messages) : m_output(output), m_messages(messages) {}

    void line(const QString &text) const
    {
        const QByteArray bytes = text.toLocal8Bit();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_output);
        std::fputc('\n', m_output);
    }
    void message(const QString &text) const
    {
        clearProgress();
        const QByteArray bytes = (kProgram + QStringLiteral(": ") + text).toLocal8Bit();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_messages);
        std::fputc('\n', m_messages);
        std::fflush(m_messages);
    }
    // "quillmark-cli: PATH: reason", PATH being the file the failure is
    // about: the input, the target, its folder or the temporary file.
    // listed: the input the failure arose for.
    void failure(const QString &listed, const Failure &failure) const
    {
        using Action = Failure::Action;
        const QString &reason = failure.reason();
        const QString related = QDir::toNativeSeparators(failure.related());
        QString path = failure.path().isEmpty() ? listed : failure.path();
        QString text;
        switch (failure.action()) {
        case Action::Other:
            path = listed;
            text = failure.description();
            break;
        case Action::Encode:
            path = listed;
            text = QStringLiteral("cannot write the converted text: ") + reason;
            break;
        case Action::CreateFolder:
            text = QStringLiteral("cannot create the folder for %1: %2").arg(related, reason);
            break;
        case Action::CreateTemporary:
            text = QStringLiteral("cannot create a temporary file here for %1: %2").arg(related, reason);
            break;
        case Action::WriteTemporary:
            text = QStringLiteral("cannot write this temporary file for %1: %2").arg(related, reason);
            break;
        case Action::FlushTemporary:
            text = QStringLiteral("cannot flush this temporary file for %1 to disk: %2").arg(related, reason);
            break;
        case Action::Replace:
            text = QStringLiteral("cannot replace: ") + reason;
            break;
        case Action::FlushFolder:
            text = QStringLiteral("cannot make the new names here last: %1; after a crash, some saved files here may "
                                  "show their earlier content")
                       .arg(reason);
            break;
        case Action::Open: // an input file: the reason alone, as other tools say it
        case Action::Read:
        case Action::Plan:
        case Action::Vanished:
        case Action::ReplacedOnDisk:
        case Action::Edited:
            text = reason;
            break;
        }
        message(QDir::toNativeSeparators(path) + QStringLiteral(": ") + text);
    }
    void failure(const QString &path, const QString &description) const
    {
        message(QDir::toNativeSeparators(path) + QStringLiteral(": ") + description);
    }

    // A one-line progress display, on a terminal only.
    void enableProgress(bool on)
    {
#ifdef Q_OS_UNIX
        m_progress = on && ::isatty(::fileno(m_messages));
#else
        m_progress = false;
        Q_UNUSED(on);
#endif
        m_clock.start();
    }
    void progress(qsizetype done, qsizetype total)
    {
        if (!m_progress || (m_shown && m_sinceShown.elapsed() < 100 && done < total))
            return;
        const double seconds = qMax(0.001, m_clock.elapsed() / 1000.0);
        const QString text = QStringLiteral("\r%1: %2 of %3 files, %4 files/s\033[K")
                                 .arg(kProgram, number(done), number(total), number(qint64(done / seconds)));
        const QByteArray bytes = text.toLocal8Bit();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_messages);
        std::fflush(m_messages);
        m_shown = true;
        m_sinceShown.start();
    }
    void clearProgress() const
    {
        if (m_shown) {
            std::fputs("\r\033[K", m_messages);
            m_shown = false;
        }
    }

    static QString number(qint64 n) { return QLocale(QLocale::English).toString(n); }

private:
    std::FILE *m_output;
    std::FILE *m_messages;
    bool m_progress = false;
    mutable bool m_shown = false;
    QElapsedTimer m_clock;
    QElapsedTimer m_sinceShown;
};

struct UsageError
{
    QString text;
};

Options parseOptions(const QStringList &arguments, Console &console, std::optional<int> *done)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Changes the letter case of the tags in HTML files: every character from a \"<\" up to and including the\n"
        "next \">\". Everything else stays byte for byte. Folders are walked with all their subfolders."));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version."));
    const QCommandLineOption upper(QStringLiteral("upper"), QStringLiteral("Change the tags to upper case (the default)."));
    const QCommandLineOption lower(QStringLiteral("lower"), QStringLiteral("Change the tags to lower case."));
    const QCommandLineOption namesOnly(QStringLiteral("names-only"),
                                       QStringLiteral("Change tag and attribute names only: values, scripts, comments "
                                                      "and text stay as they are."));
    const QCommandLineOption ext(QStringLiteral("ext"),
                                 QStringLiteral("The extension of the files taken from folders (default htm, which "
                                                "finds .html too; * for all files)."),
                                 QStringLiteral("EXT"), QStringLiteral("htm"));
    const QCommandLineOption output(QStringLiteral("output"), QStringLiteral("Save the converted files into DIR."),
                                    QStringLiteral("DIR"));
    const QCommandLineOption keep(QStringLiteral("keep-subfolders"),
                                  QStringLiteral("With --output: save each file of a folder at its path below that folder."));
    const QCommandLineOption inPlace(QStringLiteral("in-place"), QStringLiteral("Replace each file by its converted text."));
    const QCommandLineOption check(QStringLiteral("check"),
                                   QStringLiteral("Write nothing; list the files that would change and exit 1 if any."));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"), QStringLiteral("Write nothing; list what would be written where."));
    const QCommandLineOption jobs(QStringLiteral("jobs"),
                                  QStringLiteral("Read and convert on N threads (default: one per core)."),
                                  QStringLiteral("N"));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("No progress display and no summary."));
    const QCommandLineOption filesFrom(QStringLiteral("files-from"),
                                       QStringLiteral("Read the paths from FILE, one per line (- for standard input)."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption nullSeparated(QStringLiteral("null"),
                                           QStringLiteral("With --files-from: the paths end in NUL characters, as find -print0 writes them."));
    parser.addOptions({help, version, upper, lower, namesOnly, ext, output, keep, inPlace, check, dryRun, jobs, quiet, filesFrom,
                       nullSeparated});
    parser.addPositionalArgument(QStringLiteral("PATH"),
                                 QStringLiteral("Files and folders to convert; - alone reads standard input and writes "
                                                "the converted text to standard output."),
                                 QStringLiteral("PATH..."));

    if (!parser.parse(arguments))
        throw UsageError{parser.errorText()};
    if (parser.isSet(help)) {
        console.line(parser.helpText().trimmed());
        *done = 0;
        return {};
    }
    if (parser.isSet(version)) {
        console.line(kProgram + QLatin1Char(' ') + QCoreApplication::applicationVersion());
        *done = 0;
        return {};
    }

    Options options;
    if (parser.isSet(upper) && parser.isSet(lower))
        throw UsageError{QStringLiteral("--upper and --lower cannot be used together")};
    options.mode = parser.isSet(lower) ? CaseMode::Lower : CaseMode::Upper;
    options.namesOnly = parser.isSet(namesOnly);
    const QString extension = parser.value(ext);
    if (extension.isEmpty())
        throw UsageError{QStringLiteral("--ext needs an extension, such as htm, or * for all files")};
    options.pattern = extension == QLatin1String("*") ? QStringLiteral("*") : QStringLiteral("*.") + extension;
    options.output = parser.value(output);
    options.keepSubfolders = parser.isSet(keep);
    options.inPlace = parser.isSet(inPlace);
    options.check = parser.isSet(check);
    options.dryRun = parser.isSet(dryRun);
    options.quiet = parser.isSet(quiet);
    if (parser.isSet(jobs)) {
        bool ok = false;
        options.jobs = parser.value(jobs).toInt(&ok);
        if (!ok || options.jobs < 1)
            throw UsageError{QStringLiteral("--jobs needs a whole number from 1 up, not \"%1\"").arg(parser.value(jobs))};
    }
    if (parser.isSet(filesFrom))
        options.filesFrom = parser.value(filesFrom);
    options.nullSeparated = parser.isSet(nullSeparated);
    options.paths = parser.positionalArguments();

    const bool filter = options.paths.contains(QStringLiteral("-"));
    if (parser.isSet(output) && options.output.isEmpty())
        throw UsageError{QStringLiteral("--output needs a folder")};
    if (!options.output.isEmpty() && options.inPlace)
        throw UsageError{QStringLiteral("--output and --in-place cannot be used together")};
    if (options.keepSubfolders && options.output.isEmpty())
        throw UsageError{QStringLiteral("--keep-subfolders needs --output")};
    if (options.nullSeparated && !options.filesFrom)
        throw UsageError{QStringLiteral("--null needs --files-from")};
    if (options.paths.isEmpty() && !options.filesFrom)
        throw UsageError{QStringLiteral("no PATH given")};
    if (filter && (options.paths.size() > 1 || options.filesFrom))
        throw UsageError{QStringLiteral("- (standard input) cannot be given with other paths")};
    if (filter && (!options.output.isEmpty() || options.inPlace))
        throw UsageError{QStringLiteral("- (standard input) writes to standard output: --output and --in-place do not apply")};
    if (!filter && options.output.isEmpty() && !options.inPlace && !options.check && !options.dryRun)
        throw UsageError{QStringLiteral("say where to write: --output DIR or --in-place (or write nothing with --check or --dry-run)")};
    if (!options.output.isEmpty() && !QFileInfo(options.output).isDir())
        throw UsageError{QStringLiteral("%1: the output folder does not exist").arg(options.output)};
    return options;
}

// Standard input to standard output, as a filter.
int filter(const Options &options, std::FILE *input, std::FILE *output, Console &console)
{
    QFile in;
    QByteArray bytes;
    if (!in.open(input, QIODevice::ReadOnly) || (bytes = in.readAll(), in.error() != QFileDevice::NoError)) {
        console.failure(QStringLiteral("-"), in.errorString());
        return 1;
    }
    DecodedText decoded = decodeFileBytes(bytes);
    const bool changed = ChangeCase::ConvertTextAndTellChange(decoded.text, decoded.format, options.mode, options.namesOnly);
    if (options.check) {
        if (changed)
            console.message(QStringLiteral("-: the tags would change"));
        return changed ? 1 : 0;
    }
    if (options.dryRun)
        return 0;
    QByteArray converted;
    try {
        converted = bytes.isEmpty() ? QByteArray() : encodeFileText(decoded.text, decoded.format);
    } catch (const Failure &failure) {
        console.failure(QStringLiteral("-"), failure);
        return 1;
    }
    if (std::fwrite(converted.constData(), 1, size_t(converted.size()), output) != size_t(converted.size())
        || std::fflush(output) != 0) {
        console.failure(QStringLiteral("-"), QString::fromLocal8Bit(std::strerror(errno)));
        return 1;
    }
    return 0;
}

// The paths a --files-from list names.
QStringList listedPaths(const QString &from, bool nullSeparated, std::FILE *input, Console &console, int *failed)
{
    QFile list;
    const bool opened = from == QLatin1String("-") ? list.open(input, QIODevice::ReadOnly)
                                                   : (list.setFileName(from), list.open(QIODevice::ReadOnly));
    if (!opened) {
        console.failure(from, list.errorString());
        ++*failed;
        return {};
    }
    QStringList paths;
    for (QByteArray entry : list.readAll().split(nullSeparated ? '\0' : '\n')) {
        if (!nullSeparated && entry.endsWith('\r'))
            entry.chop(1);
        if (!entry.isEmpty())
            paths.append(QFile::decodeName(entry));
    }
    return paths;
}

// The files to convert: each PATH that is a file, and the files of each
// folder tree, found as "Add All HTML Files In Folder" finds them.
QList<SavePlan::Row> collectFiles(const Options &options, const QStringList &paths, Console &console, int *failed)
{
    QList<SavePlan::Row> rows;
    for (const QString &path : paths) {
        if (!QFileInfo(path).isDir()) {
            rows.append({QDir::toNativeSeparators(path), QString()});
            continue;
        }
        const QString folder = QDir::toNativeSeparators(path);
        QStringList set{folder.endsWith(QDir::separator()) ? folder : folder + QDir::separator()};
        AddFolder::CollectSubfolders(set);
        for (const QString &entry : std::as_const(set)) {
            const QString current = AddFolder::FolderOfEntry(entry);
            QStringList names;
            try {
                QString leftOut;
                names = AddFolder::ListFolderFiles(current, options.pattern, &leftOut);
                if (!leftOut.isEmpty()) {
                    console.failure(current, leftOut);
                    ++*failed;
                }
            } catch (const Failure &failure) {
                console.failure(current, failure.description());
                ++*failed;
            }
            for (const QString &name : std::as_const(names)) {
                if (!name.startsWith(QLatin1Char('~')))
                    rows.append({AddFolder::FileInFolder(current, name), folder});
            }
        }
    }
    return rows;
}

// Converts the files and writes them, a batch at a time, in list order.
class Conversion
{
public:
    Conversion(const Options &options, Console &console) : m_options(options), m_console(console) {}

    int run(const QList<SavePlan::Row> &rows, int failedBefore)
    {
        m_failed = failedBefore;
        std::optional<SavePlan> plan;
        if (!m_options.output.isEmpty()) {
            plan = SavePlan::make(rows, m_options.output, m_options.keepSubfolders);
            for (const QString &path : std::as_const(plan->overwrittenByLater)) {
                m_console.failure(path, QStringLiteral("not saved: a later file in the list has the same output name "
                                                       "(--keep-subfolders saves each below its own folder)"));
                ++m_failed;
            }
        }
        QStringList paths;
        for (const SavePlan::Row &row : rows)
            paths.append(row.path);
        ConversionPrefetch prefetch(paths, m_options.mode, m_options.jobs, m_options.namesOnly);
        m_console.enableProgress(!m_options.quiet);
        qsizetype taken = 0;
        for (; taken < rows.size() && !Interruption::requested(); ++taken) {
            convertOne(rows.at(taken), taken, prefetch, plan ? &plan->targets.at(taken) : nullptr);
            m_console.progress(taken + 1, rows.size());
        }
        flush();
        m_console.clearProgress();
        if (const int signal = Interruption::requested()) {
            // Files already replaced stay replaced; no temporary file is left.
            m_console.message(QStringLiteral("stopped by %1 after %2 of %3 files; %4 written, the rest left as they were")
                                  .arg(QString::fromLatin1(Interruption::signalName(signal)), Console::number(taken),
                                       Console::number(rows.size()), Console::number(m_written)));
            return 128 + signal;
        }
        if (!m_options.quiet) {
            const bool writes = !m_options.check && !m_options.dryRun;
            m_console.message(QStringLiteral("%1 %2 %3, %4 %5, %6 failed")
                                  .arg(Console::number(rows.size()), rows.size() == 1 ? QStringLiteral("file") : QStringLiteral("files"),
                                       writes ? QStringLiteral("converted") : QStringLiteral("checked"), Console::number(m_changed),
                                       writes ? QStringLiteral("changed") : QStringLiteral("would change"), Console::number(m_failed)));
        }
        if (m_failed > 0 || (m_options.check && m_changed > 0))
            return 1;
        return 0;
    }

private:
    struct Pending
    {
        QString path; // the listed file, for its report
        SaveBatch::Item item;
    };

    void convertOne(const SavePlan::Row &row, qsizetype index, ConversionPrefetch &prefetch, const SavePlan::Target *target)
    {
        FileText file;
        try {
            if (!prefetch.take(int(index + 1), row.path, &file)) {
                file = ChangeCase::ReadListedFile(row.path);
                file.changed = ChangeCase::ConvertTextAndTellChange(file.text, file.format, m_options.mode, m_options.namesOnly);
            }
        } catch (const Failure &failure) {
            m_console.failure(row.path, failure);
            ++m_failed;
            return;
        }
        if (file.changed)
            ++m_changed;
        if (m_options.check) {
            if (file.changed)
                m_console.line(row.path);
            return;
        }
        if (m_options.inPlace) {
            if (!file.changed)
                return; // nothing to write
            if (m_options.dryRun) {
                m_console.line(row.path + QStringLiteral(" -> ") + row.path);
                return;
            }
            add({row.path, {row.path, file.text, file.format, false, file.identity}});
            return;
        }
        try {
            if (target->nameFailure)
                std::rethrow_exception(target->nameFailure);
            if (target->failure)
                std::rethrow_exception(target->failure);
        } catch (const Failure &failure) {
            m_console.failure(row.path, failure);
            ++m_failed;
            return;
        }
        if (!target->write)
            return; // a later file of the same name is saved in its place, and was reported
        if (m_options.dryRun) {
            m_console.line(row.path + QStringLiteral(" -> ") + target->path);
            return;
        }
        // A file of 0 bytes reads as "empty file" but stays empty.
        const QString text = file.zeroLength ? QString() : file.text;
        add({row.path, {target->path, text, file.format, m_options.keepSubfolders,
                        target->expected.known ? file.identity : FileIdentity()}});
    }

    void add(Pending pending)
    {
        m_pendingBytes += SaveBatch::estimatedBytes(pending.item.text, pending.item.format);
        m_pending.append(std::move(pending));
        if (m_pending.size() >= qMin(kBatchFiles, SaveBatch::maxFilesPerBatch()) || m_pendingBytes >= kBatchBytes)
            flush();
    }

    void flush()
    {
        if (m_pending.isEmpty())
            return;
        QList<SaveBatch::Item> items;
        for (const Pending &pending : std::as_const(m_pending))
            items.append(pending.item);
        SaveBatch batch(items, &m_session);
        batch.prepare();
        batch.makeDurable();
        for (qsizetype i = 0; i < m_pending.size(); ++i) {
            try {
                batch.commit(i);
            } catch (const Failure &failure) {
                m_console.failure(m_pending.at(i).path, failure);
                ++m_failed;
                continue;
            }
            if (batch.committed(i))
                ++m_written;
        }
        if (Interruption::requested())
            return; // the batch removes its temporary files
        for (const Failure &failure : batch.finish()) {
            m_console.failure(failure.path(), failure);
            ++m_failed;
        }
        m_pending.clear();
        m_pendingBytes = 0;
    }

    const Options &m_options;
    Console &m_console;
    SaveSession m_session;
    QList<Pending> m_pending;
    qint64 m_pendingBytes = 0;
    qint64 m_changed = 0;
    qint64 m_written = 0;
    int m_failed = 0;
};

} // namespace

int runCli(const QStringList &arguments, std::FILE *input, std::FILE *output, std::FILE *messages)
{
    Console console(output, messages);
    Options options;
    try {
        std::optional<int> done;
        options = parseOptions(arguments, console, &done);
        if (done)
            return *done;
    } catch (const UsageError &error) {
        console.message(error.text);
        console.message(QStringLiteral("try '%1 --help' for more information").arg(kProgram));
        return 2;
    }
    if (options.paths == QStringList{QStringLiteral("-")})
        return filter(options, input, output, console);

    int failed = 0;
    QStringList paths = options.paths;
    if (options.filesFrom)
        paths += listedPaths(*options.filesFrom, options.nullSeparated, input, console, &failed);
    const QList<SavePlan::Row> rows = collectFiles(options, paths, console, &failed);
    // From here on a signal stops the run between two files, so that it
    // leaves no temporary file; before, there is nothing to clean up.
    Interruption::installSignalHandlers();
    Conversion conversion(options, console);
    return conversion.run(rows, failed);
}
