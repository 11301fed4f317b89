// Converting a file's bytes directly against decoding, converting the text
// and encoding it again: the two must give the same bytes in every mode, and
// the bytes path may decline (NeedsText) only where it cannot do so.
#include "engine/ByteCase.h"
#include "engine/ChangeCase.h"
#include "engine/Failure.h"
#include "engine/TextCodec.h"

#include "RandomFiles.h"
#include "TestFiles.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace RandomFiles;

namespace {

const ConversionOptions kAllOptions[] = {
    {CaseMode::Upper, false}, {CaseMode::Lower, false}, {CaseMode::Upper, true}, {CaseMode::Lower, true}};

QString describe(const ConversionOptions &options)
{
    return QStringLiteral("%1%2").arg(options.mode == CaseMode::Upper ? QStringLiteral("upper") : QStringLiteral("lower"),
                                      options.namesOnly ? QStringLiteral(", names only") : QString());
}

// What the text path writes for the bytes, or std::nullopt when it cannot write them.
std::optional<QByteArray> textPath(const QByteArray &bytes, const ConversionOptions &options, TextFormat *format)
{
    DecodedText decoded = decodeFileBytes(bytes);
    *format = decoded.format;
    ChangeCase::ConvertText(decoded.text, decoded.format, options);
    try {
        return encodeFileText(decoded.text, decoded.format);
    } catch (const Failure &) {
        return std::nullopt;
    }
}

// Converts the bytes both ways with every kernel; an empty string when all agree.
QString compareWays(const QByteArray &input, bool mayNeedText, QHash<QString, int> &seen)
{
    for (const ConversionOptions &options : kAllOptions) {
        TextFormat textFormat;
        const std::optional<QByteArray> expected = textPath(input, options, &textFormat);
        for (ByteKernel kernel : {ByteKernel::Reference, ByteKernel::Vector}) {
            const QString where = QStringLiteral("%1, %2 kernel").arg(describe(options),
                                                                       kernel == ByteKernel::Vector ? QStringLiteral("vector")
                                                                                                    : QStringLiteral("reference"));
            QByteArray bytes = input;
            TextFormat format;
            const ByteConversion result = convertFileBytesWith(kernel, bytes, options, &format);
            if (result == ByteConversion::NeedsText) {
                ++seen[QStringLiteral("needs text")];
                if (bytes != input)
                    return where + QStringLiteral(": the bytes changed although the text is needed");
                if (!mayNeedText)
                    return where + QStringLiteral(": needs the text for a file of plain pieces");
                continue;
            }
            if (!expected)
                return where + QStringLiteral(": converted bytes the text path cannot write");
            if (bytes != *expected)
                return where + QStringLiteral(": got %1, expected %2").arg(QString::fromLatin1(bytes.toHex(' ')),
                                                                        QString::fromLatin1(expected->toHex(' ')));
            if ((result == ByteConversion::Unchanged) != (*expected == input))
                return where + QStringLiteral(": told changed = %1 wrongly").arg(result == ByteConversion::Converted);
            if (format != textFormat)
                return where + QStringLiteral(": recognised another encoding than decodeFileBytes");
            ++seen[format.encoding == TextEncoding::Utf8 ? QStringLiteral("utf-8") : QStringLiteral("windows-1252")];
            ++seen[result == ByteConversion::Converted ? QStringLiteral("converted") : QStringLiteral("unchanged")];
        }
        // The helper that runs use, with its fall-back, always gives the text path's bytes.
        if (expected) {
            QByteArray bytes = input;
            TextFormat format;
            const bool changed = ChangeCase::ConvertFileBytes(bytes, options, &format);
            if (bytes != *expected || changed != (*expected != input) || format != textFormat)
                return describe(options) + QStringLiteral(": ChangeCase::ConvertFileBytes differs from the text path");
        }
    }
    return {};
}

} // namespace

class TestByteCase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Thousands of random files, each from a fixed seed that a failure names.
    void bytesPathMatchesTextPath()
    {
        QHash<QString, int> seen;
        for (quint64 seed = 1; seed <= 4000; ++seed) {
            const RandomFile file = randomFile(seed);
            const QString failure = compareWays(file.bytes, file.mayNeedText, seen);
            QVERIFY2(failure.isEmpty(), qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(failure)));
        }
        // The generator reaches every outcome, so that no path goes untested.
        for (const char *outcome : {"utf-8", "windows-1252", "converted", "unchanged", "needs text"})
            QVERIFY2(seen.value(QLatin1String(outcome)) > 200, outcome);
    }

    // A names-only file of over 16 million bytes is converted in an array of
    // its own that becomes the result: the same bytes as the text path, in
    // both encodings, whether it changes or not.
    void largeNamesOnlyFilesMatchTheTextPath()
    {
        const QByteArray piece = "<DIV Class=\"A\"><svg viewBox=\"0 0 1 1\"><foreignObject><P ID=x>\xC3\xA9t\xC3\xA9</P>"
                                 "</foreignObject></svg><SCRIPT>if (a <B) x()</SCRIPT></DIV>\n";
        QByteArray latin = piece;
        latin.replace("\xC3\xA9", "\xE9");
        for (const QByteArray &page : {piece, latin, QByteArray("<p>x</p>\n")}) {
            const QByteArray input = page.repeated(17 * 1024 * 1024 / page.size() + 1);
            for (const CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
                const ConversionOptions options{mode, true};
                TextFormat textFormat;
                const std::optional<QByteArray> expected = textPath(input, options, &textFormat);
                QVERIFY(expected);
                QByteArray bytes(input.constData(), input.size()); // its own copy, as a file read is
                TextFormat format;
                const ByteConversion result = convertFileBytes(bytes, options, &format);
                QVERIFY(result != ByteConversion::NeedsText);
                QVERIFY(bytes == *expected);
                QCOMPARE(result == ByteConversion::Converted, *expected != input);
                QVERIFY(format == textFormat);
            }
        }
    }

    // Which encoding the bytes are in decides the mapping: the bytes path must
    // take a file for UTF-8 exactly when decodeFileBytes does.
    void recognisesUtf8AsTheDecoderDoes()
    {
        // The edges: noncharacters, the last code point, overlong forms,
        // surrogates and the first sequences past them.
        for (const char *edge : {"\xEF\xBF\xBE", "\xEF\xBF\xBF", "\xEF\xB7\x90", "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80",
                                 "\xF0\x8F\xBF\xBF", "\xF0\x90\x80\x80", "\xE0\x9F\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF",
                                 "\xED\xA0\x80", "\xEE\x80\x80", "\xC1\xBF", "\xC2\x80", "\xF8\x88\x80\x80\x80"}) {
            const QByteArray bytes = QByteArray("<a ") + edge + ">";
            QCOMPARE(isWellFormedUtf8(bytes), decodeFileBytes(bytes).format.encoding == TextEncoding::Utf8);
        }
        QRandomGenerator random(77);
        for (int n = 0; n < 20000; ++n) {
            QByteArray bytes;
            for (int k = random.bounded(1, 6); k > 0; --k) {
                const int kind = random.bounded(3);
                bytes += kind == 0 ? QByteArray("a") : QByteArray(1, char(random.bounded(0x80, 0x100)));
                if (kind == 2)
                    bytes += char(random.bounded(0x80, 0xC0));
            }
            bytes.prepend('<'); // never a 16-bit mark
            const bool utf8 = decodeFileBytes(bytes).format.encoding == TextEncoding::Utf8;
            QVERIFY2(isWellFormedUtf8(bytes) == utf8, bytes.toHex(' ').constData());
        }
    }

    // The vector check must agree with the reference wherever a fault stands
    // against the 32-byte blocks: well-formed text of every sequence length,
    // then a byte replaced, one cut off or a continuation slipped in.
    void vectorUtf8CheckMatchesTheReference()
    {
        const QList<QByteArray> pieces{"a", "<", "\xC3\xA9", "\xD0\x96", "\xE2\x82\xAC", "\xED\x9F\xBF",
                                       "\xEF\xBF\xBF", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"};
        QRandomGenerator random(2026);
        for (int n = 0; n < 40000; ++n) {
            QByteArray bytes;
            const int length = random.bounded(n < 30000 ? 40 : 400);
            while (bytes.size() < length)
                bytes += random.bounded(3) ? QByteArray("a") : pieces[random.bounded(int(pieces.size()))];
            switch (random.bounded(4)) {
            case 0:
                break;
            case 1:
                if (!bytes.isEmpty())
                    bytes[random.bounded(int(bytes.size()))] = char(random.bounded(0x80, 0x100));
                break;
            case 2:
                bytes.chop(random.bounded(1, 3));
                break;
            case 3:
                bytes.insert(random.bounded(int(bytes.size()) + 1), char(random.bounded(0x80, 0xC0)));
                break;
            }
            const bool expected = isWellFormedUtf8With(ByteKernel::Reference, bytes);
            QVERIFY2(isWellFormedUtf8With(ByteKernel::Vector, bytes) == expected, bytes.toHex(' ').constData());
        }
    }

    // Each letter whose mapping changes its UTF-8 length makes the file need
    // its text inside a tag, and only there.
    void lengthChangingLettersNeedTheText_data()
    {
        QTest::addColumn<QByteArray>("letter");
        QTest::addColumn<CaseMode>("mode");
        QTest::newRow("dotless i, upper") << QByteArray("\xC4\xB1") << CaseMode::Upper;
        QTest::newRow("long s, upper") << QByteArray("\xC5\xBF") << CaseMode::Upper;
        QTest::newRow("Kelvin sign, lower") << QByteArray("\xE2\x84\xAA") << CaseMode::Lower;
        QTest::newRow("capital sharp s, lower") << QByteArray("\xE1\xBA\x9E") << CaseMode::Lower;
        QTest::newRow("Ohm sign, lower") << QByteArray("\xE2\x84\xA6") << CaseMode::Lower;
        QTest::newRow("turned a, upper") << QByteArray("\xC9\x90") << CaseMode::Upper;
    }
    void lengthChangingLettersNeedTheText()
    {
        QFETCH(QByteArray, letter);
        QFETCH(CaseMode, mode);
        const ConversionOptions options{mode, false};
        // Past the first vector block too.
        for (const QByteArray &padding : {QByteArray(), QByteArray(100, 'x')}) {
            QByteArray inside = padding + "<a " + letter + ">";
            QCOMPARE(convertFileBytes(inside, options), ByteConversion::NeedsText);
            QCOMPARE(inside, padding + "<a " + letter + ">");
            QByteArray outside = padding + letter + "<b>";
            const QByteArray expected = padding + letter + (mode == CaseMode::Upper ? "<B>" : "<b>");
            convertFileBytes(outside, options);
            QCOMPARE(outside, expected);
        }
    }

    // All 256 bytes inside one tag of a windows-1252 file, in both modes.
    void everyWindows1252ByteMapsAsItsCharacter()
    {
        QByteArray all("<");
        for (int b = 1; b < 256; ++b) {
            if (b != '<' && b != '>')
                all += char(b);
        }
        all += '>';
        QHash<QString, int> seen;
        QCOMPARE(compareWays(all, false, seen), QString());
        QVERIFY(seen.value(QStringLiteral("windows-1252")) > 0 && seen.value(QStringLiteral("converted")) > 0);
        // Each byte alone in a tag of a whole vector block, with no letter
        // beside it: whether the file changed rests on that byte alone.
        for (int b = 0x80; b < 0x100; ++b) {
            const QByteArray bytes = "<" + QByteArray(30, '1') + char(b) + ">" + QByteArray(40, ' ');
            const QString failure = compareWays(bytes, false, seen);
            QVERIFY2(failure.isEmpty(), qPrintable(QStringLiteral("byte %1: %2").arg(b).arg(failure)));
        }
    }

    // Sequences cut by the edge of a 64-byte block, in every position.
    void sequencesAcrossBlockEdges()
    {
        QHash<QString, int> seen;
        for (const QByteArray &letter : {QByteArray("\xC3\xA9"), QByteArray("\xD0\x96"), QByteArray("\xE1\xBA\xA1"),
                                        QByteArray("\xF0\x90\x90\xA8")}) {
            for (int offset = 50; offset < 70; ++offset) {
                const QByteArray bytes = "<" + QByteArray(offset, 'a') + letter + letter + "b>" + QByteArray(130, 'c') + "<"
                                         + letter + ">";
                const QString failure = compareWays(bytes, false, seen);
                QVERIFY2(failure.isEmpty(), qPrintable(QStringLiteral("offset %1: %2").arg(offset).arg(failure)));
            }
        }
    }

    // Reading a listed file to bytes gives what reading its text, converting
    // and encoding give, for each kind of file, and fails where reading does.
    void readsAndConvertsListedFilesAsTheTextPathDoes()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray utf16("\xFF\xFE<\0b\0>\0\xC4");
        const QByteArray contents[] = {"<b>x</b>", "\xEF\xBB\xBF<p \xC3\xA9>", "<p \xE9>", "<a \xC4\xB1>", utf16, "", "plain"};
        int n = 0;
        for (const QByteArray &content : contents) {
            const QString path = TestFiles::write(dir.filePath(QStringLiteral("f%1.htm").arg(n++)), content);
            for (const ConversionOptions &options : kAllOptions) {
                const ChangeCase::ConvertedFile got = ChangeCase::ReadAndConvertListedFile(path, options);
                FileText text = ChangeCase::ReadListedFile(path);
                QCOMPARE(got.zeroLength, text.zeroLength);
                QCOMPARE(got.identity, text.identity);
                QVERIFY(got.identity.known);
                if (text.zeroLength) {
                    QVERIFY(got.bytes.isEmpty() && !got.changed);
                    continue;
                }
                const bool changed = ChangeCase::ConvertTextAndTellChange(text.text, text.format, options);
                QCOMPARE(got.bytes, encodeFileText(text.text, text.format));
                QCOMPARE(got.format, text.format);
                QCOMPARE(got.changed, changed);
            }
        }
        for (const QString &bad : {dir.filePath(QStringLiteral("missing.htm")), dir.path()}) {
            QVERIFY_THROWS_EXCEPTION(Failure, ChangeCase::ReadAndConvertListedFile(bad, {}));
            QVERIFY_THROWS_EXCEPTION(Failure, ChangeCase::ReadListedFile(bad));
        }
    }
};

QTEST_GUILESS_MAIN(TestByteCase)
#include "tst_bytecase.moc"
