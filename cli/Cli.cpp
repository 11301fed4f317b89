#include "cli/Cli.h"

#include "engine/ByteCase.h"
#include "engine/ChangeCase.h"
#include "engine/ConversionPrefetch.h"
#include "engine/Failure.h"
#include "engine/FolderWalk.h"
#include "engine/Interruption.h"
#include "engine/NameCase.h"
#include "engine/SaveBatch.h"
#include "engine/SaveRun.h"
#include "engine/SavePlan.h"
#include "engine/TextCodec.h"
#include "cli/UnifiedDiff.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopedValueRollback>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// A save writes at most this many files before it flushes and replaces: each
// holds an open file until then. No converted text is held: each file is read,
// converted and written on one thread before it takes the next.
constexpr qsizetype kBatchFiles = 4096;

const QString kProgram = QStringLiteral("quillmark-cli");

// A diff is made ahead, on the threads that read, for files up to this size.
constexpr qsizetype kPreparedDiffBytes = 4 * 1024 * 1024;

struct UsageError
{
    QString text;
};

// Which files a folder gives: those whose names end in one of --ext's
// extensions (any case), or match one of its file-name patterns.
class NameFilter
{
public:
    NameFilter() = default;
    explicit NameFilter(const QStringList &values)
    {
        for (const QString &value : values) {
            for (QString item : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                m_shown.append(item);
                if (item == QLatin1String("*")) {
                    m_everything = true;
                } else if (item.contains(QLatin1Char('*')) || item.contains(QLatin1Char('?')) || item.contains(QLatin1Char('['))) {
                    const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(item),
                                                     QRegularExpression::CaseInsensitiveOption);
                    if (!pattern.isValid())
                        throw UsageError{QStringLiteral("--ext %1: not a valid file-name pattern").arg(item)};
                    m_patterns.append(pattern);
                } else {
                    if (item.startsWith(QLatin1Char('.')))
                        item.remove(0, 1);
                    if (item.isEmpty() || item.contains(QLatin1Char('/')))
                        throw UsageError{QStringLiteral("--ext %1: not an extension").arg(value)};
                    m_suffixes.append(QLatin1Char('.') + item);
                    if (item.compare(QLatin1String("htm"), Qt::CaseInsensitive) == 0)
                        m_suffixes.append(QStringLiteral(".html"));
                }
            }
        }
        if (m_shown.isEmpty())
            throw UsageError{QStringLiteral("--ext needs an extension, such as htm, or * for all files")};
    }

    bool matches(const QString &name) const
    {
        if (m_everything)
            return true;
        for (const QString &suffix : m_suffixes) {
            if (name.endsWith(suffix, Qt::CaseInsensitive))
                return true;
        }
        for (const QRegularExpression &pattern : m_patterns) {
            if (pattern.match(name).hasMatch())
                return true;
        }
        return false;
    }

    QString shown() const { return m_shown.join(QLatin1Char(',')); }

private:
    bool m_everything = false;
    QStringList m_suffixes;
    QList<QRegularExpression> m_patterns;
    QStringList m_shown;
};

struct Options
{
    ConversionOptions conversion;
    NameFilter names; // the files taken from folders
    bool follow = false;
    QString output;
    bool keepSubfolders = false;
    bool inPlace = false;
    bool check = false;
    bool dryRun = false;
    bool diff = false;
    bool quiet = false;
    int jobs = 0;
    QStringList filesFrom;
    bool nullSeparated = false;
    QStringList paths;
};

// Where results, lists and messages go.
class Console
{
public:
    Console(std::FILE *output, std::FILE *messages) : m_output(output), m_messages(messages) {}

    void bytes(QByteArrayView data) const
    {
        beforeOutput();
        std::fwrite(data.data(), 1, size_t(data.size()), m_output);
    }

    void line(const QString &text) const
    {
        beforeOutput();
        const QByteArray bytes = text.toLocal8Bit();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_output);
        std::fputc('\n', m_output);
    }
    // An entry of a list of files (--check, --dry-run): one a line, or with
    // --null each ending in a NUL, so that any name can be told apart.
    void listed(const QString &entry) const
    {
        beforeOutput();
        const QByteArray bytes = QFile::encodeName(entry);
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_output);
        std::fputc(m_listEnd, m_output);
    }
    void setListEnd(char end) { m_listEnd = end; }
    // Output that does not end in a line break of its own is finished by the
    // next: nothing else is written to the terminal in between.
    void beforeOutput() const
    {
        if (m_shown && m_outputOnTerminal)
            clearProgress();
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
        // A new file is written without a name, and named by its target.
        case Action::WriteTemporary:
            text = failure.path() == failure.related()
                       ? QStringLiteral("cannot write: ") + reason
                       : QStringLiteral("cannot write this temporary file for %1: %2").arg(related, reason);
            break;
        case Action::FlushTemporary:
            text = failure.path() == failure.related()
                       ? QStringLiteral("cannot flush to disk: ") + reason
                       : QStringLiteral("cannot flush this temporary file for %1 to disk: %2").arg(related, reason);
            break;
        case Action::Replace:
            text = QStringLiteral("cannot replace: ") + reason;
            break;
        case Action::List:
            text = QStringLiteral("cannot list: ") + reason;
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
        m_outputOnTerminal = ::isatty(::fileno(m_output));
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
            std::fflush(m_messages);
            m_shown = false;
        }
    }

    static QString number(qint64 n) { return QLocale(QLocale::English).toString(n); }

private:
    std::FILE *m_output;
    std::FILE *m_messages;
    bool m_progress = false;
    bool m_outputOnTerminal = false;
    char m_listEnd = '\n';
    mutable bool m_shown = false;
    QElapsedTimer m_clock;
    QElapsedTimer m_sinceShown;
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
                                 QStringLiteral("The extensions of the files taken from folders, any case, as a comma "
                                                "list or by repeating the option (default htm, which means .htm and "
                                                ".html); * takes every file, and a value with *, ? or [ is a "
                                                "file-name pattern, such as 'index.*'."),
                                 QStringLiteral("EXT"), QStringLiteral("htm"));
    const QCommandLineOption follow(QStringLiteral("follow"),
                                    QStringLiteral("Follow symbolic links to folders met while walking a folder (a "
                                                   "folder named as a PATH is always followed)."));
    const QCommandLineOption output(QStringLiteral("output"), QStringLiteral("Save the converted files into DIR."),
                                    QStringLiteral("DIR"));
    const QCommandLineOption keep(QStringLiteral("keep-subfolders"),
                                  QStringLiteral("With --output: save each file of a folder at its path below that folder."));
    const QCommandLineOption inPlace(QStringLiteral("in-place"), QStringLiteral("Replace each file by its converted text."));
    const QCommandLineOption check(QStringLiteral("check"),
                                   QStringLiteral("Write nothing; list the files that would change and exit 1 if any."));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"),
                                    QStringLiteral("Write nothing; list what would be written where (alone: the files "
                                                   "that would change)."));
    const QCommandLineOption diff(QStringLiteral("diff"),
                                  QStringLiteral("Write nothing; show what would change as a unified diff (in UTF-8)."));
    const QCommandLineOption jobs(QStringLiteral("jobs"),
                                  QStringLiteral("Read and convert on N threads (default: one per core)."),
                                  QStringLiteral("N"));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("No progress display and no summary."));
    const QCommandLineOption filesFrom(QStringLiteral("files-from"),
                                       QStringLiteral("Read the paths from FILE, one per line (- for standard input); may be given more than once."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption nullSeparated(QStringLiteral("null"),
                                           QStringLiteral("The paths of --files-from lists, and those that --check and --dry-run list, end in "
                                                          "NUL characters, as find -print0 writes them."));
    parser.addOptions({help, version, upper, lower, namesOnly, ext, follow, output, keep, inPlace, check, dryRun, diff, jobs,
                       quiet, filesFrom, nullSeparated});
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
    options.conversion.mode = parser.isSet(lower) ? CaseMode::Lower : CaseMode::Upper;
    options.conversion.namesOnly = parser.isSet(namesOnly);
    options.names = NameFilter(parser.values(ext));
    options.follow = parser.isSet(follow);
    options.output = parser.value(output);
    // "out/" names the folder "out" does, and the files saved into it are
    // told as "out/a.html", not "out//a.html".
    const auto endsInSeparator = [](const QString &path) {
        return path.size() > 1 && (path.back() == u'/' || path.back() == QDir::separator())
               && path.at(path.size() - 2) != u':'; // C:\ is not C:
    };
    while (endsInSeparator(options.output))
        options.output.chop(1);
    options.keepSubfolders = parser.isSet(keep);
    options.inPlace = parser.isSet(inPlace);
    options.check = parser.isSet(check);
    options.dryRun = parser.isSet(dryRun);
    options.diff = parser.isSet(diff);
    options.quiet = parser.isSet(quiet);
    if (parser.isSet(jobs)) {
        bool ok = false;
        options.jobs = parser.value(jobs).toInt(&ok);
        if (!ok || options.jobs < 1)
            throw UsageError{QStringLiteral("--jobs needs a whole number from 1 up, not \"%1\"").arg(parser.value(jobs))};
    }
    options.filesFrom = parser.values(filesFrom);
    options.nullSeparated = parser.isSet(nullSeparated);
    options.paths = parser.positionalArguments();

    const bool filter = options.paths.contains(QStringLiteral("-"));
    if (parser.isSet(output) && options.output.isEmpty())
        throw UsageError{QStringLiteral("--output needs a folder")};
    if (parser.values(output).size() > 1)
        throw UsageError{QStringLiteral("--output can be given once only")};
    if (!options.output.isEmpty() && options.inPlace)
        throw UsageError{QStringLiteral("--output and --in-place cannot be used together")};
    if (options.keepSubfolders && options.output.isEmpty())
        throw UsageError{QStringLiteral("--keep-subfolders needs --output")};
    if (options.nullSeparated && options.filesFrom.isEmpty() && !options.check && !options.dryRun)
        throw UsageError{QStringLiteral("--null needs --files-from, or a list of files to write (--check or --dry-run)")};
    if (options.paths.isEmpty() && options.filesFrom.isEmpty())
        throw UsageError{QStringLiteral("no PATH given")};
    if (filter && (options.paths.size() > 1 || !options.filesFrom.isEmpty()))
        throw UsageError{QStringLiteral("- (standard input) cannot be given with other paths")};
    if (filter && (!options.output.isEmpty() || options.inPlace))
        throw UsageError{QStringLiteral("- (standard input) writes to standard output: --output and --in-place do not apply")};
    if (options.diff && (!options.output.isEmpty() || options.inPlace))
        throw UsageError{QStringLiteral("--diff writes nothing: --output and --in-place do not apply")};
    if (!filter && options.output.isEmpty() && !options.inPlace && !options.check && !options.dryRun && !options.diff)
        throw UsageError{QStringLiteral("say where to write: --output DIR or --in-place (or write nothing with --check, "
                                        "--dry-run or --diff)")};
    if (!options.output.isEmpty() && !QFileInfo(options.output).isDir()) {
        if (QFileInfo::exists(options.output))
            throw UsageError{QStringLiteral("%1: not a folder, so it cannot be the output folder").arg(options.output)};
        throw UsageError{QStringLiteral("%1: the output folder does not exist").arg(options.output)};
    }
    return options;
}

// Whether a standard stream was closed when the program started: main puts
// /dev/null, opened the other way round, in its place.
bool closedStream(std::FILE *stream, int usableMode)
{
#ifdef Q_OS_UNIX
    const int flags = ::fcntl(::fileno(stream), F_GETFL);
    return flags == -1 || ((flags & O_ACCMODE) != usableMode && (flags & O_ACCMODE) != O_RDWR);
#else
    Q_UNUSED(stream);
    Q_UNUSED(usableMode);
    return false;
#endif
}

// The name a diff shows for a file.
QByteArray diffLabel(const QString &path)
{
    QByteArray label = QFile::encodeName(QDir::fromNativeSeparators(path));
    while (label.startsWith('/'))
        label.remove(0, 1);
    return label;
}

// The byte-order mark a diff leaves out of text read in format: the first
// unit of 16-bit text that starts with one.
qsizetype byteOrderMarkLeftOut(QStringView text, const TextFormat &format)
{
    const bool sixteenBit = format.encoding == TextEncoding::Utf16LE || format.encoding == TextEncoding::Utf16BE;
    return sixteenBit && text.startsWith(QChar(0xFEFF)) ? 1 : 0;
}

// How a file's text changes, as a unified diff in UTF-8 (16-bit text without
// its byte-order mark).
void diffText(const QString &path, QStringView before, const TextRange &after, const TextFormat &format,
              const std::function<void(QByteArrayView)> &write, QByteArray *into = nullptr)
{
    const qsizetype mark = byteOrderMarkLeftOut(before, format);
    writeUnifiedDiff(
        before.sliced(mark), [&](qsizetype start, qsizetype end) { return after(start + mark, end + mark); },
        diffLabel(path), [](QStringView text) { return text.toUtf8(); }, write, into);
}

void diffText(const QString &path, const QString &before, const QString &after, const TextFormat &format,
              const std::function<void(QByteArrayView)> &write, QByteArray *into = nullptr)
{
    const qsizetype size = qMin(before.size(), after.size()); // the same, as a conversion leaves them
    if (into) {
        // Made whole: from both texts in UTF-8, where their lines still pair
        // by offset.
        const qsizetype mark = byteOrderMarkLeftOut(before, format);
        const QByteArray shownBefore = QStringView(before).first(size).sliced(mark).toUtf8();
        const QByteArray shownAfter = QStringView(after).first(size).sliced(mark).toUtf8();
        if (sameLineBreaks(shownBefore, shownAfter)) {
            writeUnifiedDiff(shownBefore, QByteArrayView(shownAfter), diffLabel(path), {}, write, into);
            return;
        }
    }
    diffText(path, QStringView(before).first(size),
             [&](qsizetype start, qsizetype end) { return QStringView(after).sliced(start, end - start); }, format, write, into);
}

// How the lines of a diff of bytes in format reach the terminal: UTF-8 as
// they are (none), windows-1252 through its table.
std::function<QByteArray(QByteArrayView)> linesShownAsUtf8(const TextFormat &format)
{
    if (format.encoding == TextEncoding::Utf8)
        return {};
    return [](QByteArrayView bytes) { return windows1252ToUtf8(bytes); };
}

// How a file read and converted with its content as read kept changes, as a
// unified diff in UTF-8. Converted as bytes, its lines pair by byte offset and
// only the lines shown are transcoded (windows-1252) or copied (UTF-8);
// otherwise both contents are decoded and compared as text.
void diffConverted(const QString &path, const ChangeCase::ConvertedFile &file, const ConversionOptions &options,
                   const std::function<void(QByteArrayView)> &write, QByteArray *into = nullptr)
{
    if (file.sameLayout) {
        const QByteArrayView after(file.bytes);
        const QByteArrayView before = QByteArrayView(file.original).first(qMin(file.original.size(), after.size()));
        writeUnifiedDiff(
            before, after.first(before.size()), diffLabel(path),
            linesShownAsUtf8(file.format), write, into);
        return;
    }
    DecodedText decoded = decodeFileBytes(file.original);
    const QString before = decoded.text;
    ChangeCase::ConvertTextAndTellChange(decoded.text, decoded.format, options);
    diffText(path, before, decoded.text, decoded.format, write, into);
}

// The whole-tag conversion of a text, made a stretch at a time as it is asked
// for, so that a large file's diff does not hold its text twice.
class ConvertedOnDemand
{
public:
    ConvertedOnDemand(QStringView text, CaseMode mode, Repertoire repertoire) : m_text(text), m_mode(mode), m_repertoire(repertoire) {}

    QStringView operator()(qsizetype start, qsizetype end)
    {
        const bool inside = insideAt(start);
        m_stretch.resize(end - start);
        std::memcpy(m_stretch.data(), m_text.data() + start, size_t(end - start) * sizeof(QChar));
        changeTagCaseInPlace(reinterpret_cast<char16_t *>(m_stretch.data()), m_stretch.size(), m_mode, m_repertoire, inside);
        return m_stretch;
    }

private:
    static constexpr qsizetype kCheckpointEvery = 1 << 20;

    // Whether the character at pos is inside a tag: carried on from the last
    // position asked for, or from the last checkpoint before pos.
    bool insideAt(qsizetype pos)
    {
        if (pos < m_at) {
            const auto checkpoint = std::prev(std::upper_bound(m_checkpoints.cbegin(), m_checkpoints.cend(), pos,
                                                               [](qsizetype p, const auto &c) { return p < c.first; }));
            m_at = checkpoint->first;
            m_inside = checkpoint->second;
        }
        while (m_at < pos) {
            const qsizetype step = qMin(pos - m_at, kCheckpointEvery - m_at % kCheckpointEvery);
            m_inside = tagStateAfter(m_text.utf16() + m_at, step, m_inside);
            m_at += step;
            if (m_at % kCheckpointEvery == 0 && m_at > m_checkpoints.back().first)
                m_checkpoints.push_back({m_at, m_inside});
        }
        return m_inside;
    }

    QStringView m_text;
    CaseMode m_mode;
    Repertoire m_repertoire;
    QString m_stretch;
    qsizetype m_at = 0;
    bool m_inside = false;
    std::vector<std::pair<qsizetype, bool>> m_checkpoints{{0, false}};
};

// Whether the conversion after makes of text differs from it anywhere.
bool changesAnything(QStringView text, ConvertedOnDemand &after)
{
    constexpr qsizetype kStretch = 1 << 16;
    for (qsizetype at = 0; at < text.size(); at += kStretch) {
        const qsizetype end = qMin(text.size(), at + kStretch);
        if (after(at, end) != text.sliced(at, end - at))
            return true;
    }
    return false;
}

// The names-only conversion of a file's text (16-bit units) or of its bytes,
// made whole in place once, and given back a stretch at a time from the
// characters it changed: it changes only the case of ASCII letters, that is
// their bit 0x20, so one bit a character tells the conversion, and the
// content is put back as it was read. A large file's diff so holds its
// content once.
template <typename Char>
class NamesChangedOnDemand
{
public:
    // convert converts data in place and returns whether it could; when it
    // could not, data is as it was and the diff is to be made otherwise.
    template <typename Convert>
    NamesChangedOnDemand(Char *data, qsizetype size, Convert &&convert) : m_changed(size_t(size + 63) / 64, 0), m_data(data)
    {
        for (qsizetype i = 0; i < size; ++i)
            m_changed[size_t(i) / 64] |= quint64(data[i] >> 5 & 1) << (i % 64);
        m_converted = convert();
        if (!m_converted)
            return;
        for (qsizetype i = 0; i < size; ++i)
            m_changed[size_t(i) / 64] ^= quint64(data[i] >> 5 & 1) << (i % 64);
        flip(data, 0, size);
    }

    bool converted() const { return m_converted; }
    bool changedAny() const
    {
        return std::any_of(m_changed.cbegin(), m_changed.cend(), [](quint64 bits) { return bits != 0; });
    }

    const Char *operator()(qsizetype start, qsizetype end)
    {
        m_stretch.resize(size_t(end - start));
        Char *out = m_stretch.data();
        std::memcpy(out, m_data + start, size_t(end - start) * sizeof(Char));
        flip(out, start, end);
        return out;
    }

private:
    // Flips the case of the characters of [start, end) the conversion changed;
    // data holds them from start.
    void flip(Char *data, qsizetype start, qsizetype end) const
    {
        for (qsizetype i = start; i < end;) {
            const qsizetype wordEnd = qMin(end, (i / 64 + 1) * 64);
            quint64 bits = m_changed[size_t(i) / 64] >> (i % 64);
            if (wordEnd - i < 64)
                bits &= (quint64(1) << (wordEnd - i)) - 1;
            for (; bits != 0; bits &= bits - 1)
                data[i - start + qCountTrailingZeroBits(bits)] ^= 0x20;
            i = wordEnd;
        }
    }

    std::vector<quint64> m_changed; // a bit for each character the conversion changed
    const Char *m_data;
    std::vector<Char> m_stretch;
    bool m_converted = false;
};

// The names-only diff of a text, converted in place and put back, where it
// changes; returns whether it does.
bool diffNamesOfText(const QString &path, QString &text, const TextFormat &format, CaseMode mode,
                     const std::function<void(QByteArrayView)> &write)
{
    char16_t *data = reinterpret_cast<char16_t *>(text.data());
    NamesChangedOnDemand<char16_t> after(data, text.size(), [&] {
        changeNameCaseInPlace(data, text.size(), mode);
        return true;
    });
    if (!after.changedAny())
        return false;
    diffText(path, text, [&](qsizetype start, qsizetype end) { return QStringView(after(start, end), end - start); },
             format, write);
    return true;
}

// The names-only diff of a file's content as read, converted as bytes where
// it can be: its lines then pair by byte offset, and the bytes are all it
// holds besides a bit a byte and the tree builder's stack. Shown where it
// changes (*changed). Returns false, the bytes as they were, where they must
// be decoded and converted as text.
bool diffNamesOfBytes(const QString &path, QByteArray &bytes, const ConversionOptions &options,
                      const std::function<void(QByteArrayView)> &write, bool *changed)
{
    uchar *data = reinterpret_cast<uchar *>(bytes.data());
    TextFormat format;
    NamesChangedOnDemand<uchar> after(data, bytes.size(), [&] {
        return convertFileBytes(bytes, options, &format) != ByteConversion::NeedsText;
    });
    if (!after.converted())
        return false;
    *changed = after.changedAny();
    if (!*changed)
        return true;
    writeUnifiedDiff(
        QByteArrayView(bytes),
        [&](qsizetype start, qsizetype end) {
            return QByteArrayView(reinterpret_cast<const char *>(after(start, end)), end - start);
        },
        diffLabel(path),
        linesShownAsUtf8(format), write);
    return true;
}

// Standard input to standard output, as a filter.
// Standard output failed as the text went out: said here, not again at the end.
int outputLost(std::FILE *output, Console &console)
{
    console.message(QStringLiteral("write error on standard output: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    std::clearerr(output);
    return 2;
}

// All that read gives, a piece at a time, into one block that grows in place
// (sizeHint: the size when known, -1 when nothing is to be read); none when
// read failed.
std::optional<QByteArray> readWhole(qint64 sizeHint, const std::function<qint64(char *, qint64)> &read)
{
    QByteArray bytes;
    if (sizeHint < 0)
        return bytes;
    qint64 size = 0;
    bytes.resize(qMax<qint64>(64 * 1024, sizeHint + 1));
    for (;;) {
        if (size == bytes.size())
            bytes.resize(2 * size); // grows in place where the block is mapped
        const qint64 got = read(bytes.data() + size, bytes.size() - size);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        size += got;
    }
    bytes.resize(size);
    bytes.squeeze();
    return bytes;
}

int filter(const Options &options, std::FILE *input, std::FILE *output, Console &console)
{
    if (closedStream(input, O_RDONLY)) {
        console.message(QStringLiteral("-: standard input is closed"));
        return 2;
    }
    QFile in;
    if (!in.open(input, QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        console.failure(QStringLiteral("-"), in.errorString());
        return 1;
    }
    // Read once, a piece at a time; reading stops one byte past the largest file.
    qint64 read = 0;
    const auto readPiece = [&](char *buffer, qint64 size) -> qint64 {
        if (read > ChangeCase::kMaxFileBytes)
            return -1;
        const qint64 got = in.read(buffer, qMin(size, ChangeCase::kMaxFileBytes + 1 - read));
        read += qMax<qint64>(got, 0);
        return got;
    };
    if (!in.isSequential() && in.size() > ChangeCase::kMaxFileBytes)
        read = in.size(); // a file given as standard input is known too large at once
    const auto tooLarge = [&] {
        console.failure(QStringLiteral("-"), QStringLiteral("the text is too large (more than %1 bytes; the largest file "
                                                           "Quillmark converts is %1 bytes)")
                                                 .arg(ChangeCase::kMaxFileBytes));
        return 1;
    };
    const auto told = [&](bool changed) {
        if (changed && !options.diff)
            console.listed(QStringLiteral("-"));
        return changed && options.check ? 1 : 0;
    };
    std::optional<DecodedText> decodedText;
    const auto write = [&](QByteArrayView data) { console.bytes(data); };
    if (!options.diff || options.conversion.namesOnly) {
        // The bytes are converted as a file's are, as bytes where they can
        // be, so that the text is held once; a names-only diff then holds
        // them and a bit a byte.
        std::optional<QByteArray> bytes = readWhole(read > 0 ? -1 : (in.isSequential() ? 0 : in.size()), readPiece);
        if (read > ChangeCase::kMaxFileBytes)
            return tooLarge();
        if (!bytes) {
            console.failure(QStringLiteral("-"), in.errorString());
            return 1;
        }
        bool changed = false;
        if (options.diff && diffNamesOfBytes(QStringLiteral("-"), *bytes, options.conversion, write, &changed))
            return told(changed);
        TextFormat format;
        const ByteConversion conversion =
            options.diff ? ByteConversion::NeedsText : convertFileBytes(*bytes, options.conversion, &format);
        if (conversion != ByteConversion::NeedsText) {
            changed = conversion == ByteConversion::Converted;
            if (options.check || options.dryRun)
                return told(changed);
            if (std::fwrite(bytes->constData(), 1, size_t(bytes->size()), output) != size_t(bytes->size())
                || std::fflush(output) != 0)
                return outputLost(output, console);
            return 0;
        }
        decodedText = decodeFileBytes(*bytes);
    } else {
        decodedText = decodeFileStream(in.isSequential() ? 0 : in.size(), readPiece);
        if (!decodedText && read <= ChangeCase::kMaxFileBytes) {
            console.failure(QStringLiteral("-"), in.errorString());
            return 1;
        }
        if (read > ChangeCase::kMaxFileBytes)
            return tooLarge();
    }
    DecodedText &decoded = *decodedText;
    if (options.diff) {
        // The text is held once: the conversion is made a stretch at a time
        // as the diff goes.
        if (options.conversion.namesOnly)
            return told(diffNamesOfText(QStringLiteral("-"), decoded.text, decoded.format, options.conversion.mode, write));
        ConvertedOnDemand after(decoded.text, options.conversion.mode, ChangeCase::RepertoireOf(decoded.format));
        const bool changed = changesAnything(decoded.text, after);
        if (changed)
            diffText(QStringLiteral("-"), decoded.text, std::ref(after), decoded.format, write);
        return told(changed);
    }
    const bool changed = ChangeCase::ConvertTextAndTellChange(decoded.text, decoded.format, options.conversion);
    if (options.check || options.dryRun)
        return told(changed);
    // Written a piece at a time, so that the text is not held a second time encoded.
    struct WriteError {};
    try {
        encodeFileTextInPieces(
            decoded.text, decoded.format,
            [&](QByteArrayView piece) {
                if (std::fwrite(piece.data(), 1, size_t(piece.size()), output) != size_t(piece.size()))
                    throw WriteError{};
            },
            4 * 1024 * 1024);
    } catch (const Failure &failure) {
        console.failure(QStringLiteral("-"), failure);
        return 1;
    } catch (const WriteError &) {
        return outputLost(output, console);
    }
    if (std::fflush(output) != 0)
        return outputLost(output, console);
    return 0;
}

// A message about an argument itself (a list of paths that cannot be read, a
// folder that cannot be listed whole or gives no file), held until the files
// that come before it in the order of the arguments are told, so that the
// messages come in that order. at: the first file it comes before, as an
// index into the paths, then the files found, then the rows.
struct HeldMessage
{
    qsizetype at = 0;
    std::function<void()> tell;
};
using HeldMessages = QList<HeldMessage>;

// The paths a --files-from list names; a failure is held at at.
QStringList listedPaths(const QString &from, bool nullSeparated, std::FILE *input, Console &console, int *failed,
                        HeldMessages *held, qsizetype at)
{
    QFile list;
    const bool opened = from == QLatin1String("-") ? list.open(input, QIODevice::ReadOnly)
                                                   : (list.setFileName(from), list.open(QIODevice::ReadOnly));
    if (!opened) {
        held->append({at, [&console, from, reason = list.errorString()] { console.failure(from, reason); }});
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
// folder tree that --ext takes, each file on disk once. A folder tree is
// walked as find walks it: links to folders below it only with --follow, and
// every name; the output folder is left out.
// The rows of found, each file on disk taken once: a file reached again
// (through a link, or by a path given twice) is left out, unless it is
// another name of the file in its own right (a hard link), which is taken
// too, since in place each name gets a file of its own. rowsBefore gets, for
// each row found and one past the last, the number of rows taken before it.
QList<SavePlan::Row> takenOnce(const QList<SavePlan::Row> &found, std::vector<qsizetype> *rowsBefore)
{
    QList<SavePlan::Row> rows;
    QMultiHash<SameFileKey, qsizetype> taken; // a file on disk -> the rows that take its names
    // Whether path reaches its file through no symbolic link at all.
    const auto direct = [](const QString &path) {
        const QFileInfo info(path);
        return info.canonicalFilePath() == QDir::cleanPath(info.absoluteFilePath());
    };
    for (SavePlan::Row row : found) {
        rowsBefore->push_back(rows.size());
        // A path that names nothing is kept, for its failure to be reported.
        // Its identity is looked up here once, and the save plan reuses it.
        row.key = FileIdentity::sameFileKey(row.path);
        row.keyKnown = true;
        if (row.key.isNull()) {
            rows.append(row);
            continue;
        }
        const QString canonical = taken.contains(row.key) ? QFileInfo(row.path).canonicalFilePath() : QString();
        bool again = false;
        for (auto known = taken.constFind(row.key); known != taken.cend() && known.key() == row.key; ++known) {
            SavePlan::Row &first = rows[*known];
            if (QFileInfo(first.path).canonicalFilePath() != canonical)
                continue;
            // The file itself, rather than a link to it: converting the link in
            // place would replace the link and leave the file as it was.
            if (!direct(first.path) && direct(row.path))
                first = row;
            again = true;
            break;
        }
        if (again)
            continue;
        taken.insert(row.key, rows.size());
        rows.append(row);
    }
    rowsBefore->push_back(rows.size());
    return rows;
}

// held: the messages held for the paths, by path on the way in and by row on
// the way out, with those of the folders added.
// tidy: the folders whose listing had no temporary file of a save among its names.
QList<SavePlan::Row> collectFiles(const Options &options, const QStringList &paths, Console &console, int *failed,
                                  HeldMessages *held, QStringList *tidy)
{
    QList<SavePlan::Row> found;
    HeldMessages byFile; // by the files found
    qsizetype nextHeld = 0;
    const auto passHeld = [&](qsizetype beforePath) {
        for (; nextHeld < held->size() && held->at(nextHeld).at <= beforePath; ++nextHeld)
            byFile.append({found.size(), held->at(nextHeld).tell});
    };
    // One folder walked without following links, with no link among its
    // files, reaches each file once: only then is no file looked up here.
    bool mayMeetTwice = paths.size() > 1 || options.follow;
    engine::WalkRules rules;
    rules.followFolderLinks = options.follow;
    rules.enterQuestionMarkNames = true;
    if (!options.output.isEmpty())
        rules.leaveOut = {options.output};
    bool outputLeftOut = false;
    // A folder reached by more than one walk is told once.
    QSet<SameFileKey> failedFolders;
    QSet<QString> failedUnknown;
    const auto firstFailure = [&](const QString &folder) {
        const SameFileKey key = FileIdentity::sameFileKey(folder);
        if (key.isNull()) {
            const QString cleaned = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
            const bool first = !failedUnknown.contains(cleaned);
            failedUnknown.insert(cleaned);
            return first;
        }
        const bool first = !failedFolders.contains(key);
        failedFolders.insert(key);
        return first;
    };
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString &path = paths.at(i);
        passHeld(i);
        const qsizetype first = found.size(); // the folder's messages come before its files'
        if (!QFileInfo(path).isDir()) {
            found.append(SavePlan::Row{QDir::toNativeSeparators(path), QString()});
            continue;
        }
        const QString folder = QDir::toNativeSeparators(path);
        engine::TreeWalk walk;
        walk.pattern = QStringLiteral("*");
        walk.accepts = [&](const QString &name) { return options.names.matches(name); };
        walk.rules = rules;
        walk.listed = [tidy](const QString &listed, const QStringList &names) {
            if (std::none_of(names.begin(), names.end(), [](const QString &name) { return SaveBatch::isTemporaryName(name); }))
                tidy->append(listed);
        };
        bool unlisted = false; // a part of the folder could not be looked at
        const engine::TreeWalkResult result = engine::WalkFiles(
            folder, walk, [&](const QString &file) { found.append(SavePlan::Row{file, folder}); },
            [&](const Failure &failure) {
                unlisted = true;
                if (!firstFailure(failure.path()))
                    return;
                byFile.append({first, [&console, failure] { console.failure(failure.path(), failure); }});
                ++*failed;
            });
        mayMeetTwice |= result.linkedFiles;
        if (!result.leftOut.isEmpty() && !outputLeftOut) {
            console.message(QStringLiteral("%1: the output folder is inside the folders to convert; it is left out")
                                .arg(QDir::toNativeSeparators(options.output)));
            outputLeftOut = true;
        }
        // Whether a file matches in what could not be listed is not known.
        if (result.files == 0 && !unlisted) {
            const QString text = QStringLiteral("%1: no file in this folder matches --ext %2").arg(folder, options.names.shown());
            byFile.append({first, [&console, text] { console.message(text); }});
        }
    }
    passHeld(paths.size());
    *held = std::move(byFile);
    if (!mayMeetTwice)
        return found;
    std::vector<qsizetype> rowsBefore;
    QList<SavePlan::Row> rows = takenOnce(found, &rowsBefore);
    for (HeldMessage &message : *held)
        message.at = rowsBefore.at(size_t(message.at));
    return rows;
}

// Converts the files and writes them, a batch at a time, in list order.
class Conversion
{
public:
    Conversion(const Options &options, Console &console) : m_options(options), m_console(console) {}

    // held: the messages about the arguments, told in their place among the rows'.
    // tidy: folders the walk found with no temporary file of a save in them.
    int run(const QList<SavePlan::Row> &rows, int failedBefore, HeldMessages held, const QStringList &tidy)
    {
        m_failed = failedBefore;
        m_held = std::move(held);
        std::optional<SavePlan> plan;
        if (!m_options.output.isEmpty()) {
            plan = SavePlan::make(rows, m_options.output, m_options.keepSubfolders);
        }
        m_rows = &rows;
        m_saved.assign(size_t(rows.size()), false);
        m_unread.assign(size_t(rows.size()), false);
        m_changedRows.assign(size_t(rows.size()), 0);
        m_save.emplace(
            [] { return SaveRun::Limits{qMin(kBatchFiles, SaveBatch::maxFilesPerBatch()), std::numeric_limits<qint64>::max()}; },
            [this](const SaveRun::Outcome &outcome) { told(outcome); });
        m_save->setThreads(m_options.jobs);
        if (m_options.inPlace) // the only save into the folders walked
            m_save->takeAsTidy(tidy);
        const bool writes = !m_options.check && !m_options.dryRun && !m_options.diff
                            && (m_options.inPlace || !m_options.output.isEmpty());
        m_console.enableProgress(!m_options.quiet);
        if (writes) {
            m_savedInOneGo = true;
            // Each file read, converted and written in one go, on all cores.
            for (qsizetype row = 0; row < rows.size() && !Interruption::requested(); ++row)
                m_save->write(row, savedRow(rows.at(row), row, plan ? &plan->targets.at(row) : nullptr));
            m_save->finish();
            if (plan) {
                const QScopedValueRollback again(m_savingAgain, true);
                for (qsizetype r : rowsInPlaceOfUnread(rows, *plan))
                    m_save->write(r, savedRow(rows.at(r), r, &plan->targets.at(r)));
                m_save->finish();
            }
            return ended(rows, plan);
        }
        QStringList paths;
        for (const SavePlan::Row &row : rows)
            paths.append(row.path);
        // Files checked, diffed or tried (--dry-run) are read and converted as
        // bytes where they can be; the diffs of files up to a few megabytes are made where they
        // are read, on all cores, and larger ones go out a block at a time.
        ConversionPrefetch::Reader read;
        if (m_options.check || m_options.diff || m_options.dryRun)
            read = [this](const QString &path) { return readToShow(path); };
        ConversionPrefetch prefetch(paths, m_options.conversion, m_options.jobs, -1, {}, read);
        m_console.enableProgress(!m_options.quiet);
        qsizetype taken = 0;
        for (; taken < rows.size() && !Interruption::requested(); ++taken) {
            convertOne(rows.at(taken), taken, prefetch, plan ? &plan->targets.at(taken) : nullptr);
            m_console.progress(taken + 1, rows.size());
        }
        m_checked = taken;
        if (plan && m_options.dryRun) {
            for (qsizetype r : rowsInPlaceOfUnread(rows, *plan)) {
                m_console.listed(rows.at(r).path + QStringLiteral(" -> ") + plan->targets.at(r).path);
                m_saved[size_t(r)] = true;
            }
        }
        m_save->finish();
        return ended(rows, plan);
    }

private:
    // The summary, and the exit status.
    int ended(const QList<SavePlan::Row> &rows, const std::optional<SavePlan> &plan)
    {
        m_console.clearProgress();
        tellHeldBefore(rows.size());
        if (const int signal = Interruption::requested()) {
            // Files already replaced stay replaced; no temporary file is left.
            // A run that writes no file counts the files it checked, listed or diffed.
            const QString stopped = QStringLiteral("stopped by %1: ").arg(QString::fromLatin1(Interruption::signalName(signal)));
            if (m_savedInOneGo)
                m_console.message(stopped + QStringLiteral("%1 of %2 files written, the others left as they were")
                                                .arg(Console::number(m_written), Console::number(rows.size())));
            else
                m_console.message(stopped + QStringLiteral("%1 of %2 files checked; nothing was written")
                                                .arg(Console::number(m_checked), Console::number(rows.size())));
            return 128 + signal;
        }
        if (plan)
            tellOverwritten(rows, *plan);
        if (!m_options.quiet) {
            // Each file is either converted or failed; the failures also count
            // folders and lists that could not be read.
            const bool writes = !m_options.check && !m_options.dryRun && !m_options.diff;
            const qint64 converted = qMax<qint64>(0, rows.size() - m_filesFailed);
            m_console.message(QStringLiteral("%1 %2 %3, %4 %5, %6 failed")
                                  .arg(Console::number(converted), converted == 1 ? QStringLiteral("file") : QStringLiteral("files"),
                                       writes ? QStringLiteral("converted") : QStringLiteral("checked"),
                                       Console::number(qMin(m_changed, converted)),
                                       writes ? QStringLiteral("changed") : QStringLiteral("would change"), Console::number(m_failed)));
        }
        if (m_failed > 0 || (m_options.check && m_changed > 0))
            return 1;
        return 0;
    }

    // How a row is saved: read, converted and written on one of the save's
    // threads, its text let go once written. A row whose target may not be
    // written is still read and converted, for its read failure and for the
    // count of files that change.
    SaveBatch::Item savedRow(const SavePlan::Row &row, qsizetype index, const SavePlan::Target *target)
    {
        SaveBatch::Item item;
        std::exception_ptr refused;
        bool keepVersion = m_options.inPlace;
        if (m_options.inPlace) {
            item.path = row.path;
        } else {
            refused = target->nameFailure ? target->nameFailure : target->failure;
            // Not written: a later file of the same name is saved in its place, and is reported.
            if (!refused && target->write)
                item.path = target->path;
            item.absent = target->absent;
            item.createFolders = m_options.keepSubfolders;
            keepVersion = target->expected.known;
        }
        item.tellVersion = false;
        const bool onlyChanged = m_options.inPlace;
        item.produce = [this, path = row.path, index, refused, keepVersion, onlyChanged] {
            SaveBatch::Made made;
            ChangeCase::ConvertedFile file = ChangeCase::ReadAndConvertListedFile(path, m_options.conversion, -1, &made.read);
            m_changedRows[size_t(index)] = file.changed;
            if (refused)
                std::rethrow_exception(refused);
            made.write = file.changed || !onlyChanged;
            // A file of 0 bytes stays empty.
            made.asBytes = !file.asText;
            made.bytes = std::move(file.bytes);
            made.text = std::move(file.text);
            made.format = file.format;
            if (keepVersion) { // the target is the file read
                made.expected = file.identity;
                made.target = file.entry;
            }
            return made;
        };
        return item;
    }

    // Tells the held messages that come before row.
    void tellHeldBefore(qsizetype row)
    {
        for (; m_nextHeld < m_held.size() && m_held.at(m_nextHeld).at <= row; ++m_nextHeld)
            m_held.at(m_nextHeld).tell();
    }

    void convertOne(const SavePlan::Row &row, qsizetype index, ConversionPrefetch &prefetch, const SavePlan::Target *target)
    {
        tellHeldBefore(index);
        FileText file;
        try {
            if (prefetch.take(int(index + 1), row.path, &file)) {
            } else if (m_options.check || m_options.diff || m_options.dryRun) {
                file = readToShow(row.path);
            } else {
                file = ChangeCase::ReadListedFile(row.path);
                file.changed = ChangeCase::ConvertTextAndTellChange(file.text, file.format, m_options.conversion);
            }
        } catch (const Failure &failure) {
            m_console.failure(row.path, failure);
            m_unread[size_t(index)] = true;
            ++m_failed;
            ++m_filesFailed;
            return;
        }
        if (file.changed) {
            ++m_changed;
            m_changedRows[size_t(index)] = true;
        }
        if (m_options.diff) {
            if (file.changed)
                showDiff(row.path, std::move(file));
            return;
        }
        const bool listOnly = m_options.output.isEmpty() && !m_options.inPlace;
        if (m_options.check || listOnly) {
            if (file.changed)
                m_console.listed(row.path);
            return;
        }
        if (m_options.inPlace) {
            if (!file.changed)
                return; // nothing to write
            if (m_options.dryRun) {
                m_console.listed(row.path + QStringLiteral(" -> ") + row.path);
                return;
            }
            m_save->write(index, {row.path, file.text, file.format, false, file.identity});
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
            ++m_filesFailed;
            return;
        }
        if (!target->write)
            return; // a later file of the same name is saved in its place, and was reported
        if (m_options.dryRun) {
            m_console.listed(row.path + QStringLiteral(" -> ") + target->path);
            m_saved[size_t(index)] = true; // as good as saved: the rows it leaves out are told
            return;
        }
        // A file of 0 bytes reads as "empty file" but stays empty.
        const QString text = file.zeroLength ? QString() : file.text;
        m_save->write(index, {target->path, text, file.format, m_options.keepSubfolders,
                              target->expected.known ? file.identity : FileIdentity()});
    }

    // A file read and converted for --check, --diff or --dry-run: whether it changes and,
    // for a diff up to a few megabytes, the diff (FileText::prepared). A file
    // read as text, too large to hold as bytes, comes with its converted text.
    FileText readToShow(const QString &path) const
    {
        // A larger file's diff is made as it goes out, from the file read again.
        ChangeCase::ConvertedFile converted =
            ChangeCase::ReadAndConvertListedFile(path, m_options.conversion, m_options.diff ? kPreparedDiffBytes : -1);
        FileText file;
        file.changed = converted.changed;
        file.format = converted.format;
        file.zeroLength = converted.zeroLength;
        file.identity = converted.identity;
        if (!m_options.diff || !file.changed)
            return file;
        if (converted.asText)
            file.text = std::move(converted.text);
        else if (converted.bytes.size() <= kPreparedDiffBytes)
            diffConverted(path, converted, m_options.conversion, {}, &file.prepared);
        return file;
    }

    // A write error is told at the end.
    void showDiff(const QString &path, FileText file)
    {
        const auto write = [this](QByteArrayView data) { m_console.bytes(data); };
        if (!file.prepared.isEmpty()) {
            m_console.bytes(file.prepared);
            return;
        }
        const FileIdentity converted = file.identity;
        const auto failed = [&](const Failure &failure) {
            m_console.failure(path, failure);
            ++m_failed;
            ++m_filesFailed;
        };
        if (file.text.isNull() && !m_options.conversion.namesOnly) {
            // Held as bytes, but too large for its diff to be made ahead: read
            // again as bytes, as read and converted (twice its size), and its
            // diff goes out a block at a time.
            try {
                const ChangeCase::ConvertedFile again =
                    ChangeCase::ReadAndConvertListedFile(path, m_options.conversion, std::numeric_limits<qint64>::max());
                if (!(again.identity == converted))
                    throw Failure(QStringLiteral("it changed while it was read"));
                diffConverted(path, again, m_options.conversion, write);
            } catch (const Failure &failure) {
                failed(failure);
            }
            return;
        }
        // A large file, held as its converted text, which goes; or a large
        // names-only one: its content as read comes back, and its conversion
        // is made a stretch at a time as the diff goes (names only: from the
        // changes the conversion made, on its bytes where it can be).
        file = FileText();
        // The file read again: the version the conversion saw, or a failure.
        const auto readAgain = [&](const std::function<FileText()> &read, FileText *into) {
            try {
                *into = read();
                if (!(into->identity == converted))
                    throw Failure(QStringLiteral("it changed while it was read"));
                return true;
            } catch (const Failure &failure) {
                failed(failure);
                return false;
            }
        };
        FileText read;
        if (m_options.conversion.namesOnly) {
            QByteArray bytes;
            if (!readAgain([&] { return ChangeCase::ReadListedFileBytes(path, &bytes); }, &read))
                return;
            bool changed = false;
            if (!bytes.isEmpty() && diffNamesOfBytes(path, bytes, m_options.conversion, write, &changed))
                return;
        }
        if (!readAgain([&] { return ChangeCase::ReadListedFileInPieces(path); }, &read))
            return;
        if (m_options.conversion.namesOnly) {
            diffNamesOfText(path, read.text, read.format, m_options.conversion.mode, write);
            return;
        }
        ConvertedOnDemand after(read.text, m_options.conversion.mode, ChangeCase::RepertoireOf(read.format));
        diffText(path, read.text, std::ref(after), read.format, write);
    }

    // The plan gives an output name to the last row aimed at it, before any
    // file is read. Where that row could not be read, it wrote nothing: the
    // last earlier row of that name that was read is saved in its place, as
    // the window's save, which plans after reading, saves it; the rows before
    // it are then left out for it. Returns the rows to save now, in order.
    QList<qsizetype> rowsInPlaceOfUnread(const QList<SavePlan::Row> &rows, SavePlan &plan) const
    {
        QHash<qsizetype, qsizetype> instead; // an unread row -> the row saved in its place
        for (qsizetype r = rows.size() - 1; r >= 0; --r) {
            const qsizetype writer = plan.targets.at(r).writtenBy;
            if (writer >= 0 && m_unread.at(size_t(writer)) && !m_unread.at(size_t(r)) && !instead.contains(writer))
                instead.insert(writer, r);
        }
        if (instead.isEmpty() || Interruption::requested())
            return {};
        for (qsizetype r = 0; r < rows.size(); ++r) {
            SavePlan::Target &target = plan.targets[r];
            const auto now = instead.constFind(target.writtenBy);
            if (now == instead.cend())
                continue;
            if (*now == r)
                target.write = true;
            // Rows after the one saved were not read either: their failure is told.
            target.writtenBy = r < *now ? *now : -1;
        }
        QList<qsizetype> saved = instead.values();
        std::sort(saved.begin(), saved.end());
        return saved;
    }

    // A row's save, told in row order.
    void told(const SaveRun::Outcome &outcome)
    {
        if (outcome.row < 0) { // a folder's new names
            if (outcome.failure)
                reportFailure(outcome.failure, QString());
            return;
        }
        tellHeldBefore(outcome.row);
        if (m_savedInOneGo && !m_savingAgain) {
            // The conversion was counted where the file was read.
            if (m_changedRows.at(size_t(outcome.row)))
                ++m_changed;
            m_console.progress(outcome.row + 1, m_rows->size());
        }
        if (outcome.written) {
            m_saved[size_t(outcome.row)] = true;
            ++m_written;
        }
        if (!outcome.failure)
            return;
        m_unread[size_t(outcome.row)] = isInputFailure(outcome.failure);
        reportFailure(outcome.failure, m_rows->at(outcome.row).path);
        ++m_filesFailed;
        if (m_changedRows.at(size_t(outcome.row)))
            --m_changed;
    }

    // Whether a row failed on its own file, before anything was written for it.
    static bool isInputFailure(const std::exception_ptr &failure)
    {
        try {
            std::rethrow_exception(failure);
        } catch (const Failure &known) {
            return known.action() == Failure::Action::Open || known.action() == Failure::Action::Read
                   || known.action() == Failure::Action::Encode;
        } catch (...) {
            return false;
        }
    }

    void reportFailure(const std::exception_ptr &failure, const QString &listed)
    {
        try {
            std::rethrow_exception(failure);
        } catch (const Failure &known) {
            m_console.failure(listed.isEmpty() ? known.path() : listed, known);
        } catch (const std::exception &other) {
            m_console.failure(listed, QString::fromLocal8Bit(other.what()));
        }
        ++m_failed;
    }

    // The rows left out for a later row of the same output name, once that
    // row is really saved.
    void tellOverwritten(const QList<SavePlan::Row> &rows, const SavePlan &plan)
    {
        const QStringList left = plan.overwrittenBySaved(rows, [this](qsizetype row) { return m_saved.at(size_t(row)); });
        if (left.isEmpty())
            return;
        const bool hint = !m_options.keepSubfolders && SavePlan::keepSubfoldersWouldSave(rows, plan, m_options.output);
        for (const QString &path : left) {
            m_console.failure(path, hint ? QStringLiteral("not saved: a later file in the list has the same output name "
                                                          "(--keep-subfolders saves each below its own folder)")
                                         : QStringLiteral("not saved: a later file in the list has the same output name"));
            ++m_failed;
            ++m_filesFailed;
        }
    }

    const Options &m_options;
    Console &m_console;
    const QList<SavePlan::Row> *m_rows = nullptr;
    HeldMessages m_held;
    qsizetype m_nextHeld = 0;
    std::optional<SaveRun> m_save;
    std::vector<bool> m_saved;       // by row: written
    std::vector<bool> m_unread;      // by row: its own file failed, so nothing was written for it
    bool m_savingAgain = false;      // saving rows in place of unread ones: their conversion is counted
    std::vector<char> m_changedRows; // by row: its conversion changed it (set from the save's threads)
    bool m_savedInOneGo = false; // each row told by the save, read and converted there
    qint64 m_changed = 0;
    qint64 m_written = 0;
    qint64 m_checked = 0; // without writing: the files checked, listed or diffed
    int m_failed = 0;      // every failure reported
    int m_filesFailed = 0; // the files among them
};

int run(const QStringList &arguments, std::FILE *input, std::FILE *output, Console &console)
{
    Options options;
    try {
        std::optional<int> done;
        options = parseOptions(arguments, console, &done);
        if (done)
            return *done;
        if (options.nullSeparated)
            console.setListEnd('\0');
    } catch (const UsageError &error) {
        console.message(error.text);
        console.message(QStringLiteral("try '%1 --help' for more information").arg(kProgram));
        return 2;
    }
    if (options.paths == QStringList{QStringLiteral("-")})
        return filter(options, input, output, console);
    if (options.filesFrom.contains(QStringLiteral("-")) && closedStream(input, O_RDONLY)) {
        console.message(QStringLiteral("--files-from -: standard input is closed"));
        return 2;
    }

    int failed = 0;
    HeldMessages held;
    QStringList paths = options.paths;
    for (const QString &from : std::as_const(options.filesFrom))
        paths += listedPaths(from, options.nullSeparated, input, console, &failed, &held, paths.size());
    QStringList tidy;
    const QList<SavePlan::Row> rows = collectFiles(options, paths, console, &failed, &held, &tidy);
    // From here on a signal stops the run between two files, so that it
    // leaves no temporary file; before, there is nothing to clean up.
    Interruption::installSignalHandlers();
    Conversion conversion(options, console);
    return conversion.run(rows, failed, std::move(held), tidy);
}

} // namespace

int runCli(const QStringList &arguments, std::FILE *input, std::FILE *output, std::FILE *messages)
{
    Console console(output, messages);
    const int status = run(arguments, input, output, console);
    // What was written to standard output, lists, diffs, help and version
    // alike, must have arrived.
    errno = 0;
    if (std::fflush(output) != 0 || std::ferror(output)) {
        console.message(QStringLiteral("write error on standard output: %1")
                            .arg(errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("part of it was lost")));
        return 2;
    }
    return status;
}
