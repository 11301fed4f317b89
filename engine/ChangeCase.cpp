#include "engine/ChangeCase.h"

#include "engine/ByteCase.h"
#include "engine/ConversionPrefetch.h"
#include "engine/Failure.h"
#include "engine/Globals.h"
#include "engine/NameCase.h"
#include "engine/OpenFile.h"
#include "engine/Procedure.h"
#include "engine/ResultsStore.h"
#include "engine/SaveBatch.h"
#include "engine/TagScan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <optional>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ChangeCase {

namespace {

Failure fileFailure(const QString &what, const QString &path, const QString &reason)
{
    const Failure::Action action = what == QLatin1String("Cannot open") ? Failure::Action::Open : Failure::Action::Read;
    return Failure(action, path, reason, 0, QStringLiteral("%1 \"%2\": %3").arg(what, shownPath(path), reason));
}

void checkReadable(const QString &path, bool isFolder, bool isFile, qint64 size)
{
    if (isFolder)
        throw fileFailure(QStringLiteral("Cannot read"), path, QStringLiteral("it is a folder, not a file"));
    if (!isFile)
        throw fileFailure(QStringLiteral("Cannot read"), path, QStringLiteral("it is not a regular file"));
    if (size > kMaxFileBytes) {
        throw fileFailure(QStringLiteral("Cannot read"), path,
                          QStringLiteral("the file is too large (%1 bytes; the largest file Quillmark converts is %2 bytes)")
                              .arg(size)
                              .arg(kMaxFileBytes));
    }
}

void checkReadable(const QFileInfo &info)
{
    checkReadable(info.filePath(), info.isDir(), info.isFile(), info.size());
}

// Names are held as Unicode text, as Qt gives them: the bytes of a name that
// is not valid UTF-8 become U+FFFD there, and do not come back.
Failure unnamedFileFailure(const QString &path)
{
    return fileFailure(QStringLiteral("Cannot open"), path,
                       QStringLiteral("its name is not valid UTF-8: file names are taken as Unicode text, in which its "
                                      "bytes are lost, so no file has the name it reads as; rename it to a UTF-8 name"));
}

} // namespace

QString emptyFileText()
{
    return QStringLiteral("empty file");
}

namespace {
// A larger file is read and decoded a piece at a time, so that its bytes and
// its text are not in memory together.
constexpr qint64 kStreamAbove = 64 * 1024 * 1024;
constexpr qsizetype kStreamPiece = 8 * 1024 * 1024;

// A file read: its text as decoded from the bytes it had, or "empty file".
FileText withText(FileText result, DecodedText decoded, qint64 bytes)
{
    if (bytes == 0) {
        result.text = emptyFileText();
        result.zeroLength = true;
        return result;
    }
    result.text = std::move(decoded.text);
    result.format = std::move(decoded.format);
    return result;
}

// Reads the file info describes, which exists.
FileText readExistingFile(const QString &path, const QFileInfo &info)
{
    FileText result;
    checkReadable(info);
    if (info.size() <= 0) {
        result.text = emptyFileText();
        result.zeroLength = true;
        result.identity = FileIdentity::ofPath(path);
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | (info.size() > kStreamAbove ? QIODevice::Unbuffered : QIODevice::NotOpen)))
        throw fileFailure(QStringLiteral("Cannot open"), path, file.errorString());
    result.identity = FileIdentity::ofOpenFile(file.handle());
    if (info.size() > kStreamAbove) {
        qint64 read = 0;
        std::optional<DecodedText> decoded = decodeFileStream(
            info.size(), [&](char *buffer, qint64 size) { return file.read(buffer, size); }, kStreamPiece, &read);
        if (!decoded)
            throw fileFailure(QStringLiteral("Cannot read"), path, file.errorString());
        return withText(std::move(result), std::move(*decoded), read);
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw fileFailure(QStringLiteral("Cannot read"), path, file.errorString());
    if (bytes.isEmpty()) {
        result.text = emptyFileText();
        result.zeroLength = true;
        return result;
    }
    DecodedText decoded = decodeFileBytes(bytes);
    result.text = std::move(decoded.text);
    result.format = std::move(decoded.format);
    return result;
}
} // namespace

#ifdef Q_OS_UNIX
namespace {
// Reads a file with as few calls to the system as it takes: open, one look at
// the open file, the reads (one for a file that does not grow meanwhile),
// close. A path that names nothing gives std::nullopt. With raw, a file that
// is not read a piece at a time is left as bytes there, its text empty. With
// keepOpen, a file read to the end is not closed but handed on there.
std::optional<FileText> readDirectly(const QString &path, QByteArray *raw = nullptr, qint64 streamAbove = kStreamAbove,
                                     OpenFile *keepOpen = nullptr)
{
    if (path.isEmpty())
        return std::nullopt;
    // Not held up by a pipe or a device that waits for a writer: only a
    // regular file is read. A link is followed, on a second try.
    const QByteArray name = QFile::encodeName(path);
    const auto open = [&](int flags) {
        int fd;
        while ((fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | flags)) < 0 && errno == EINTR) {
        }
        return fd;
    };
    int fd = open(O_NOFOLLOW);
    const bool direct = fd >= 0;
    if (fd < 0 && errno == ELOOP)
        fd = open(0);
    if (fd < 0 && errno == ENOENT)
        return std::nullopt;
    if (fd < 0)
        throw fileFailure(QStringLiteral("Cannot open"), path, systemErrorText(errno));
    OpenFile file(fd);
    const auto readToTheEnd = [&](FileText read) {
        if (keepOpen)
            *keepOpen = std::move(file);
        return read;
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw fileFailure(QStringLiteral("Cannot read"), path, systemErrorText(errno));
    checkReadable(path, S_ISDIR(info.st_mode), S_ISREG(info.st_mode), info.st_size);
    FileText result;
    result.identity = FileIdentity::ofStat(info);
    result.entry = FileEntry{direct, quint32(info.st_mode), quint32(info.st_uid), quint32(info.st_gid)};
    const auto readSome = [fd](char *buffer, qint64 size) -> qint64 {
        ssize_t got;
        while ((got = ::read(fd, buffer, size_t(size))) < 0 && errno == EINTR) {
        }
        return got;
    };
    const auto readFailure = [&] { return fileFailure(QStringLiteral("Cannot read"), path, systemErrorText(errno)); };
    std::optional<DecodedText> decoded;
    qint64 read = 0;
    if (info.st_size > streamAbove) {
        decoded = decodeFileStream(info.st_size, readSome, kStreamPiece, &read);
        if (!decoded)
            throw readFailure();
    } else if (info.st_size > 0) {
        QByteArray bytes(info.st_size + 1, Qt::Uninitialized);
        qsizetype total = 0;
        for (;;) {
            if (total == bytes.size())
                bytes.resize(qMin<qint64>(kMaxFileBytes + 1, 2 * total)); // it grew since
            const qint64 got = readSome(bytes.data() + total, bytes.size() - total);
            if (got < 0)
                throw readFailure();
            total += got;
            // A short read past the size the file had is its end.
            if (got == 0 || (total >= info.st_size && total < bytes.size()) || total > kMaxFileBytes)
                break;
        }
        // A file that grew past the largest one taken since it was looked at.
        checkReadable(path, false, true, total);
        read = total;
        if (raw) {
            bytes.truncate(total);
            *raw = std::move(bytes);
        } else {
            decoded = decodeFileBytes(QByteArrayView(bytes.constData(), total));
        }
    }
    if (raw && read == 0 && info.st_size <= streamAbove) {
        raw->clear();
        result.zeroLength = true;
        return readToTheEnd(std::move(result));
    }
    if (raw && !raw->isEmpty())
        return readToTheEnd(std::move(result));
    return readToTheEnd(withText(std::move(result), decoded ? std::move(*decoded) : DecodedText(), read));
}
} // namespace
#endif

FileText ReadTextFile(const QString &path)
{
#ifdef Q_OS_UNIX
    std::optional<FileText> file = readDirectly(path);
    return file ? std::move(*file) : FileText();
#endif
    // One look-up answers both whether the path exists (as engine::FileExists
    // does) and what it is.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return {};
    return readExistingFile(path, info);
}

namespace {
FileText readListed(const QString &path, QByteArray *raw, qint64 streamAbove = kStreamAbove, OpenFile *keepOpen = nullptr)
{
#ifdef Q_OS_UNIX
    if (std::optional<FileText> file = readDirectly(path, raw, streamAbove, keepOpen))
        return std::move(*file);
    if (path.contains(QChar::ReplacementCharacter))
        throw unnamedFileFailure(path);
    throw fileFailure(QStringLiteral("Cannot open"), path, path.isEmpty() ? QStringLiteral("No such file") : systemErrorText(ENOENT));
#endif
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) {
        // A name the file system holds in bytes that are not UTF-8 reaches the
        // list with replacement characters, and no file has that name.
        if (path.contains(QChar::ReplacementCharacter))
            throw unnamedFileFailure(path);
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        throw fileFailure(QStringLiteral("Cannot open"), path,
                          file.errorString().isEmpty() ? QStringLiteral("No such file") : file.errorString());
    }
    Q_UNUSED(keepOpen);
    return readExistingFile(path, info);
}
} // namespace

FileText ReadListedFile(const QString &path)
{
    return readListed(path, nullptr);
}

FileText ReadListedFileInPieces(const QString &path)
{
    return readListed(path, nullptr, 0);
}

FileText ReadListedFileBytes(const QString &path, QByteArray *bytes)
{
    return readListed(path, bytes, kMaxFileBytes);
}

namespace {
bool convertFileBytesAsText(QByteArray &bytes, const ConversionOptions &options, TextFormat *format);
} // namespace

ConvertedFile ReadAndConvertListedFile(const QString &path, const ConversionOptions &options, qint64 keepOriginalUpTo,
                                       OpenFile *keepOpen)
{
    // A file read a piece at a time as text, as a large file is, stays text.
    const auto convertedText = [&](FileText file) {
        ConvertedFile result;
        result.identity = file.identity;
        result.entry = file.entry;
        result.zeroLength = file.zeroLength;
        if (file.zeroLength)
            return result;
        result.format = file.format;
        result.changed = ConvertTextAndTellChange(file.text, file.format, options);
        result.text = std::move(file.text);
        result.asText = true;
        return result;
    };
    QByteArray bytes;
    // Names only converts the bytes of a large file in place, and needs
    // nothing more than them and the tree builder's stack: it is read whole
    // as bytes, where its text would take twice their size.
    FileText file = readListed(path, &bytes, options.namesOnly ? kMaxFileBytes : kStreamAbove, keepOpen);
    if (file.zeroLength || bytes.isEmpty())
        return convertedText(std::move(file));
    ConvertedFile result;
    result.identity = file.identity;
    result.entry = file.entry;
    result.bytes = std::move(bytes);
    if (result.bytes.size() <= keepOriginalUpTo)
        result.original = result.bytes; // shared until the conversion writes to the bytes
    switch (convertFileBytes(result.bytes, options, &result.format)) {
    case ByteConversion::Converted:
        result.changed = result.sameLayout = true;
        break;
    case ByteConversion::Unchanged:
        result.sameLayout = true;
        break;
    case ByteConversion::NeedsText:
        // A large file is not decoded from its bytes, which would hold both:
        // it is read again a piece at a time.
        if (result.bytes.size() > kStreamAbove) {
            result = ConvertedFile();
            return convertedText(readListed(path, nullptr, kStreamAbove, keepOpen));
        }
        result.changed = convertFileBytesAsText(result.bytes, options, &result.format);
        break;
    }
    if (!result.changed)
        result.original.clear();
    return result;
}

FileText ReadAndConvertKeepingBytes(const QString &path, const ConversionOptions &options)
{
    QByteArray bytes;
    FileText file = readListed(path, &bytes);
    if (!file.zeroLength && !bytes.isEmpty()) {
        switch (convertFileBytes(bytes, options, &file.format)) {
        case ByteConversion::Converted:
            file.changed = true;
            [[fallthrough]];
        case ByteConversion::Unchanged:
            file.keptAsBytes = true;
            file.bytes = std::move(bytes);
            return file;
        case ByteConversion::NeedsText: {
            DecodedText decoded = decodeFileBytes(bytes);
            bytes = QByteArray();
            file.text = std::move(decoded.text);
            file.format = std::move(decoded.format);
            break;
        }
        }
    }
    if (file.zeroLength)
        file.text = emptyFileText();
    else
        file.changed = ConvertTextAndTellChange(file.text, file.format, options);
    return file;
}

namespace {
// What ConvertFileBytes does where the bytes cannot be converted as bytes.
bool convertFileBytesAsText(QByteArray &bytes, const ConversionOptions &options, TextFormat *format)
{
    DecodedText decoded = decodeFileBytes(bytes);
    const bool changed = ConvertTextAndTellChange(decoded.text, decoded.format, options);
    if (changed)
        bytes = encodeFileText(decoded.text, decoded.format);
    if (format)
        *format = std::move(decoded.format);
    return changed;
}
} // namespace

bool ConvertFileBytes(QByteArray &bytes, const ConversionOptions &options, TextFormat *format)
{
    switch (convertFileBytes(bytes, options, format)) {
    case ByteConversion::Converted:
        return true;
    case ByteConversion::Unchanged:
        return false;
    case ByteConversion::NeedsText:
        break;
    }
    return convertFileBytesAsText(bytes, options, format);
}


void WriteTextFile(const QString &path, const QString &text, const TextFormat &format)
{
    SaveBatch batch({{path, text, format}});
    batch.prepare();
    batch.makeDurable();
    batch.commit(0);
    const QList<Failure> folderFailures = batch.finish();
    if (!folderFailures.isEmpty())
        throw folderFailures.first();
}

Repertoire RepertoireOf(const TextFormat &format)
{
    return format.encoding == TextEncoding::Windows1252 ? Repertoire::Windows1252 : Repertoire::Unicode;
}

void ConvertText(QString &text, const TextFormat &format, const ConversionOptions &options)
{
    ConvertTextAndTellChange(text, format, options);
}

bool ConvertTextAndTellChange(QString &text, const TextFormat &format, const ConversionOptions &options)
{
    const CaseMode mode = options.mode;
    if (options.namesOnly)
        return changeNameCaseInPlace(reinterpret_cast<char16_t *>(text.data()), text.size(), mode);
    const Repertoire repertoire = RepertoireOf(format);
    // A piece at a time through a small buffer: converted there, compared, copied back.
    constexpr qsizetype kPiece = 16384;
    char16_t buffer[kPiece];
    char16_t *data = reinterpret_cast<char16_t *>(text.data());
    bool inside = false;
    bool changed = false;
    for (qsizetype at = 0; at < text.size(); at += kPiece) {
        const qsizetype size = qMin(kPiece, text.size() - at);
        std::memcpy(buffer, data + at, size_t(size) * sizeof(char16_t));
        inside = changeTagCaseInPlace(buffer, size, mode, repertoire, inside);
        if (std::memcmp(buffer, data + at, size_t(size) * sizeof(char16_t)) != 0) {
            std::memcpy(data + at, buffer, size_t(size) * sizeof(char16_t));
            changed = true;
        }
    }
    return changed;
}

void ChangeTagCase(const QString &path, int number, ResultsStore &store, const ConversionOptions &options,
                   ConversionPrefetch *prefetch, const QString &folder)
{
    Procedure procedure(QStringLiteral("ChangeCase.ChangeTagCase"));
    FileText file;
    bool converted = false;
    const bool read = procedure.step(100, [&] {
        converted = prefetch && prefetch->take(number, path, &file);
        if (!converted)
            file = ReadListedFile(path);
    });

    QString result;
    procedure.step(104, [&] { result = std::move(file.text); });
    procedure.step(106, [&] {
        if (!converted)
            ConvertText(result, file.format, options);
    });

    procedure.step(134, [&] { store.addRow(path, folder); });
    // A file kept as bytes is decoded only when the preview shows it.
    const auto show = [&](qsizetype element) {
        if (file.keptAsBytes)
            store.setTextStoreBytes(element, file.bytes, file.format);
        else
            store.setTextStoreElement(element, result);
    };
    if (number == 1) {
        procedure.step(138, [&] { show(0); });
    } else {
        procedure.step(140, [&] { store.createTextStoreElement(number - 1); });
        procedure.step(142, [&] { show(number - 1); });
    }
    procedure.step(144, [&] { Globals::ConvertedTexts.append(ConvertedText{}); });
    procedure.step(146, [&] {
        if (Globals::ConvertedTexts.isEmpty())
            throw Failure(QStringLiteral("The list of converted texts is empty"));
        ConvertedText &entry = Globals::ConvertedTexts.last();
        // A file of 0 bytes previews as "empty file" but stays empty when saved.
        entry.text = file.zeroLength ? QString() : result;
        entry.keptAsBytes = file.keptAsBytes;
        entry.bytes = file.bytes;
        entry.format = file.format;
        entry.path = path;
        entry.folder = folder;
        entry.readFailed = !read;
        entry.source = file.identity;
    });
}

} // namespace ChangeCase
