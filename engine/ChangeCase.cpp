#include "engine/ChangeCase.h"

#include "engine/ConversionPrefetch.h"
#include "engine/Failure.h"
#include "engine/Globals.h"
#include "engine/NameCase.h"
#include "engine/Procedure.h"
#include "engine/ResultsStore.h"
#include "engine/SaveBatch.h"
#include "engine/TagScan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace ChangeCase {

namespace {

Failure fileFailure(const QString &what, const QString &path, const QString &reason)
{
    const Failure::Action action = what == QLatin1String("Cannot open") ? Failure::Action::Open : Failure::Action::Read;
    return Failure(action, path, reason, 0, QStringLiteral("%1 \"%2\": %3").arg(what, shownPath(path), reason));
}

void checkReadable(const QFileInfo &info)
{
    if (info.isDir())
        throw fileFailure(QStringLiteral("Cannot read"), info.filePath(), QStringLiteral("it is a folder, not a file"));
    if (!info.isFile())
        throw fileFailure(QStringLiteral("Cannot read"), info.filePath(), QStringLiteral("it is not a regular file"));
    if (info.size() > kMaxFileBytes) {
        throw fileFailure(QStringLiteral("Cannot read"), info.filePath(),
                          QStringLiteral("the file is too large (%1 bytes; the largest file Quillmark converts is %2 bytes)")
                              .arg(info.size())
                              .arg(kMaxFileBytes));
    }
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
        if (read == 0) {
            result.text = emptyFileText();
            result.zeroLength = true;
            return result;
        }
        result.text = std::move(decoded->text);
        result.format = std::move(decoded->format);
        return result;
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

FileText ReadTextFile(const QString &path)
{
    // One look-up answers both whether the path exists (as engine::FileExists
    // does) and what it is.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return {};
    return readExistingFile(path, info);
}

FileText ReadListedFile(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) {
        // A name the file system holds in bytes that are not UTF-8 reaches the
        // list with replacement characters, and no file has that name.
        if (path.contains(QChar::ReplacementCharacter))
            throw fileFailure(QStringLiteral("Cannot open"), path,
                              QStringLiteral("its name is not valid UTF-8, so the file cannot be opened by that name"));
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        throw fileFailure(QStringLiteral("Cannot open"), path,
                          file.errorString().isEmpty() ? QStringLiteral("No such file") : file.errorString());
    }
    return readExistingFile(path, info);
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
    if (number == 1) {
        procedure.step(138, [&] { store.setTextStoreElement(0, result); });
    } else {
        procedure.step(140, [&] { store.createTextStoreElement(number - 1); });
        procedure.step(142, [&] { store.setTextStoreElement(number - 1, result); });
    }
    procedure.step(144, [&] { Globals::ConvertedTexts.append(ConvertedText{}); });
    procedure.step(146, [&] {
        if (Globals::ConvertedTexts.isEmpty())
            throw Failure(QStringLiteral("The list of converted texts is empty"));
        ConvertedText &entry = Globals::ConvertedTexts.last();
        // A file of 0 bytes previews as "empty file" but stays empty when saved.
        entry.text = file.zeroLength ? QString() : result;
        entry.format = file.format;
        entry.path = path;
        entry.folder = folder;
        entry.readFailed = !read;
        entry.source = file.identity;
    });
}

} // namespace ChangeCase
