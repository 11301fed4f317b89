/*
 * Tests the text-file layer: recognising bytes as UTF-16 LE or BE, UTF-8 or windows-1252 and
 * encoding them back byte for byte; decoding in pieces against decoding at once; keys that tell
 * whether two paths reach one file; refusing what is not a regular file or is too large; writes
 * that replace the whole content or fail leaving the target as it was; and the read-ahead used by
 * a conversion run. Qt Test calls init before every test function, so each one works in a new,
 * empty temporary folder.
 */
#include "TestFiles.h"

#include "engine/ChangeCase.h"
#include "engine/ConversionPrefetch.h"
#include "engine/Failure.h"
#include "engine/FileIdentity.h"
#include "engine/TagScan.h"
#include "engine/TextCodec.h"

#include <QSet>
#include <QTemporaryDir>
#include <QRandomGenerator>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

class TextFileTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void recognisesEncodings_data();
    void recognisesEncodings();
    void windows1252MapsEveryByteBothWays();
    void readingAPieceAtATimeGivesTheSameText();
    void convertsAndWritesBackByteExact_data();
    void convertsAndWritesBackByteExact();
    void readsSpecialPaths();
    void everyPathToOneFileHasOneKey();
    void refusesWhatIsNotAFile();
    void writeReplacesWholeContent();
    void failedWriteLeavesTargetWhole();
    void keepsPermissionsAndRefusesReadOnlyTargets();
    void neverWritesAQuestionMark();
    void readAheadGoesOnPastFilesSkippedOver();

private:
    // Replaced by init before each test, so no test sees another's files; path() joins a name onto
    // it.
    std::unique_ptr<QTemporaryDir> dir;
    QString path(const QString &name) const { return dir->filePath(name); }
};

void TextFileTest::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TextFileTest::recognisesEncodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<TextEncoding>("encoding");
    QTest::addColumn<QString>("text");
    // The trailing byte a 16-bit encoding cannot pair; it is kept apart from the text and must be
    // written back.
    QTest::addColumn<QByteArray>("oddByte");

    QTest::newRow("utf-16le with mark") << QByteArray("\xFF\xFE<\0a\0", 6) << TextEncoding::Utf16LE << u"\uFEFF<a"_s << QByteArray();
    QTest::newRow("utf-16be with mark") << QByteArray("\xFE\xFF\0<\0a", 6) << TextEncoding::Utf16BE << u"\uFEFF<a"_s << QByteArray();
    QTest::newRow("odd 16-bit length") << QByteArray("\xFF\xFE<\0!", 5) << TextEncoding::Utf16LE << u"\uFEFF<"_s << QByteArray("!");
    // A first byte of 0xFF makes the file 16-bit even without 0xFE after it: FF 61 pair into
    // U+61FF, and 'b' is left over as the odd byte.
    QTest::newRow("1252 text starting with y-diaeresis is paired")
        << QByteArray("\xFF" "ab") << TextEncoding::Utf16LE << QString(QChar(0x61FF)) << QByteArray("b");
    QTest::newRow("utf-8") << QByteArray("<p>h\xC3\xA9") << TextEncoding::Utf8 << u"<p>hé"_s << QByteArray();
    QTest::newRow("utf-8 keeps its mark") << QByteArray("\xEF\xBB\xBF<p>") << TextEncoding::Utf8 << u"\uFEFF<p>"_s << QByteArray();
    QTest::newRow("ascii") << QByteArray("<p>") << TextEncoding::Utf8 << u"<p>"_s << QByteArray();
    // E9 needs two continuation bytes, so "\xE9\x80" is invalid UTF-8 and the whole file is read
    // as windows-1252: E9 gives é and 80 gives €.
    QTest::newRow("invalid utf-8 is 1252") << QByteArray("<p>h\xE9\x80") << TextEncoding::Windows1252 << u"<p>hé€"_s << QByteArray();
    // ED A0 80 would encode the surrogate U+D800, which UTF-8 does not allow, so the bytes are
    // read one by one as windows-1252.
    QTest::newRow("encoded surrogate is not utf-8") << QByteArray("\xED\xA0\x80") << TextEncoding::Windows1252 << u"í\u00A0€"_s << QByteArray();
    QTest::newRow("nul bytes are text") << QByteArray("a\0b", 3) << TextEncoding::Utf8 << QString(u"a\0b"_s) << QByteArray();
    const QString slavic = u"<p \u0161=\u010d>Zdravo, \u0161ta radi\u0161?</p>"_s;
    // The string's UTF-16 units as bytes; swapping each pair gives the other byte order.
    const QByteArray le(reinterpret_cast<const char *>(slavic.utf16()), slavic.size() * 2);
    QByteArray be = le;
    for (qsizetype i = 0; i + 1 < be.size(); i += 2)
        std::swap(be[i], be[i + 1]);
    // Without a mark the order is told from the bytes: this text is mostly ASCII, so one byte of
    // nearly every pair is NUL.
    QTest::newRow("utf-16le without mark") << le << TextEncoding::Utf16LE << slavic << QByteArray();
    QTest::newRow("utf-16be without mark") << be << TextEncoding::Utf16BE << slavic << QByteArray();
    QTest::newRow("utf-16le without mark, odd byte") << le + "\x7f" << TextEncoding::Utf16LE << slavic << QByteArray("\x7f");
    // Mostly Chinese: fewer high bytes are NUL, but its markup is 16-bit.
    const QString chinese = u"<p>\u4F3C\u4E4E\u662F\u8FD9\u6837\u4E00\u4E2A\u6587\u4EF6</p>"_s;
    QByteArray chineseBe(reinterpret_cast<const char *>(chinese.utf16()), chinese.size() * 2);
    for (qsizetype i = 0; i + 1 < chineseBe.size(); i += 2)
        std::swap(chineseBe[i], chineseBe[i + 1]);
    QTest::newRow("utf-16be without mark, Chinese") << chineseBe << TextEncoding::Utf16BE << chinese << QByteArray();
    // As many NULs, on one side, without markup on that side: 8-bit.
    QTest::newRow("8-bit text with NULs but no 16-bit markup stays 8-bit")
        << QByteArray("<p>a\0b\0c\0d\0</p>", 15) << TextEncoding::Utf8 << QString(u"<p>a\0b\0c\0d\0</p>"_s) << QByteArray();
    // A few NULs do not make the text 16-bit, and E9 before 't' is invalid UTF-8, so the result is
    // windows-1252.
    QTest::newRow("8-bit text with a few nuls stays 8-bit")
        << QByteArray("<p>\xE9t\xE9\0</p>\0<b>bold</b> and more text\0", 38) << TextEncoding::Windows1252
        << QString(u"<p>\u00E9t\u00E9\0</p>\0<b>bold</b> and more text\0"_s) << QByteArray();
}

void TextFileTest::recognisesEncodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(TextEncoding, encoding);
    QFETCH(QString, text);
    QFETCH(QByteArray, oddByte);

    const DecodedText decoded = decodeFileBytes(bytes);
    QCOMPARE(decoded.format.encoding, encoding);
    QCOMPARE(decoded.text, text);
    QCOMPARE(decoded.format.oddTrailingByte, oddByte);
    // Encoding the decoded text with its format must give back every input byte, mark and odd
    // trailing byte included.
    QCOMPARE(encodeFileText(decoded.text, decoded.format), bytes);
}

void TextFileTest::readingAPieceAtATimeGivesTheSameText()
{
    // The U+1D11E in the text is a surrogate pair, so 16-bit pieces can split a character as well
    // as a unit.
    const QString wide = u"<p>\u20AC\U0001D11E \u00E9</p>\n"_s;
    QByteArray utf16le("\xFF\xFE"), utf16be;
    for (int i = 0; i < 700; ++i) {
        utf16le.append(reinterpret_cast<const char *>(wide.utf16()), wide.size() * 2);
        // Big-endian is built by hand, high byte first, and gets no mark.
        for (const QChar c : wide)
            utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    // Each content tests a point a piece boundary can break: a UTF-8 sequence cut short at the
    // very end, invalid UTF-8 that shows up only after 900 valid repeats, so the encoding cannot
    // be settled from the first piece, and an odd byte after UTF-16.
    const QList<QByteArray> contents{
        QByteArray("\xEF\xBB\xBF") + QByteArray("<a>\xE2\x82\xAC\xF0\x9D\x84\x9E\xC3\xA9</a>\n").repeated(900),
        QByteArray("<b>\xE2\x82\xAC</b>").repeated(900) + "\xE2\x82",        // UTF-8 cut short at the very end
        QByteArray("<i>\xE9t\xE9</i>").repeated(900),                            // windows-1252
        QByteArray("\xEF\xBB\xBF<b>\xE2\x82\xAC\xF0\x9D\x84\x9E</b>").repeated(900) + "\x80 and on", // not UTF-8 far from the start
        utf16le, utf16le + "x",                                                // a trailing odd byte
        utf16be,                                                                // no mark: told from its NULs
        QByteArray(),
    };
    for (const QByteArray &bytes : contents) {
        const DecodedText whole = decodeFileBytes(bytes);
        // Pieces of 1 byte, of 4099 bytes (odd, so it splits 16-bit units and UTF-8 sequences),
        // and of 1 MiB, larger than any content.
        for (const qsizetype piece : {qsizetype(1), qsizetype(4099), qsizetype(1) << 20}) {
            qsizetype at = 0;
            // Gives at most 1000 bytes a call, whatever max asks for, and 0 once everything is
            // read.
            const auto read = [&](char *buffer, qint64 max) {
                const qint64 n = std::min<qint64>({max, 1000, bytes.size() - at}); // short reads, as pipes give
                std::memcpy(buffer, bytes.constData() + at, size_t(n));
                at += n;
                return n;
            };
            // The size of a pipe is not known beforehand.
            const std::optional<DecodedText> streamed = decodeFileStream(piece == 1 ? 0 : bytes.size(), read, piece);
            QVERIFY(streamed);
            QCOMPARE(streamed->format, whole.format);
            QCOMPARE(streamed->text, whole.text);
        }
    }
    // A read that fails is told.
    QVERIFY(!decodeFileStream(10, [](char *, qint64) { return qint64(-1); }));
}

void TextFileTest::windows1252MapsEveryByteBothWays()
{
    QByteArray all(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        all[b] = char(b);
    // Every other byte stays at its own index, so text.at(b) is the decoding of byte b.
    all[0] = 'x'; // a first byte of 0xFF or 0xFE would mean 16-bit text
    const QString text = decodeWindows1252(all);
    QSet<char16_t> seen;
    for (QChar c : text)
        seen.insert(c.unicode());
    // 256 bytes give 255 distinct units because 'x' appears twice, so no two other bytes decode
    // alike and the encoding back is unambiguous.
    QCOMPARE(seen.size(), 255); // 'x' twice
    QCOMPARE(text.at(0x80), QChar(0x20AC));
    // A byte windows-1252 leaves undefined, such as 0x81, decodes to the same code point, so it
    // survives the round trip.
    QCOMPARE(text.at(0x81), QChar(0x0081));
    QCOMPARE(text.at(0x9F), QChar(0x0178));
    QCOMPARE(encodeFileText(text, TextFormat{TextEncoding::Windows1252, {}}), all);
    // Straight to UTF-8, every byte, alone and in runs of ASCII of any length.
    QCOMPARE(windows1252ToUtf8(all), text.toUtf8());
    QRandomGenerator random(1252);
    for (int round = 0; round < 500; ++round) {
        QByteArray bytes(random.bounded(80), Qt::Uninitialized);
        for (char &b : bytes)
            b = char(random.bounded(8) == 0 ? random.bounded(128, 256) : random.bounded(128));
        QCOMPARE(windows1252ToUtf8(bytes), decodeWindows1252(bytes).toUtf8());
    }
}

void TextFileTest::convertsAndWritesBackByteExact_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("utf-8, non-ASCII in and out of tags")
        << QByteArray("\xEF\xBB\xBF<p class=\"caf\xC3\xA9\">Caf\xC3\xA9 \xE2\x82\xAC</p>\n")
        << QByteArray("\xEF\xBB\xBF<P CLASS=\"CAF\xC3\x89\">Caf\xC3\xA9 \xE2\x82\xAC</P>\n");
    // U+0131 upper-cases to ASCII 'I': two bytes become one inside the tag, while the dotless i
    // outside stays.
    QTest::newRow("utf-8, dotless i changes its length in bytes")
        << QByteArray("<\xC4\xB1>\xC4\xB1") << QByteArray("<I>\xC4\xB1");
    // µ (B5) has no capital in windows-1252 and stays; é becomes É (C9) and ÿ becomes Ÿ (9F).
    QTest::newRow("windows-1252, micro sign keeps its case")
        << QByteArray("<p \xB5=\xE9\xFF>\xE9\xB5</p>") << QByteArray("<P \xB5=\xC9\x9F>\xE9\xB5</P>");
    QTest::newRow("utf-16le, odd byte kept")
        << QByteArray("\xFF\xFE<\0a\0>\0b\0!", 9) << QByteArray("\xFF\xFE<\0A\0>\0b\0!", 9);
    QTest::newRow("utf-16be")
        << QByteArray("\xFE\xFF\0<\0a\0>\0b", 10) << QByteArray("\xFE\xFF\0<\0A\0>\0b", 10);
    // The unpaired D800 inside the tag is written back unchanged while the 'x' after it becomes
    // 'X'.
    QTest::newRow("utf-16le, lone surrogate survives")
        << QByteArray("\xFF\xFE<\0\x00\xD8x\0>\0", 10) << QByteArray("\xFF\xFE<\0\x00\xD8X\0>\0", 10);
    // Without a mark, "<p \u0161>" becomes "<P \u0160>", not "<P \u0141>" as 8-bit bytes would.
    const auto utf16 = [](const QString &text, bool bigEndian) {
        QByteArray bytes(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        for (qsizetype i = 0; bigEndian && i + 1 < bytes.size(); i += 2)
            std::swap(bytes[i], bytes[i + 1]);
        return bytes;
    };
    for (bool bigEndian : {false, true}) {
        QTest::addRow("utf-16%s without mark, letters beyond Latin-1", bigEndian ? "be" : "le")
            << utf16(u"<p \u0161>\u0161ta radi\u0161</p>"_s, bigEndian)
            << utf16(u"<P \u0160>\u0161ta radi\u0161</P>"_s, bigEndian);
    }
    // With no tag, every byte is written back as read, the CR LF included.
    QTest::newRow("no tags at all") << QByteArray("plain \xC3\xA9 text\r\n") << QByteArray("plain \xC3\xA9 text\r\n");
}

void TextFileTest::convertsAndWritesBackByteExact()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);

    const QString file = TestFiles::write(path(u"in.htm"_s), input);
    FileText text = ChangeCase::ReadTextFile(file);
    QString converted = text.text;
    // The conversion is given the file's format; the windows-1252 row depends on this to keep µ.
    ChangeCase::ConvertText(converted, text.format, ConversionOptions{CaseMode::Upper});
    ChangeCase::WriteTextFile(path(u"out.htm"_s), converted, text.format);
    QCOMPARE(TestFiles::read(path(u"out.htm"_s)), expected);

    // Writing the unchanged text gives back the input byte for byte.
    ChangeCase::WriteTextFile(path(u"same.htm"_s), text.text, text.format);
    QCOMPARE(TestFiles::read(path(u"same.htm"_s)), input);
}

// The key that tells whether two paths reach one file on disk: equal, and
// hashed alike, through a link, a hard link or "..", different for another
// file with the same content, null for a path that names nothing.
void TextFileTest::everyPathToOneFileHasOneKey()
{
    const QString file = TestFiles::write(path(u"a.htm"_s), "<a>");
    const QString twin = TestFiles::write(path(u"b.htm"_s), "<a>");
    QVERIFY(QDir(dir->path()).mkdir(u"sub"_s));
    QVERIFY(QFile::link(file, path(u"link.htm"_s)));
    // A hard link made with ::link, which returns 0 on success.
    QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(path(u"hard.htm"_s)).constData()), 0);

    const SameFileKey key = FileIdentity::sameFileKey(file);
    QVERIFY(!key.isNull());
    for (const QString &other : {path(u"link.htm"_s), path(u"hard.htm"_s), path(u"sub/../a.htm"_s)}) {
        QCOMPARE(FileIdentity::sameFileKey(other), key);
        // Equal keys must hash alike with the same seed, or a QSet could hold one file twice.
        QCOMPARE(qHash(FileIdentity::sameFileKey(other), 7), qHash(key, 7));
    }
    QVERIFY(FileIdentity::sameFileKey(twin) != key);
    QVERIFY(FileIdentity::sameFileKey(path(u"missing.htm"_s)).isNull());
    // Folders get keys too, and two different folders differ.
    QVERIFY(FileIdentity::sameFileKey(path(u"sub"_s)) != FileIdentity::sameFileKey(dir->path()));

    QSet<SameFileKey> files{key, FileIdentity::sameFileKey(path(u"hard.htm"_s)), FileIdentity::sameFileKey(twin)};
    // key and the hard link's key are one file, the twin another, so the set holds 2.
    QCOMPARE(files.size(), 2);
}

void TextFileTest::readsSpecialPaths()
{
    QVERIFY(!engine::FileExists(QString()));
    QVERIFY(!engine::FileExists(path(u"no/such/file.htm"_s)));
    QVERIFY(engine::FileExists(TestFiles::write(path(u"x.htm"_s), "x")));

    // A missing file gives empty text with zeroLength false; an empty file gives the text "empty
    // file" with zeroLength true, so the flag is what tells them apart.
    const FileText missing = ChangeCase::ReadTextFile(path(u"missing.htm"_s));
    QCOMPARE(missing.text, QString());
    QVERIFY(!missing.zeroLength);

    const FileText empty = ChangeCase::ReadTextFile(TestFiles::write(path(u"empty.htm"_s), {}));
    QCOMPARE(empty.text, u"empty file"_s);
    QVERIFY(empty.zeroLength);
}

void TextFileTest::refusesWhatIsNotAFile()
{
    QVERIFY(QDir(dir->path()).mkdir(u"folder.htm"_s));
    QVERIFY_THROWS_EXCEPTION(Failure, ChangeCase::ReadTextFile(path(u"folder.htm"_s)));

    const QByteArray fifo = QFile::encodeName(path(u"pipe.htm"_s));
    QCOMPARE(mkfifo(fifo.constData(), 0600), 0);
    try {
        // Opening a FIFO for reading waits for a writer, so the reader has to refuse it before
        // that.
        ChangeCase::ReadTextFile(path(u"pipe.htm"_s)); // must not wait for a writer
        QFAIL("a FIFO was read as a file");
    } catch (const Failure &failure) {
        QVERIFY2(failure.description().contains(u"not a regular file"_s), qPrintable(failure.description()));
    }

    // A sparse file past the 32-bit length is refused without being read.
    QFile big(path(u"big.htm"_s));
    QVERIFY(big.open(QIODevice::WriteOnly));
    // resize sets the length to 3 GiB (3 << 30 bytes) without writing data, so the file takes
    // almost no room.
    QVERIFY(big.resize(qint64(3) << 30));
    big.close();
    try {
        ChangeCase::ReadTextFile(big.fileName());
        QFAIL("a 3 GB file was read");
    } catch (const Failure &failure) {
        QVERIFY2(failure.description().contains(u"too large"_s), qPrintable(failure.description()));
    }
}

void TextFileTest::writeReplacesWholeContent()
{
    const QString file = TestFiles::write(path(u"t.htm"_s), QByteArray(1000, 'x'));
    ChangeCase::WriteTextFile(file, u"<A>"_s, TextFormat{TextEncoding::Utf8, {}});
    // The 1000 old bytes must be gone entirely, not overwritten only for the first 3.
    QCOMPARE(TestFiles::read(file), QByteArray("<A>")); // no line break added, nothing of the old left

    // Empty text with a default TextFormat gives a zero-byte file.
    ChangeCase::WriteTextFile(file, QString(), TextFormat{});
    QCOMPARE(TestFiles::read(file), QByteArray());
}

void TextFileTest::failedWriteLeavesTargetWhole()
{
    // The folder the target lies in vanishes: the write fails, nothing half-written remains.
    QVERIFY_THROWS_EXCEPTION(Failure, ChangeCase::WriteTextFile(path(u"gone/t.htm"_s), u"x"_s, TextFormat{}));
    // The failing write must not create the missing folder.
    QVERIFY(!QFileInfo::exists(path(u"gone"_s)));

    // A target that is a folder is not replaced.
    QVERIFY(QDir(dir->path()).mkpath(u"t.htm/inner"_s));
    QVERIFY_THROWS_EXCEPTION(Failure, ChangeCase::WriteTextFile(path(u"t.htm"_s), u"x"_s, TextFormat{}));
    QVERIFY(QFileInfo(path(u"t.htm/inner"_s)).isDir());
    // The only entry is the t.htm folder, so any file listed here, hidden or not, would be a
    // temporary file left behind.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 0); // no temporary file left behind
}

void TextFileTest::keepsPermissionsAndRefusesReadOnlyTargets()
{
    const QString file = TestFiles::write(path(u"p.htm"_s), "old");
    const auto custom = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(file, custom));
    ChangeCase::WriteTextFile(file, u"new"_s, TextFormat{});
    QCOMPARE(TestFiles::read(file), QByteArray("new"));
    // 0x7077 keeps Qt's owner, group and other bits and drops the user bits (0x0700), which depend
    // on the user running the test.
    QCOMPARE(QFile::permissions(file) & QFileDevice::Permissions(0x7077), custom);

    QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    // A read-only target makes the write throw and keeps its content.
    QVERIFY_THROWS_EXCEPTION(Failure, ChangeCase::WriteTextFile(file, u"newer"_s, TextFormat{}));
    QCOMPARE(TestFiles::read(file), QByteArray("new"));
}

void TextFileTest::neverWritesAQuestionMark()
{
    const QString file = TestFiles::write(path(u"q.htm"_s), "old");
    try {
        // A character the encoding cannot hold throws with its code point named rather than being
        // replaced.
        encodeFileText(u"<\u039c>"_s, TextFormat{TextEncoding::Windows1252, {}});
        QFAIL("a character outside windows-1252 was written");
    } catch (const Failure &failure) {
        QCOMPARE(failure.description(), u"The character U+039C cannot be written in windows-1252"_s);
    }
    QVERIFY_THROWS_EXCEPTION(Failure, ChangeCase::WriteTextFile(file, u"\u039C"_s, TextFormat{TextEncoding::Windows1252, {}}));
    // A lone surrogate cannot be written as UTF-8, so this write throws too.
    QVERIFY_THROWS_EXCEPTION(Failure, ChangeCase::WriteTextFile(file, QString(QChar(0xD800)), TextFormat{TextEncoding::Utf8, {}}));
    QCOMPARE(TestFiles::read(file), QByteArray("old"));
}

// A run may skip a file (its step failed before it was taken): the files
// after it still come, each its own, and a skipped one is not handed out late.
void TextFileTest::readAheadGoesOnPastFilesSkippedOver()
{
    QTemporaryDir dir;
    QStringList paths;
    // Three times kAheadFiles files, so the run goes well past one read-ahead span.
    const int n = 3 * ConversionPrefetch::kAheadFiles;
    for (int i = 1; i <= n; ++i)
        paths.append(TestFiles::write(dir.filePath(u"%1.htm"_s.arg(i)), "<P id=" + QByteArray::number(i) + ">x</P>"));
    // The skipped numbers fall at the start, in the middle, as a long run and next to the end.
    const QSet<int> skipped{2, 3, 4, 70, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, n - 1};
    ConversionPrefetch prefetch(paths, {CaseMode::Lower, false}, 2);
    for (int i = 1; i <= n; ++i) {
        if (skipped.contains(i))
            continue;
        FileText file;
        // Number and path must both match: paths.at(i % n) is the path of file i + 1, or of file 1
        // when i is n.
        QVERIFY(!prefetch.take(i, paths.at(i % n), &file)); // not the file read for that number
        QVERIFY(prefetch.take(i, paths.at(i - 1), &file));
        QCOMPARE(file.text, u"<p id=%1>x</p>"_s.arg(i));
        if (i > 4) {
            // Number 3 was skipped: asking for it later gets nothing, and file still holds the
            // text of i.
            QVERIFY(!prefetch.take(3, paths.at(2), &file));
            QCOMPARE(file.text, u"<p id=%1>x</p>"_s.arg(i));
        }
    }
    FileText none;
    // n − 1 was skipped too: asking for it at the end fails and leaves none empty.
    QVERIFY(!prefetch.take(n - 1, paths.at(n - 2), &none));
    QVERIFY(none.text.isEmpty());
}

QTEST_GUILESS_MAIN(TextFileTest)
#include "tst_textfile.moc"
