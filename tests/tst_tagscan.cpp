/*
 * Tests the case change that touches letters only between '<' and '>', running every scan kernel
 * that scanKernelAvailable accepts against the same expected texts and against the Reference
 * kernel. Table rows pin down where a tag opens and closes and which characters map. A split test
 * passes the inside-a-tag state returned by one call into the next. A seeded random test and a
 * pass over every UTF-16 unit compare the fast kernels with the reference one, so a change to a
 * kernel or its lookup tables shows up as a mismatch.
 */
#include "engine/TagScan.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

class TagScanTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void convertsOnlyInsideTags_data();
    void convertsOnlyInsideTags();
    void windows1252KeepsUnwritableMappings();
    void stateCarriesAcrossCalls();
    void fastKernelsMatchReference_data();
    void fastKernelsMatchReference();
    void tablesMapEveryCharacterAsTheReference();
};

// Each row gives a mode, an input and the text expected. Together the rows show the rules: a '<'
// opens a tag even with no '>' after it, so in the stray-'<' row everything to the end changes. A
// '>' outside a tag changes nothing, and a '<' inside a tag is just a tag character. Units are
// mapped one at a time, so surrogate halves and ß, which has no one-unit capital, stay as they
// are.
void TagScanTest::convertsOnlyInsideTags_data()
{
    QTest::addColumn<CaseMode>("mode");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    const CaseMode up = CaseMode::Upper, low = CaseMode::Lower;
    QTest::newRow("link text keeps its case") << up << u"<a href=Page.html>Link</a>"_s << u"<A HREF=PAGE.HTML>Link</A>"_s;
    QTest::newRow("lower mode") << low << u"<P ALIGN=Center>Text</P>"_s << u"<p align=center>Text</p>"_s;
    QTest::newRow("quoted values change too") << up << u"<img alt=\"a b\">"_s << u"<IMG ALT=\"A B\">"_s;
    QTest::newRow("no tag, stray >") << up << u"x > y"_s << u"x > y"_s;
    QTest::newRow("stray < runs to the end") << low << u"if (a < B) { C = 1; }"_s << u"if (a < b) { c = 1; }"_s;
    QTest::newRow("< inside a tag is a tag character") << up << u"a<b<c>D"_s << u"a<B<C>D"_s;
    QTest::newRow("comment") << up << u"<!-- note -->"_s << u"<!-- NOTE -->"_s;
    QTest::newRow("tag across lines") << up << u"x<a\nb\r\nc>y"_s << u"x<A\nB\r\nC>y"_s;
    QTest::newRow("accented") << up << u"<é>é"_s << u"<É>é"_s;
    QTest::newRow("greek and cyrillic") << low << u"<ΣΑ ЖУК>ΣΑ"_s << u"<σα жук>ΣΑ"_s;
    QTest::newRow("entities outside stay") << up << u"&amp;<b>&nbsp;</b>"_s << u"&amp;<B>&nbsp;</B>"_s;
    QTest::newRow("surrogate halves stay") << up << u"<\U0001D41A\U00010428x>"_s << u"<\U0001D41A\U00010428X>"_s;
    QTest::newRow("sharp s has no single capital") << up << u"<ß>"_s << u"<ß>"_s;
    QTest::newRow("empty") << up << QString() << QString();
    QTest::newRow("only brackets") << up << u"<>><<>"_s << u"<>><<>"_s;
    QTest::newRow("letters next to brackets") << low << u"A<B>C<D"_s << u"A<b>C<d"_s;
}

void TagScanTest::convertsOnlyInsideTags()
{
    QFETCH(CaseMode, mode);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    // Kernels the processor cannot run are skipped, not failed, so each row still checks every
    // kernel that is available.
    for (ScanKernel kernel : {ScanKernel::Reference, ScanKernel::Scalar, ScanKernel::Sse2, ScanKernel::Avx2}) {
        if (!scanKernelAvailable(kernel))
            continue;
        // A fresh copy for each kernel: data() detaches it, so the in-place change never reaches
        // input.
        QString text = input;
        changeTagCaseWith(kernel, reinterpret_cast<char16_t *>(text.data()), text.size(), mode);
        QCOMPARE(text, expected);
    }
    // The QString entry point must give the same text as each kernel.
    QCOMPARE(changeTagCase(input, mode), expected);
}

// With the Windows1252 repertoire a mapping applies only when its result also exists there: µ
// stays because U+039C does not, while ÿ→Ÿ and š→Š apply; with Unicode, µ does map.
void TagScanTest::windows1252KeepsUnwritableMappings()
{
    // µ upper-cases to U+039C, which windows-1252 lacks; ÿ to Ÿ, which it has.
    QCOMPARE(changeTagCase(u"<µÿš>µ"_s, CaseMode::Upper, Repertoire::Windows1252), u"<µŸŠ>µ"_s);
    QCOMPARE(changeTagCase(u"<µ>"_s, CaseMode::Upper, Repertoire::Unicode), u"<\u039C>"_s);
    // Lower-casing the Kelvin sign gives an ASCII k, but a windows-1252 text cannot hold the sign anyway.
    QCOMPARE(changeTagCase(u"<ŠŒŽ>"_s, CaseMode::Lower, Repertoire::Windows1252), u"<šœž>"_s);
}

// Cuts one text at every position, from 0 to its full length, and converts the parts in two calls,
// handing the first call's returned state to the second; the result must equal one call over the
// whole text. The 70 'x' units make a long open tag, so many cuts fall inside it.
void TagScanTest::stateCarriesAcrossCalls()
{
    const QString whole = u"ab<cD ef"_s + QString(70, u'x') + u">gh<ij"_s;
    for (qsizetype split = 0; split <= whole.size(); ++split) {
        QString text = whole;
        auto *data = reinterpret_cast<char16_t *>(text.data());
        const bool mid = changeTagCaseInPlace(data, split, CaseMode::Upper);
        const bool end = changeTagCaseInPlace(data + split, text.size() - split, CaseMode::Upper, Repertoire::Unicode, mid);
        // The text ends in "<ij", an unclosed tag, so the second call must report that it ended
        // inside one.
        QVERIFY(end);
        QCOMPARE(text, changeTagCase(whole, CaseMode::Upper));
    }
}

// Only the fast kernels get rows; the Reference kernel is what they are checked against.
void TagScanTest::fastKernelsMatchReference_data()
{
    QTest::addColumn<ScanKernel>("kernel");
    QTest::newRow("scalar") << ScanKernel::Scalar;
    QTest::newRow("sse2") << ScanKernel::Sse2;
    QTest::newRow("avx2") << ScanKernel::Avx2;
}

// Random texts drawn from an alphabet rich in brackets, letters of both cases,
// non-ASCII letters and surrogates, so that tags start and end at every
// position of a vector block and blocks both with and without non-ASCII occur.
void TagScanTest::fastKernelsMatchReference()
{
    QFETCH(ScanKernel, kernel);
    if (!scanKernelAvailable(kernel))
        QSKIP("this processor lacks the instructions");

    const char16_t asciiHeavy[] = u"<<>>aAzZ  =\"/x09mM[`{@";
    // The "- 1" in the index bounds below drops each literal's terminating NUL from the draw.
    const char16_t mixed[] = u"<>aZéÉßµÿŸΣσЖж\u0130\u0131\u212A\xD835\xDC1A\xFFFF\x0080";
    // A fixed seed makes every run draw the same texts, so a reported round can be reproduced.
    QRandomGenerator random(20261207);
    for (int round = 0; round < 4000; ++round) {
        // The first 3000 rounds draw texts under 200 units; the last 1000 draw texts of up to
        // 2999.
        const qsizetype length = random.bounded(round < 3000 ? 200 : 3000);
        const bool rare = random.bounded(4) == 0; // most blocks pure ASCII
        QString text(length, Qt::Uninitialized);
        for (qsizetype i = 0; i < length; ++i) {
            // In the common case only 1 unit in 300 comes from the mixed alphabet, about 0.67 of
            // them in a 200-unit text, so whole blocks stay ASCII.
            const bool pickMixed = rare ? random.bounded(2) == 0 : random.bounded(300) == 0;
            text[i] = pickMixed ? QChar(mixed[random.bounded(int(std::size(mixed) - 1))])
                                : QChar(asciiHeavy[random.bounded(int(std::size(asciiHeavy) - 1))]);
        }
        const CaseMode mode = random.bounded(2) ? CaseMode::Upper : CaseMode::Lower;
        const Repertoire repertoire = random.bounded(3) == 0 ? Repertoire::Windows1252 : Repertoire::Unicode;
        const bool inside = random.bounded(2);
        // The start shifts by 0 to min(length, 7) − 1 units, so the buffer's alignment varies; a
        // length of 0 gives bounded(1), an offset of 0.
        const qsizetype offset = random.bounded(qMax<qsizetype>(1, qMin<qsizetype>(length, 7)));

        QString expected = text;
        const bool expectedEnd = changeTagCaseWith(ScanKernel::Reference, reinterpret_cast<char16_t *>(expected.data()) + offset,
                                                   length - offset, mode, repertoire, inside);
        QString actual = text;
        const bool actualEnd = changeTagCaseWith(kernel, reinterpret_cast<char16_t *>(actual.data()) + offset,
                                                 length - offset, mode, repertoire, inside);
        // Logs only on a mismatch, so 4000 rounds stay quiet; the QCOMPAREs then fail and show the
        // difference.
        if (actual != expected || actualEnd != expectedEnd) {
            qWarning() << "round" << round << "length" << length << "offset" << offset << "inside" << inside;
            QCOMPARE(actual, expected);
            QCOMPARE(actualEnd, expectedEnd);
        }
    }
}

// The tables the fast kernels look characters up in, checked whole: every
// UTF-16 unit but '>' inside one tag, in both modes and both repertoires.
void TagScanTest::tablesMapEveryCharacterAsTheReference()
{
    // The leading '<' opens a tag that runs over all 65535 other units, since '>' is left out, so
    // each unit is mapped as a tag character.
    QString text(u"<"_s);
    for (int c = 0; c < 65536; ++c) {
        if (c != '>')
            text.append(QChar(char16_t(c)));
    }
    for (const CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
        for (const Repertoire repertoire : {Repertoire::Unicode, Repertoire::Windows1252}) {
            QString expected = text, actual = text;
            changeTagCaseWith(ScanKernel::Reference, reinterpret_cast<char16_t *>(expected.data()), expected.size(), mode,
                              repertoire, false);
            changeTagCaseWith(ScanKernel::Scalar, reinterpret_cast<char16_t *>(actual.data()), actual.size(), mode,
                              repertoire, false);
            for (qsizetype i = 0; i < text.size(); ++i) {
                // The first mismatch is reported in four-digit hex, for example U+00B5.
                if (actual[i] != expected[i])
                    QFAIL(qPrintable(u"U+%1 maps to U+%2, not U+%3"_s.arg(uint(text[i].unicode()), 4, 16, u'0')
                                         .arg(uint(actual[i].unicode()), 4, 16, u'0')
                                         .arg(uint(expected[i].unicode()), 4, 16, u'0')));
            }
            // Catches both kernels doing nothing, which the unit-by-unit check alone would pass.
            QVERIFY(expected != text); // the mode changed something
        }
    }
}

QTEST_GUILESS_MAIN(TagScanTest)
#include "tst_tagscan.moc"
