// "Tag and attribute names only": what changes, what never does, the fast
// path against the reference, and an independent HTML5 parser (html5lib)
// building the same document from every input and its output.
#include "TestFiles.h"

#include "engine/NameCase.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Pages made of the pieces where tokenizers differ: tags in every spelling,
// values, comments, raw text with tag-like content, foreign content, CDATA,
// stray brackets and broken endings.
QString randomPage(quint32 seed)
{
    QRandomGenerator random(seed);
    const QStringList names{u"A"_s, u"p"_s, u"Div"_s, u"IMG"_s, u"b"_s, u"tAbLe"_s, u"td"_s, u"font"_s, u"br"_s};
    const QStringList attributes{u"HREF"_s, u"class"_s, u"Title"_s, u"onClick"_s, u"data-X"_s, u"color"_s, u"="_s};
    const QStringList values{u"\"Page.html\""_s, u"'a > B'"_s, u"Up"_s, u"\"<P>\""_s, u"x&amp;Y"_s, u"\"\""_s};
    const QStringList pieces{
        u"text "_s, u" a < b "_s, u"<3"_s, u"< p>"_s, u"&AMP;"_s, u"<!-- <B>Comment</B> -->"_s, u"<!-->"_s,
        u"<!--- x --!>"_s, u"<!DOCTYPE HTML PUBLIC \"x\">"_s, u"<?xml Version=\"1.0\"?>"_s, u"</ 3>"_s, u"</>"_s,
        u"<script>if (a<B) { s = \"</P>\"; } <!-- <SCRIPT> </script> --> </SCRIPT>"_s,
        u"<STYLE>P > A { color: Red }</style>"_s, u"<textarea><B>Kept</B></TEXTAREA>"_s, u"<title>A <I>title</title>"_s,
        u"<xmp><A HREF=x></xmp>"_s, u"<noscript><P>x</P></noscript>"_s,
        u"<svg viewBox=\"0 0 1 1\"><linearGradient gradientUnits=\"userSpaceOnUse\"/><foreignObject><DIV>In</DIV>"
        u"</foreignObject><![CDATA[ <B> ]]></svg>"_s,
        u"<math><mi>X</mi><annotation-xml Encoding=\"text/html\"><P>y</P></annotation-xml></math>"_s,
        u"<svg><p>out</p></svg>"_s, u"<svg><title>T</title><desc><B>d</B></desc></svg>"_s, u"<![CDATA[ x > y ]]>"_s,
        u"\n"_s, u"\u00e9t\u00e9 <\u00c9L attr=1>"_s};
    QString page;
    const int count = 5 + random.bounded(40);
    for (int k = 0; k < count; ++k) {
        if (random.bounded(3) == 0) {
            page += pieces.at(random.bounded(int(pieces.size())));
            continue;
        }
        const bool end = random.bounded(4) == 0;
        page += (end ? u"</"_s : u"<"_s) + names.at(random.bounded(int(names.size())));
        for (int a = random.bounded(4); a > 0; --a) {
            page += u" "_s + attributes.at(random.bounded(int(attributes.size())));
            if (random.bounded(3) != 0)
                page += u"="_s + values.at(random.bounded(int(values.size())));
        }
        page += random.bounded(6) == 0 ? u"/>"_s : u">"_s;
    }
    if (random.bounded(5) == 0)
        page += u"<p Class=\"unfinished"_s; // a tag the text ends inside
    return page;
}

bool differsOnlyInAsciiCase(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a.at(i).unicode(), y = b.at(i).unicode();
        const auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; };
        if (x != y && (lower(x) != lower(y) || !((x | 0x20) >= u'a' && (x | 0x20) <= u'z')))
            return false;
    }
    return true;
}

} // namespace

class NamesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void changesNamesAndNothingElse_data();
    void changesNamesAndNothingElse();
    void fastPathAgreesWithTheReference();
    void convertingAgainFindsTheSameNames();
    void anHtml5ParserBuildsTheSameDocument();
};

void NamesTest::changesNamesAndNothingElse_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("lower");
    QTest::newRow("values keep their case") << u"<A HREF=\"Page.html\" Title='Home' ID=Top>Link</A>"_s
                                            << u"<a href=\"Page.html\" title='Home' id=Top>Link</a>"_s;
    QTest::newRow("script content, its end tag changes") << u"<SCRIPT>if (a < B) x = \"<P>\";</SCRIPT>"_s
                                                         << u"<script>if (a < B) x = \"<P>\";</script>"_s;
    QTest::newRow("escaped script") << u"<script><!-- <SCRIPT> </SCRIPT> --></SCRIPT><B>"_s
                                    << u"<script><!-- <SCRIPT> </SCRIPT> --></script><b>"_s;
    QTest::newRow("rcdata") << u"<TITLE><B>x</B></TITLE><TEXTAREA></TITLE></TextArea>"_s
                            << u"<title><B>x</B></title><textarea></TITLE></textarea>"_s;
    QTest::newRow("comments and bogus comments") << u"<!-- <B> --><?XML V?></ 3><!DOCTYPE HTML><B>"_s
                                                 << u"<!-- <B> --><?XML V?></ 3><!DOCTYPE HTML><b>"_s;
    QTest::newRow("not tags") << u"a < B, <3, < P>, &AMP;"_s << u"a < B, <3, < P>, &AMP;"_s;
    QTest::newRow("svg keeps its case") << u"<SVG viewBox=1><linearGradient/></SVG><B>"_s
                                        << u"<SVG viewBox=1><linearGradient/></SVG><b>"_s;
    QTest::newRow("html inside svg breaks out of it") << u"<svg><P>x</P><STYLE><B></STYLE>"_s
                                                      << u"<svg><p>x</p><style><B></style>"_s;
    QTest::newRow("cdata in foreign content only") << u"<svg><![CDATA[ > <B> ]]></svg><![CDATA[ > <B> ]]>"_s
                                                   << u"<svg><![CDATA[ > <B> ]]></svg><![CDATA[ > <b> ]]>"_s;
    QTest::newRow("nested svg closes one at a time")
        << u"<SVG><SVG><SVG></SVG><X></SVG><X></SVG><X><MATH><SVG></MATH><X>"_s
        << u"<SVG><SVG><SVG></SVG><X></SVG><X></SVG><x><MATH><SVG></MATH><x>"_s;
    QTest::newRow("non-ascii letters stay") << u"<L\u00c9 \u00c4B=1><\u00c9L>"_s << u"<l\u00c9 \u00c4b=1><\u00c9L>"_s;
    QTest::newRow("unfinished tag stays") << u"<B>x<P CLASS=\"y"_s << u"<b>x<P CLASS=\"y"_s;
    QTest::newRow("plaintext to the end") << u"<PLAINTEXT><B></PLAINTEXT>"_s << u"<plaintext><B></PLAINTEXT>"_s;
}

void NamesTest::changesNamesAndNothingElse()
{
    QFETCH(QString, input);
    QFETCH(QString, lower);
    for (NameKernel kernel : {NameKernel::Reference, NameKernel::Fast}) {
        QCOMPARE(changeNameCase(input, CaseMode::Lower, kernel), lower);
        // Upper case changes the same characters the other way.
        const QString upper = changeNameCase(input, CaseMode::Upper, kernel);
        for (const auto &[start, end] : changeableNameRanges(input)) {
            for (qsizetype i = start; i < end; ++i)
                QVERIFY(!(upper.at(i) >= u'a' && upper.at(i) <= u'z'));
        }
        QVERIFY(differsOnlyInAsciiCase(input, upper));
    }
}

void NamesTest::fastPathAgreesWithTheReference()
{
    QRandomGenerator random(20261207);
    const QString alphabet = u"<>/!?-=\"' \tabcdeSCRIPTstyle[]CDATA&;\u00e9\nsvgmathp"_s;
    for (int round = 0; round < 3000; ++round) {
        QString text;
        if (round % 2) {
            text = randomPage(quint32(round));
        } else {
            // Random characters, with long runs where the vector search works.
            for (int n = random.bounded(300); n > 0; --n) {
                const QChar c = alphabet.at(random.bounded(int(alphabet.size())));
                text += random.bounded(10) == 0 ? QString(random.bounded(40), c) : QString(c);
            }
        }
        for (CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
            const QString reference = changeNameCase(text, mode, NameKernel::Reference);
            const QString fast = changeNameCase(text, mode, NameKernel::Fast);
            if (fast != reference)
                QFAIL(qPrintable(u"round %1: the fast path gives \"%2\" for \"%3\", the reference \"%4\""_s.arg(round).arg(fast, text, reference)));
            QVERIFY(differsOnlyInAsciiCase(text, fast));
        }
    }
}

void NamesTest::convertingAgainFindsTheSameNames()
{
    // The output tokenizes as the input did: the same names at the same places.
    for (quint32 seed = 1; seed <= 500; ++seed) {
        const QString page = randomPage(seed);
        for (CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
            const QString converted = changeNameCase(page, mode);
            QCOMPARE(changeableNameRanges(converted), changeableNameRanges(page));
            QCOMPARE(changeNameCase(converted, mode), converted);
        }
    }
}

void NamesTest::anHtml5ParserBuildsTheSameDocument()
{
    // Debian's own Python, which has Debian's html5lib.
    const QString python = QStandardPaths::findExecutable(u"python3"_s, {u"/usr/bin"_s});
    if (python.isEmpty() || QProcess::execute(python, {u"-c"_s, u"import html5lib"_s}) != 0)
        QSKIP("html5lib is not installed (Debian package python3-html5lib)");
    QTemporaryDir dir;
    QStringList pages;
    for (quint32 seed = 1; seed <= 300; ++seed)
        pages.append(randomPage(seed * 7919));
    pages.append(QString::fromUtf8(TestFiles::read(QStringLiteral(QUILLMARK_SOURCE_DIR "/Samples/02-script-and-style.html"))));
    pages.append(QString::fromUtf8(TestFiles::read(QStringLiteral(QUILLMARK_SOURCE_DIR "/Samples/03-comments-and-entities.htm"))));
    int written = 0;
    for (const QString &page : std::as_const(pages)) {
        for (CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
            const QString stem = dir.filePath(QString::number(written++));
            TestFiles::write(stem + u".in"_s, page.toUtf8());
            TestFiles::write(stem + u".out"_s, changeNameCase(page, mode).toUtf8());
        }
    }
    QProcess oracle;
    oracle.setProcessChannelMode(QProcess::MergedChannels);
    oracle.start(python, {QStringLiteral(QUILLMARK_SOURCE_DIR "/tests/same-document.py"), dir.path()});
    QVERIFY(oracle.waitForFinished(300000));
    const QByteArray report = oracle.readAll();
    QVERIFY2(oracle.exitCode() == 0, report.constData());
    QCOMPARE(report.trimmed(), QByteArray::number(written) + " pairs parse to the same document");
}

QTEST_GUILESS_MAIN(NamesTest)
#include "tst_names.moc"
