// "Tag and attribute names only": what changes, what never does, the fast
// path against the reference, the names tree construction gives (checked
// against parse5, which works out the exact output a page must give), and two
// independent HTML parsers (parse5 and html5lib) building the same document
// from every input and its output.
#include "TestFiles.h"

#include "engine/HtmlTreeBuilder.h"
#include "engine/NameCase.h"
#include "engine/NameMarks.h"
#include "engine/TagScanKernels.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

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

// Pages made of what tree construction decides on: svg and math inside each
// other, integration points, tags that break out of foreign content,
// misnested end tags, tables, template, frameset, raw text and comments.
QString treePage(quint32 seed)
{
    QRandomGenerator random(seed);
    const auto pick = [&](const QStringList &list) { return list.at(random.bounded(int(list.size()))); };
    const auto spell = [&](QString name) {
        switch (random.bounded(3)) {
        case 0: return name.toUpper();
        case 1: name[0] = name[0].toUpper(); return name;
        default: return name;
        }
    };
    const QStringList html{u"div"_s, u"p"_s, u"span"_s, u"b"_s, u"i"_s, u"a"_s, u"font"_s, u"nobr"_s, u"em"_s,
                           u"li"_s, u"ul"_s, u"dd"_s, u"h1"_s, u"pre"_s, u"center"_s, u"button"_s, u"form"_s,
                           u"object"_s, u"marquee"_s, u"ruby"_s, u"rt"_s, u"br"_s, u"img"_s, u"image"_s, u"hr"_s,
                           u"input"_s, u"meta"_s, u"link"_s, u"body"_s, u"head"_s, u"html"_s, u"code"_s};
    const QStringList table{u"table"_s, u"tr"_s, u"td"_s, u"th"_s, u"tbody"_s, u"thead"_s, u"caption"_s,
                            u"col"_s, u"colgroup"_s};
    const QStringList frames{u"frameset"_s, u"frame"_s, u"noframes"_s, u"template"_s};
    const QStringList foreign{u"svg"_s, u"math"_s, u"g"_s, u"path"_s, u"foreignObject"_s, u"desc"_s, u"title"_s,
                              u"mi"_s, u"mo"_s, u"mtext"_s, u"annotation-xml"_s, u"mglyph"_s, u"malignmark"_s,
                              u"linearGradient"_s, u"mrow"_s};
    const QStringList rawText{u"style"_s, u"script"_s, u"textarea"_s, u"title"_s, u"xmp"_s, u"iframe"_s,
                              u"noscript"_s, u"noembed"_s};
    const QStringList attributes{u"ID"_s, u"Class"_s, u"viewBox"_s, u"xlink:HREF"_s, u"Color"_s, u"face"_s,
                                 u"Type"_s, u"definitionURL"_s, u"data-X"_s};
    const QStringList values{u"x"_s, u"\"hidden\""_s, u"'text/html'"_s, u"\"<B>\""_s, u"1 2"_s};
    const QStringList texts{u"x"_s, u" "_s, u"\n  "_s, u"Text &amp; more"_s, u"<!-- <B>a</B> -->"_s,
                            u"<!--x"_s, u"-->"_s, u"<![CDATA[ <B> ]]>"_s, u"a < B"_s, u"</ x>"_s, u"<?PI x?>"_s};
    QString page;
    switch (random.bounded(4)) {
    case 0: page += u"<!DOCTYPE html>"_s; break;
    case 1: page += u"<!doctype HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">"_s; break;
    default: break;
    }
    for (int k = 10 + random.bounded(50); k > 0; --k) {
        const int kind = random.bounded(20);
        if (kind < 3) {
            page += pick(texts);
            continue;
        }
        if (kind == 3) {
            // Raw text whose content looks like markup; whether it stays
            // text depends on where the tag stands.
            const QString name = pick(rawText);
            page += u"<"_s + spell(name) + u"><B ID=x><!--</"_s + spell(name) + u"><I>--></"_s + spell(name) + u">"_s;
            continue;
        }
        const QStringList &pool = kind < 9 ? html : kind < 12 ? table : kind < 13 ? frames : foreign;
        QString name = pick(pool);
        const bool end = random.bounded(3) == 0;
        page += (end ? u"</"_s : u"<"_s) + spell(name);
        if (!end && name == u"annotation-xml"_s && random.bounded(2))
            page += random.bounded(2) ? u" Encoding=\"TEXT/html\""_s : u" encoding=application/xhtml+xml"_s;
        if (!end && name == u"font"_s && random.bounded(2))
            page += u" COLOR=red"_s;
        for (int a = random.bounded(3); a > 0; --a) {
            page += u" "_s + pick(attributes);
            if (random.bounded(3))
                page += u"="_s + pick(values);
        }
        page += random.bounded(8) == 0 ? u"/>"_s : u">"_s;
    }
    if (random.bounded(10) == 0)
        page += u"<plaintext><B>the rest</B>"_s;
    return page;
}

// A tree page after a long list of active formatting elements: start tags of
// a few names and attributes (so three of a kind meet), end tags that
// misnest, markers, and paragraphs whose text reopens what they closed.
QString longListPage(quint32 seed)
{
    QRandomGenerator random(seed);
    const QStringList names{u"b"_s, u"i"_s, u"a"_s, u"font"_s, u"nobr"_s, u"em"_s};
    const QStringList attributes{u""_s, u" class=x"_s, u" id=1"_s, u" class=x id=1"_s};
    QString page;
    for (int k = 60 + random.bounded(60); k > 0; --k) {
        const QString name = names.at(random.bounded(int(names.size())));
        switch (random.bounded(20)) {
        case 0: case 1: page += u"</"_s + name + u'>'; break;
        case 2: case 3: page += u"<p>x"_s; break;
        case 4: page += u"<object>"_s; break;
        case 5: page += u"</object>"_s; break;
        default: page += u'<' + name + attributes.at(random.bounded(int(attributes.size()))) + u'>';
        }
    }
    return page + treePage(seed);
}

// Inputs written for the tree construction steps: each exercises one.
QStringList treeConstructionInputs()
{
    return {
        // The rows of the table that started this.
        u"<svg><foreignObject><p></foreignObject><style><b>x</b></style>"_s,
        u"<math><mo><p></mo><script><ruby>"_s,
        u"<math><annotation-xml><DIV ID=x></DIV></math>"_s,
        u"<svg><math><title><style><b>x</b>"_s,
        u"<div><svg></div><style><b>x</b></style>"_s,
        u"<svg><g><desc></g><style><!--</style></svg><b>-->"_s,
        u"<frameset><textarea><!--</textarea><b ID=x>--></frameset>"_s,
        u"<template><col><textarea><!--</textarea><b>--></template>"_s,
        // Integration points and breakout.
        u"<MATH><ANNOTATION-XML ENCODING=\"Text/HTML\"><DIV ID=x><STYLE><B></STYLE></DIV></ANNOTATION-XML></MATH>"_s,
        u"<math><annotation-xml encoding=text/html><svg><foreignObject><B>x</B></foreignObject></svg>"_s,
        u"<math><annotation-xml><svg viewBox=1><B>"_s,
        u"<svg><desc><svg><title><I>x</I></title></svg></desc><FONT COLOR=red>y</FONT></svg>"_s,
        u"<svg><FONT Face=x>out</FONT><font>in</font></svg>"_s,
        u"<math><mi><mglyph><malignmark><B>x</B></mi></math>"_s,
        u"<svg><p></p><g></g></svg>"_s,
        u"<svg></p><g></br></svg>"_s,
        u"<svg><g><g></G></svg><b>"_s,
        u"<svg><script>if (a<B) x = '<I>';</script></svg><script><B></script>"_s,
        // End tags closing several elements, foreign ones among them.
        u"<table><tr><td><svg><g></table><style><B></style>"_s,
        u"<a><svg><g></a><style><B></style>"_s,
        u"<dl><dd><math><mi></dd><style><B></style>"_s,
        u"<fieldset><legend><svg></legend></fieldset><xmp><B></xmp>"_s,
        u"<template><svg></template><textarea><B></textarea>"_s,
        u"<b><p><svg><foreignObject><I></b>x</I>"_s,
        // Elements left open before tables, where the end of each table
        // looks for the mode to go back to (and may go straight to where the
        // last look stopped).
        u"<div><table><tr><td>1</table><span><table><caption><svg><g></table><style><B></style>"_s,
        u"<template><div><table><tr><td></table><div><table></table></template><table><tr><td><div></table><textarea><B></textarea>"_s,
        u"<select><option><table><tr><td><div></table></select><div><table><colgroup></table><svg><linearGradient/></svg>"_s,
        u"<table><tr><td><div><table><tr><td>1</table><div><table></table><svg><g></table><xmp><B></xmp>"_s,
        // Misnested formatting elements and the adoption agency.
        u"<b><i></b></i><div><b><p>x</b>y</p></div>"_s,
        u"<a><b><div><a>x</a></div></b></a><style><B></style>"_s,
        u"<b><b><b><b>x</b></b></b></b><p>y"_s,
        u"<nobr><nobr>x</nobr>"_s,
        // Tables.
        u"<table><caption><svg></caption><style><B></style></table>"_s,
        u"<table><colgroup><col><textarea><B></textarea></table>"_s,
        u"<table><input type=hidden><input TYPE=Text><tr><td>x</td><td><table></table></table>"_s,
        u"<table>x<style><B></style><tr><th><svg></th><xmp><B></xmp>"_s,
        u"<table><tbody><tr></tbody></tr><td></table><noscript><B></noscript>"_s,
        // Template and frameset.
        u"<template><tr><td><style><B></style></td></tr></template><B>"_s,
        u"<template><template><col></template><col><textarea><B></textarea></template>"_s,
        u"<frameset><frame><noframes><B></noframes><svg><style><B></style></frameset>"_s,
        u"<frameset></frameset><textarea><B></textarea></html><xmp><B></xmp><noframes><I></noframes>"_s,
        u"<p>x</p><frameset><frame></frameset>"_s,
        u"<body>x</body></html><textarea><B></textarea>"_s,
        // The head and raw text.
        u"<head><noscript><B></noscript><title><I></title></head><style><B></style>"_s,
        u"<html><head></head>x<title><B></title><script><B></script>"_s,
        u"<!DOCTYPE html><p><table><textarea><B></textarea>"_s,
        u"<p><table><textarea><B></textarea>"_s,
        u"<!-- <B> --><!DOCTYPE html><!-- <I> --><html><B>"_s,
        u"<plaintext></plaintext><B>"_s,
        u"<svg><plaintext></plaintext><B>"_s,
        // Deep stacks with many end tags that close nothing, in HTML and in
        // foreign content, and long runs of formatting elements.
        u"<span>"_s.repeated(300) + u"</i>"_s.repeated(300) + u"<style><B></style>"_s,
        u"<Q>"_s.repeated(200) + u"</Foo>"_s.repeated(200) + u"</q>"_s.repeated(100) + u"<xmp><B></xmp>"_s,
        u"<i><div>"_s + u"<span>"_s.repeated(200) + u"</i>"_s.repeated(200) + u"<textarea><B></textarea>"_s,
        u"<svg>"_s + u"<g><a>"_s.repeated(300) + u"</x>"_s.repeated(300) + u"</G></svg><style><B></style>"_s,
        u"<x><svg>"_s + u"<g>"_s.repeated(200) + u"</X>"_s.repeated(50) + u"<style><B></style>"_s,
        u"<math><mi><svg>"_s + u"<foo>"_s.repeated(200) + u"</bar></Foo></P>"_s.repeated(50) + u"<style><B></style>"_s,
        u"<a><b><i><u>"_s.repeated(150) + u"</a>"_s.repeated(150) + u"<style><B></style>"_s,
        u"<b><i><u><s>"_s.repeated(100) + u"<div>x</b>"_s.repeated(100) + u"</i>"_s.repeated(100) + u"<xmp><B></xmp>"_s,
        u"<p><li>"_s.repeated(200) + u"</p></li>"_s.repeated(200) + u"<plaintext><B>"_s,
        // The same end tag again and again under a special element, with
        // the stack changing above it and below it in between.
        u"<label><div>"_s + u"<span>"_s.repeated(100) + u"</label><b></b><p></label></p></Label>"_s.repeated(50)
            + u"</div></label><style><B></style>"_s,
        u"<q><div><q><span>"_s + u"</q><i><em></q></i></q>x</em></q>"_s.repeated(40) + u"<textarea><B></textarea>"_s,
        u"<x><div><svg>"_s + u"<g>"_s.repeated(100) + u"</x><g></x></g></X><x></x></x>"_s.repeated(50)
            + u"</svg></x><xmp><B></xmp>"_s,
        u"<svg><x><g><desc><g>"_s + u"</x><g></x></g></x>"_s.repeated(30) + u"</desc></x><style><B></style>"_s,
        u"<x><div><span></x></div><svg><g></x><style><B></style>"_s,
        u"<math><annotation-xml encoding=text/html><svg><foreignObject><p><math></svg></p></foreignObject><g></svg><style><B></style>"_s,
        u"<math><x><mi><mo><x>"_s + u"</x><x></x><mi></x></mi></x>"_s.repeated(30) + u"<style><B></style>"_s,
        // Names of HTML elements on SVG elements: an end tag the rules for
        // foreign content hand on to those for HTML content closes no SVG
        // "desc", and only HTML elements reset the insertion mode.
        u"<SVG><DESC><MALIGNMARK><MATH></DESC><STYLE><B></STYLE>"_s,
        u"<svg><desc><b><svg></desc></b><style><B></style>"_s,
        u"<SVG><TEMPLATE><FOREIGNOBJECT><TABLE></TABLE><SVG><TR>"_s,
        u"<svg><tr><foreignObject><table><td></table><svg><style><B></style>"_s,
        u"<math><template><mi><table><caption></table><textarea><B></textarea>"_s,
        u"<math><colgroup><mi><table></table><style><B></style>"_s,
    };
}

// "select" has been parsed differently since 2025, and both oracles predate
// that: pages with one stay out of their comparisons. Where else an oracle
// follows an older rule, its script leaves the page out and counts it.
bool oraclesParseAlike(const QString &page)
{
    return !page.contains(u"select"_s, Qt::CaseInsensitive);
}

// The counts in an oracle's verdict "N <compared>; M left out ...".
std::pair<int, int> comparedAndLeftOut(const QByteArray &report)
{
    const QList<QByteArray> words = report.split(' ');
    int leftOut = -1;
    for (qsizetype k = 1; k < words.size(); ++k) {
        if (words.at(k - 1).endsWith(';'))
            leftOut = words.at(k).toInt();
    }
    bool ok = false;
    const int compared = words.value(0).toInt(&ok);
    return {ok ? compared : -1, leftOut};
}

QString nodePath()
{
    return QStandardPaths::findExecutable(u"node"_s);
}

// Runs a program on a folder of pages; its last line is the verdict.
QByteArray runOracle(const QString &program, const QStringList &arguments)
{
    QProcess oracle;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"NODE_PATH"_s, u"/usr/share/nodejs"_s); // Debian's node modules
    oracle.setProcessEnvironment(environment);
    oracle.setProcessChannelMode(QProcess::MergedChannels);
    oracle.start(program, arguments);
    if (!oracle.waitForFinished(600000))
        return "the oracle did not finish: " + oracle.errorString().toUtf8();
    return oracle.readAll().trimmed();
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
    void tagsCutAnywhereAgreeWithTheReference();
    void tagsAtEveryPlaceInTheMarkedBlocksAgree();
    void vectorMarksAgreeWithTheScalarOnes();
    void convertingAgainFindsTheSameNames();
    void anHtml5ParserBuildsTheSameDocument();
    void namesAsABrowserBuildsThePage_data();
    void namesAsABrowserBuildsThePage();
    void generatedPagesKeepTheirProperties();
    void namesThatSwitchTheTokenizerAndNearMisses();
    void aTreeNeededLateGivesWhatItWouldFromTheStart();
    void theShortWayThroughTheBodyBuildsTheSameStack();
    void bytesConvertAsTheirUnitsDo();
    void aByteOrderMarkIsNoPartOfThePage();
    void parse5GivesTheSameNames();
    void aDeepNestOfSvgConverts();
    void shortcutsBuildTheSameStackAsThePlainWay();
    void gapsLeftInTheStackKeepItsOrder();
    void longListsOfFormattingElementsConvert_data();
    void longListsOfFormattingElementsConvert();
    void namesPastManyDistinctOnesKeepApart();
    void aDeepStackOfManyDistinctElementsKeepsThem_data();
    void aDeepStackOfManyDistinctElementsKeepsThem();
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
            for (NameKernel kernel : {NameKernel::Fast, NameKernel::FastSse2}) {
                const QString fast = changeNameCase(text, mode, kernel);
                if (fast != reference)
                    QFAIL(qPrintable(u"round %1: the fast path gives \"%2\" for \"%3\", the reference \"%4\""_s.arg(round).arg(fast, text, reference)));
                QVERIFY(differsOnlyInAsciiCase(text, fast));
            }
        }
    }
}

void NamesTest::tagsCutAnywhereAgreeWithTheReference()
{
    // Tags near the plain form <name a="v" b='w'>, and each of them cut at
    // every length: the fast path takes names and plain attributes several
    // characters at a time, and must stop where the reference's states do.
    const QStringList names = {u"p"_s, u"DIV"_s, u"Table"_s, u"svg"_s, u"foreignObject"_s, u"a\u00e9b"_s, u"x\u0000y"_s,
                               u"abcdefghijkl"_s, u"Title"_s, u"tExtarea"_s, u"mI"_s,
                               u"Ab\u9fa5\u000bC\u0001\uffffDefG\u8000h"_s};
    const QStringList attributes = {u" a=\"v\""_s, u" Class='x y'"_s, u" ID=\"\""_s, u" data-Name=\"<b>\""_s,
                                    u" href=x.html"_s, u" checked"_s, u"  two=\"spaces\""_s, u"\tTab=\"v\""_s,
                                    u" =odd"_s, u" a\u00e9=\"v\""_s, u" open=\"never closed"_s, u" q='a\"b'"_s,
                                    u"/"_s, u" x=\"v\"y=\"w\""_s, u" Aa=\n\"v\""_s, u" b =\"v\""_s,
                                    u" Lo\u000bNg\u8000\u001fName=\"v\""_s};
    QRandomGenerator random(20261208);
    for (int round = 0; round < 1500; ++round) {
        QString tag = u"<"_s + (random.bounded(4) == 0 ? u"/"_s : QString()) + names.at(random.bounded(int(names.size())));
        for (int a = random.bounded(4); a > 0; --a)
            tag += attributes.at(random.bounded(int(attributes.size())));
        tag += random.bounded(5) == 0 ? u"/>"_s : u">"_s;
        const QString text = u"<p>text "_s + tag + u"More</p><B>x</b>"_s;
        for (qsizetype cut = 0; cut <= text.size(); ++cut) {
            const QString piece = text.left(cut);
            for (CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
                QString reference = piece, fast = piece;
                const bool referenceChanged = changeNameCaseInPlace(reinterpret_cast<char16_t *>(reference.data()), reference.size(),
                                                                    mode, NameKernel::Reference);
                const bool fastChanged = changeNameCaseInPlace(reinterpret_cast<char16_t *>(fast.data()), fast.size(), mode,
                                                               NameKernel::Fast);
                if (fast != reference)
                    QFAIL(qPrintable(u"the fast path gives \"%1\" for \"%2\", the reference \"%3\""_s.arg(fast, piece, reference)));
                // Whether anything changed decides whether a file is written.
                QCOMPARE(referenceChanged, reference != piece);
                QCOMPARE(fastChanged, fast != piece);
            }
        }
    }
}

// The fast path finds "<", the ends of names and the quotes from marks made
// for 64 units at a time and kept for the 128 from where it last looked for
// a tag. Each tag here stands at every place from 0 to 140 units into the
// text, so that its parts fall on both sides of a block's edge and past the
// marks kept; the fast path, with 256-bit vectors and without, must give what
// the reference gives, in units and in bytes.
void NamesTest::tagsAtEveryPlaceInTheMarkedBlocksAgree()
{
    const QString longValue = QString(70, u'V');
    const QStringList tags = {
        u"<Div Class=\"x\" ID='y'>"_s,
        u"</SPAN>"_s,
        u"<A HRef=\"it's\" Title='say \"hi\"' Data-X=\"1\">"_s, // the other quote inside a value
        u"<P Title=\""_s + longValue + u"\" Lang=\"en\">"_s,  // a value longer than a block
        u"<Data-Very-Long-Element-Name-Indeed-Longer-Than-Sixty-Four-Units-Of-Text-In-All Id=\"x\">"_s,
        u"<B=c Id=\"x\">"_s,        // "=" in a tag name
        u"<I\u0001x Id=\"x\">"_s,   // a control in a tag name, no space
        u"<Em A\u0001b=\"x\" C=\"d\">"_s,
        u"<Td Id=\"\u8022\u00e9\" Ab\u8000C=\"x\">"_s, // units far above ASCII
        u"<Th\u013ex Id=\"\u0122\" A\u0120b\u013d=\"x\">"_s, // and units whose low byte is marked
        u"<Q\tId=\"x\"\nLang='y'>"_s,
        u"<Col Span=\"\" Width='' Id=\"\">"_s, // a quote just before the one looked for
        u"<Title>a <B> b</TITLE>"_s,
        u"<Br Clear=\"all\"/>"_s,
        u"<Ul Id=\"never closed>"_s,
        u"<Ol Id=\"x\" "_s,
    };
    for (const QString &tag : tags) {
        for (int place = 0; place <= 140; ++place) {
            for (int after : {0, 3, 200}) {
                const QString text = QString(place, u'x') + tag + QString(after, u'y') + u"<Hr>"_s;
                for (CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
                    const QString reference = changeNameCase(text, mode, NameKernel::Reference);
                    QByteArray referenceBytes = text.toLatin1();
                    changeNameCaseInPlace(reinterpret_cast<uchar *>(referenceBytes.data()), referenceBytes.size(), mode,
                                          NameKernel::Reference);
                    for (NameKernel kernel : {NameKernel::Fast, NameKernel::FastSse2}) {
                        const QString fast = changeNameCase(text, mode, kernel);
                        if (fast != reference)
                            QFAIL(qPrintable(u"kernel %1 gives \"%2\" for \"%3\", the reference \"%4\""_s.arg(int(kernel)).arg(fast, text, reference)));
                        QByteArray bytes = text.toLatin1();
                        changeNameCaseInPlace(reinterpret_cast<uchar *>(bytes.data()), bytes.size(), mode, kernel);
                        if (bytes != referenceBytes)
                            QFAIL(qPrintable(u"kernel %1 gives \"%2\" for the bytes of \"%3\", the reference \"%4\""_s.arg(int(kernel)).arg(QString::fromLatin1(bytes), text, QString::fromLatin1(referenceBytes))));
                    }
                }
            }
        }
    }
}

// The marks the fast path finds tags by, with 128-bit and 256-bit vectors,
// against the scalar loop, on random units and bytes drawn mostly from those
// that are marked and those whose low byte would be if a unit were cut to it.
void NamesTest::vectorMarksAgreeWithTheScalarOnes()
{
    const QList<char16_t> likely = {u'<', u'>', u'/', u'=', u'"', u'\'', u' ', u'\t', u'\n', 0x0C, u'\r', 0, 0x01, 0x1F,
                                    0x20, 0x21, u'a', u'Z', 0x7F, 0x80, 0xA0, 0xFF, 0x13C, 0x13E, 0x122, 0x120, 0x12F,
                                    0x7FFF, 0x8000, 0x803C, 0x8022, 0xFF1C, 0xFFFF};
    QRandomGenerator random(20261209);
    const auto same = [](const NameMarks::Marks &a, const NameMarks::Marks &b) {
        return a.lessThans == b.lessThans && a.nameEnds == b.nameEnds && a.quotes == b.quotes;
    };
    int compared = 0;
    for (int round = 0; round < 20000; ++round) {
        char16_t units[64];
        uchar bytes[64];
        for (int k = 0; k < 64; ++k) {
            units[k] = random.bounded(4) ? likely.at(random.bounded(int(likely.size()))) : char16_t(random.bounded(0x10000));
            bytes[k] = uchar(random.bounded(4) ? likely.at(random.bounded(int(likely.size()))) : random.bounded(256));
        }
        const NameMarks::Marks scalarUnits = NameMarks::scalarMarks(units);
        const NameMarks::Marks scalarBytes = NameMarks::scalarMarks(bytes);
#if defined(__SSE2__)
        QVERIFY(same(NameMarks::sse2Marks(units), scalarUnits));
        QVERIFY(same(NameMarks::sse2Marks(bytes), scalarBytes));
        ++compared;
#endif
#if defined(QUILLMARK_AVX2)
        if (TagScanKernels::avx2Available()) {
            QVERIFY(same(NameMarks::avx2Marks(units), scalarUnits));
            QVERIFY(same(NameMarks::avx2Marks(bytes), scalarBytes));
            ++compared;
        }
#endif
    }
    if (compared == 0)
        QSKIP("no vector unit here: the scalar marks are the only ones");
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
    QVERIFY2(!python.isEmpty() && QProcess::execute(python, {u"-c"_s, u"import html5lib"_s}) == 0,
             "html5lib is missing: scripts/test.sh installs the Debian package python3-html5lib");
    QTemporaryDir dir;
    QStringList pages;
    for (quint32 seed = 1; seed <= 300; ++seed)
        pages.append(randomPage(seed * 7919));
    for (quint32 seed = 1; seed <= 1500; ++seed)
        pages.append(treePage(seed));
    pages += treeConstructionInputs();
    pages.append(QString::fromUtf8(TestFiles::read(QStringLiteral(QUILLMARK_SOURCE_DIR "/Samples/02-script-and-style.html"))));
    pages.append(QString::fromUtf8(TestFiles::read(QStringLiteral(QUILLMARK_SOURCE_DIR "/Samples/03-comments-and-entities.htm"))));
    int written = 0;
    for (const QString &page : std::as_const(pages)) {
        if (!oraclesParseAlike(page))
            continue;
        for (CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
            const QString stem = dir.filePath(QString::number(written++));
            TestFiles::write(stem + u".in"_s, page.toUtf8());
            TestFiles::write(stem + u".out"_s, changeNameCase(page, mode).toUtf8());
        }
    }
    const QByteArray report = runOracle(python, {QStringLiteral(QUILLMARK_SOURCE_DIR "/tests/same-document.py"), dir.path()});
    qInfo("html5lib: %s", report.constData());
    QVERIFY2(report.contains(" pairs parse to the same document; "), report.constData());
    const auto [compared, leftOut] = comparedAndLeftOut(report);
    QCOMPARE(compared + leftOut, written);
    QVERIFY2(leftOut < written / 3, report.constData());
}

void NamesTest::namesAsABrowserBuildsThePage_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("lower");
    QTest::newRow("p open in foreignObject: its end tag is ignored, style is HTML")
        << u"<svg><foreignObject><p></foreignObject><style><b>x</b></style>"_s
        << u"<svg><foreignObject><P></FOREIGNOBJECT><STYLE><b>x</b></STYLE>"_s
        << u"<svg><foreignObject><p></foreignobject><style><b>x</b></style>"_s;
    QTest::newRow("p open in mo: script is HTML")
        << u"<math><mo><P></mo><script><ruby>"_s << u"<math><mo><P></MO><SCRIPT><ruby>"_s
        << u"<math><mo><p></mo><script><ruby>"_s;
    QTest::newRow("annotation-xml without an HTML encoding: div breaks out")
        << u"<math><annotation-xml><DIV ID=x></DIV></math>"_s << u"<math><annotation-xml><DIV ID=x></DIV></MATH>"_s
        << u"<math><annotation-xml><div id=x></div></math>"_s;
    QTest::newRow("math inside svg is SVG: its title is an integration point")
        << u"<svg><math><title><style><b>x</b>"_s << u"<svg><math><title><STYLE><b>x</b>"_s
        << u"<svg><math><title><style><b>x</b>"_s;
    QTest::newRow("an HTML end tag closes the svg inside it")
        << u"<div><svg></div><style><b>x</b></style>"_s << u"<DIV><svg></DIV><STYLE><b>x</b></STYLE>"_s
        << u"<div><svg></div><style><b>x</b></style>"_s;
    QTest::newRow("a foreign end tag closes desc: style is SVG's, the rest a comment")
        << u"<SVG><G><DESC></G><STYLE><!--</style></svg><b>-->"_s << u"<SVG><G><DESC></G><STYLE><!--</style></svg><b>-->"_s
        << u"<SVG><G><DESC></G><STYLE><!--</style></svg><b>-->"_s;
    QTest::newRow("start tags ignored in frameset switch nothing")
        << u"<frameset><textarea><!--</textarea><b ID=x>--></frameset>"_s
        << u"<FRAMESET><TEXTAREA><!--</textarea><b ID=x>--></FRAMESET>"_s
        << u"<frameset><textarea><!--</textarea><b ID=x>--></frameset>"_s;
    QTest::newRow("ignored in column group inside template")
        << u"<Template><Col><Textarea><!--</textarea><b>--></Template>"_s
        << u"<TEMPLATE><COL><TEXTAREA><!--</textarea><b>--></TEMPLATE>"_s
        << u"<template><col><textarea><!--</textarea><b>--></template>"_s;
    QTest::newRow("an end tag ignored under div closes its element once div is gone")
        << u"<x><div><span></x></div><svg><g></x><style><B></style>"_s
        << u"<X><DIV><SPAN></X></DIV><svg><g></X><STYLE><B></STYLE>"_s
        << u"<x><div><span></x></div><svg><g></x><style><B></style>"_s;
    QTest::newRow("a foreign end tag handed on at p closes its element once p is gone")
        << u"<math><annotation-xml encoding=text/html><svg><foreignObject><p><math></svg></p></foreignObject><g></svg><style><B></style>"_s
        << u"<math><annotation-xml encoding=text/html><svg><foreignObject><P><math></SVG></P></foreignObject><g></svg><STYLE><B></STYLE>"_s
        << u"<math><annotation-xml encoding=text/html><svg><foreignObject><p><math></svg></p></foreignObject><g></svg><style><B></style>"_s;
    QTest::newRow("an end tag handed on by the rules for foreign content closes no SVG element")
        << u"<SVG><DESC><MALIGNMARK><MATH></DESC>"_s << u"<SVG><DESC><MALIGNMARK><MATH></DESC>"_s
        << u"<SVG><DESC><malignmark><MATH></desc>"_s;
    QTest::newRow("an SVG template does not set the insertion mode")
        << u"<SVG><TEMPLATE><FOREIGNOBJECT><TABLE></TABLE><SVG><TR>"_s << u"<SVG><TEMPLATE><FOREIGNOBJECT><TABLE></TABLE><SVG><TR>"_s
        << u"<SVG><TEMPLATE><FOREIGNOBJECT><table></table><SVG><TR>"_s;
    QTest::newRow("a MathML colgroup does not set the insertion mode")
        << u"<MATH><COLGROUP><MI><TABLE></TABLE><STYLE><B></STYLE>"_s << u"<MATH><COLGROUP><MI><TABLE></TABLE><STYLE><B></STYLE>"_s
        << u"<MATH><COLGROUP><MI><table></table><style><B></style>"_s;
    // "select" as parsed since 2025, which neither oracle follows: it may
    // hold any content, foreign content and plain text included.
    QTest::newRow("select holds SVG")
        << u"<SELECT><SVG><G></G></SVG></SELECT><B>"_s << u"<SELECT><SVG><G></G></SVG></SELECT><B>"_s
        << u"<select><SVG><G></G></SVG></select><b>"_s;
    QTest::newRow("plaintext in select")
        << u"<Select><Plaintext><B>"_s << u"<SELECT><PLAINTEXT><B>"_s << u"<select><plaintext><B>"_s;
    QTest::newRow("select in a table holds SVG, and the table's end tag closes them")
        << u"<TABLE><SELECT><SVG><G></TABLE><B>"_s << u"<TABLE><SELECT><SVG><G></TABLE><B>"_s
        << u"<table><select><SVG><G></table><b>"_s;
    // The standard opens a CDATA section wherever the adjusted current node
    // is not an HTML element, integration points included; parse5 does not.
    // A template bounds the table scope, so a table's end tag in a
    // template's rows finds no table body and is ignored: the math stays
    // open. parse5 looks past the template and closes it and the table.
    QTest::newRow("table end tag in a template's rows, under math")
        << u"<Table><Th><Template><Tr></Tr><Math></Table><Template>"_s
        << u"<TABLE><TH><TEMPLATE><TR></TR><Math></TABLE><Template>"_s
        << u"<table><th><template><tr></tr><Math></table><Template>"_s;
    // A tfoot that is not open in table scope leaves the row as it is, and
    // so the math in it; parse5 closes the row since a tr is open.
    QTest::newRow("end tag of a tfoot not open in a row, under math")
        << u"<Template><Tr><Math></Tfoot><Q>"_s << u"<TEMPLATE><TR><Math></TFOOT><Q>"_s << u"<template><tr><Math></tfoot><Q>"_s;
    QTest::newRow("CDATA in foreignObject")
        << u"<svg><foreignObject><![CDATA[></svg><b ID=x>]]>"_s << u"<svg><foreignObject><![CDATA[></svg><b ID=x>]]>"_s
        << u"<svg><foreignObject><![CDATA[></svg><b ID=x>]]>"_s;
}

void NamesTest::namesAsABrowserBuildsThePage()
{
    QFETCH(QString, input);
    QFETCH(QString, upper);
    QFETCH(QString, lower);
    for (NameKernel kernel : {NameKernel::Reference, NameKernel::Fast}) {
        QCOMPARE(changeNameCase(input, CaseMode::Upper, kernel), upper);
        QCOMPARE(changeNameCase(input, CaseMode::Lower, kernel), lower);
    }
}

void NamesTest::generatedPagesKeepTheirProperties()
{
    QStringList pages = treeConstructionInputs();
    for (quint32 seed = 1; seed <= 3000; ++seed)
        pages.append(treePage(seed));
    for (const QString &page : std::as_const(pages)) {
        for (CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
            const QString fast = changeNameCase(page, mode, NameKernel::Fast);
            if (fast != changeNameCase(page, mode, NameKernel::Reference))
                QFAIL(qPrintable(u"the fast path and the reference differ on \"%1\""_s.arg(page)));
            QVERIFY(differsOnlyInAsciiCase(page, fast));
            // The output has the same names in the same places, already in the mode's case.
            QCOMPARE(changeableNameRanges(fast), changeableNameRanges(page));
            QCOMPARE(changeNameCase(fast, mode), fast);
        }
    }
}

void NamesTest::namesThatSwitchTheTokenizerAndNearMisses()
{
    // Until a page needs the tree, the fast path tells these names apart by
    // a key of their first letters and their length; after an svg it asks
    // the tree. Each name, its near misses and a tag that must keep or lose
    // its case after it, in units and in bytes, both ways against the reference.
    const QStringList names = {u"TITLE"_s, u"TextArea"_s, u"style"_s, u"XMP"_s, u"iFrame"_s, u"NOEMBED"_s,
                               u"noFrames"_s, u"NoScript"_s, u"script"_s, u"PlainText"_s, u"plaintexT"_s,
                               u"plaintexts"_s, u"plaintexu"_s, u"plainte"_s, u"titles"_s, u"titl"_s,
                               u"s\u0174yle"_s, u"\u0153cript"_s, u"scr\u00efpt"_s, u"textare\u00e1"_s, u"xm"_s,
                               u"xmpxmpxmp"_s, u"Script"_s, u"st\u0000le"_s, u"ifram"_s, u"noscrip"_s,
                               u"SVG"_s, u"sVgs"_s, u"MATH"_s, u"Select"_s, u"TEMPLATE"_s,
                               u"templates"_s, u"FrameSet"_s, u"frame"_s, u"x\u106dp"_s, u"Ma\u1074H"_s};
    for (const QString &name : names) {
        for (const QString &before : {QString(), u"<svg></svg>"_s}) {
            // Last, the name's units are read one at a time.
            const QString last = before + u"<P>x<"_s + name + u"><B>"_s;
            for (const QString &after : {u"<B ID=x>"_s, u"</Foo><svg><Path/>"_s, u"\n"_s}) {
                const QString page = after == u"\n"_s ? last
                                                     : before + u"<P>x<"_s + name + u" Class=\"y\">a<B>b</B></"_s + name + u">"_s + after;
                for (CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
                    const QString reference = changeNameCase(page, mode, NameKernel::Reference);
                    QCOMPARE(changeNameCase(page, mode, NameKernel::Fast), reference);
                    QByteArray bytes = page.toLatin1();
                    if (QString::fromLatin1(bytes) == page) {
                        changeNameCaseInPlace(reinterpret_cast<uchar *>(bytes.data()), bytes.size(), mode);
                        QCOMPARE(QString::fromLatin1(bytes), reference);
                    }
                }
            }
        }
    }
}

void NamesTest::aTreeNeededLateGivesWhatItWouldFromTheStart()
{
    // The fast path leaves the tree out until a tag needs it, then goes
    // through the page again from the start with the tree built: names it
    // changed on the first way are changed as the second way finds them, and
    // the preview's ranges are listed once.
    const QString start = u"<HTML><Body><P Class=\"a\">x<Table><TR><TD>y</TD></TR></Table><B><I>z</B></I>"_s;
    QStringList pages;
    for (const QString &needsTree : {u"<SVG viewBox=\"0 0 1 1\"><Path/></SVG>"_s, u"<Math><MI>x</MI></Math>"_s,
                                     u"<Template><Col><Style><B></Style></Template>"_s,
                                     u"<FrameSet><Frame><Style><B></Style></FrameSet>"_s}) {
        for (int repeats : {0, 1, 40}) {
            pages.append(start.repeated(repeats) + needsTree);
            pages.append(start.repeated(repeats) + needsTree + u"<Div><Svg><Desc><B></Desc></Svg>"_s);
        }
    }
    for (const QString &page : std::as_const(pages)) {
        for (CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
            QString fast = page, reference = page;
            const bool fastChanged = changeNameCaseInPlace(reinterpret_cast<char16_t *>(fast.data()), fast.size(), mode);
            const bool referenceChanged = changeNameCaseInPlace(reinterpret_cast<char16_t *>(reference.data()), reference.size(),
                                                                mode, NameKernel::Reference);
            QCOMPARE(fast, reference);
            QCOMPARE(fastChanged, referenceChanged);
        }
        // The ranges hold exactly the letters that the two modes set apart.
        const QString upper = changeNameCase(page, CaseMode::Upper, NameKernel::Reference);
        const QString lower = changeNameCase(page, CaseMode::Lower, NameKernel::Reference);
        QVector<bool> inName(page.size());
        qsizetype last = -1;
        for (const auto &[first, end] : changeableNameRanges(page)) {
            QVERIFY2(first > last, "the ranges come in text order, each once");
            last = first;
            for (qsizetype i = first; i < end; ++i)
                inName[i] = true;
        }
        for (qsizetype i = 0; i < page.size(); ++i) {
            const bool letter = (page.at(i).unicode() | 0x20) >= u'a' && (page.at(i).unicode() | 0x20) <= u'z';
            QCOMPARE(inName[i] && letter, upper.at(i) != lower.at(i));
        }
    }
}

namespace {

// Whether two builders have the same elements open, in the same order.
bool sameOpenElements(const HtmlTreeBuilder &a, const HtmlTreeBuilder &b)
{
    if (a.openElementCount() != b.openElementCount())
        return false;
    for (qsizetype k = 0; k < a.openElementCount(); ++k) {
        if (a.openElement(k) != b.openElement(k))
            return false;
    }
    return true;
}

} // namespace

// The names rarely show what the shorter way through "in body" gets wrong
// (a p left open is seldom seen in them): the tree builder's own state after
// each tag must be what the full rules leave.
void NamesTest::theShortWayThroughTheBodyBuildsTheSameStack()
{
    const QStringList names{u"div"_s, u"P"_s, u"span"_s, u"b"_s, u"I"_s, u"a"_s, u"font"_s, u"nobr"_s, u"em"_s,
                            u"li"_s, u"ul"_s, u"dd"_s, u"dt"_s, u"h1"_s, u"h2"_s, u"pre"_s, u"button"_s,
                            u"form"_s, u"object"_s, u"ruby"_s, u"rt"_s, u"br"_s, u"img"_s, u"select"_s,
                            u"option"_s, u"body"_s, u"html"_s, u"table"_s, u"td"_s, u"tr"_s, u"template"_s,
                            u"svg"_s, u"math"_s, u"mi"_s, u"foreignObject"_s, u"textarea"_s, u"custom-el"_s,
                            u"sub"_s, u"section"_s, u"summary"_s, u"strong"_s, u"u"_s, u"marquee"_s, u"head"_s};
    QString text;
    QList<std::pair<qsizetype, qsizetype>> spans;
    for (const QString &name : names) {
        spans.append({text.size(), text.size() + name.size()});
        text += name + u' ';
    }
    const auto *units = reinterpret_cast<const char16_t *>(text.utf16());
    QRandomGenerator random(20261208);
    for (int round = 0; round < 400; ++round) {
        HtmlTreeBuilder full, quick;
        QList<int> opened;
        for (int k = 0; k < 300; ++k) {
            const bool endTag = random.bounded(5) < 2;
            // Mostly the end tag of what was opened last, as pages are written.
            int pick = random.bounded(int(spans.size()));
            if (endTag && !opened.isEmpty() && random.bounded(4) != 0)
                pick = opened.takeLast();
            else if (!endTag)
                opened.append(pick);
            const auto [start, end] = spans.at(pick);
            const HtmlTreeBuilder::Tag tag{units, nullptr, text.size(), start, end, HtmlTreeBuilder::kPackLater,
                                           endTag, random.bounded(8) == 0, nullptr, 0};
            const bool fullChanges = full.processTag(tag);
            const bool quickChanges = quick.processTagQuickly(tag);
            const QString at = u"round %1, tag %2: %3%4"_s.arg(round).arg(k).arg(endTag ? u"/"_s : QString(),
                                                                                 text.mid(start, end - start));
            QVERIFY2(quickChanges == fullChanges, qPrintable(at));
            QVERIFY2(sameOpenElements(quick, full), qPrintable(at));
            QVERIFY2(quick.insertionMode() == full.insertionMode(), qPrintable(at));
            QVERIFY2(quick.tokenizerState() == full.tokenizerState(), qPrintable(at));
            QVERIFY2(quick.cdataAllowed() == full.cdataAllowed(), qPrintable(at));
        }
    }
}

// Once the list of active formatting elements grows long, the builder counts
// its entries and leaves out walks along it that cannot find anything, and it
// steps over runs of entries it knows to refer to no open element; where the
// adoption agency moves an element up the stack, only the elements it passes
// move. A builder that takes the plain way every time (the whole list walked,
// the element taken out and put in again) must end each tag with the same
// stack. The tags are mostly formatting elements of a few names and
// attributes (three of a kind meet), with text that reopens those a div's or
// a p's end closed, and markers; a div or a p under one of them moves it up.
void NamesTest::shortcutsBuildTheSameStackAsThePlainWay()
{
    const QStringList names{u"b"_s, u"i"_s, u"a"_s, u"font"_s, u"nobr"_s, u"em"_s, u"div"_s, u"p"_s,
                            u"object"_s, u"td"_s, u"table"_s, u"template"_s, u"svg"_s, u"span"_s};
    const QStringList attributes{u"class=x"_s, u"id=1"_s, u"id=2"_s};
    QRandomGenerator random(20261209);
    int longLists = 0;
    for (int round = 0; round < 4000; ++round) {
        HtmlTreeBuilder counted, walked;
        walked.takeThePlainWayAlways();
        for (const char16_t *start : {u"body", u"div"}) {
            const std::u16string name(start);
            const HtmlTreeBuilder::Tag tag{name.data(), nullptr, qsizetype(name.size()), 0, qsizetype(name.size()),
                                           HtmlTreeBuilder::kPackLater, false, false, nullptr, 0};
            counted.processTag(tag);
            walked.processTag(tag);
        }
        for (int k = 0; k < 400; ++k) {
            if (random.bounded(8) == 0) {
                counted.processCharacters(u"x", 1);
                walked.processCharacters(u"x", 1);
                continue;
            }
            // Formatting elements mostly; of the rest, end tags mostly.
            const int pick = random.bounded(3) != 0 ? random.bounded(6) : random.bounded(int(names.size()));
            const bool endTag = random.bounded(pick < 6 ? 4 : 3) == 0;
            const QString text = names.at(pick) + u' ' + attributes.at(random.bounded(int(attributes.size())));
            const qsizetype nameEnd = names.at(pick).size();
            const qsizetype equals = text.indexOf(u'=');
            const HtmlTreeBuilder::Attribute attribute{nameEnd + 1, equals, equals + 1, text.size()};
            const HtmlTreeBuilder::Tag tag{reinterpret_cast<const char16_t *>(text.utf16()), nullptr, text.size(), 0,
                                           nameEnd, HtmlTreeBuilder::kPackLater, endTag, false, &attribute,
                                           random.bounded(3) == 0 ? 0 : 1};
            QCOMPARE(counted.processTag(tag), walked.processTag(tag));
            const QString at = u"round %1, tag %2: %3%4"_s.arg(round).arg(k).arg(endTag ? u"/"_s : QString(), text);
            QVERIFY2(sameOpenElements(counted, walked), qPrintable(at));
            QVERIFY2(counted.insertionMode() == walked.insertionMode(), qPrintable(at));
        }
        longLists += counted.openElementCount() >= 40;
    }
    // Most rounds end with a long list open, so the counts were taken.
    QVERIFY2(longLists > 1000, qPrintable(QString::number(longLists)));
}

// The elements the adoption agency takes out of a deep stack leave a gap,
// which the next removal moves up or down to where it takes an element out,
// or closes first where it is far. A stack that closes each gap at once
// must hold the same elements after each tag. The pages open formatting
// elements among many pairs of span and div, and then end them, at all
// heights: each end tag moves its element up past a few divs, and takes a
// span out below each, while the divs above it stay. Every other page then
// opens so many distinct elements that the stack widens.
void NamesTest::gapsLeftInTheStackKeepItsOrder()
{
    const QStringList formatting{u"b"_s, u"i"_s, u"em"_s};
    QRandomGenerator random(20261210);
    for (int round = 0; round < 300; ++round) {
        QList<std::pair<QString, bool>> tags; // name, end tag
        while (tags.size() < 300) {
            if (random.bounded(4) == 0)
                tags.append({formatting.at(random.bounded(3)), false});
            else
                tags.append({{u"span"_s, false}, {u"div"_s, false}});
        }
        for (int k = 0; k < 40; ++k) {
            tags.append({formatting.at(random.bounded(3)), true});
            if (random.bounded(3) == 0)
                tags.append({{u"span"_s, false}, {u"div"_s, false}});
            // Past 255 distinct elements, the stack widens with a gap in it.
            for (int n = 0; round % 2 == 1 && n < 8; ++n)
                tags.append({u"x-%1"_s.arg(k * 8 + n), false});
        }
        HtmlTreeBuilder gapped, plain;
        plain.takeThePlainWayAlways();
        for (qsizetype k = 0; k < tags.size(); ++k) {
            const auto &[name, endTag] = tags.at(k);
            const HtmlTreeBuilder::Tag tag{reinterpret_cast<const char16_t *>(name.utf16()), nullptr, name.size(), 0,
                                           name.size(), HtmlTreeBuilder::kPackLater, endTag, false, nullptr, 0};
            QCOMPARE(gapped.processTag(tag), plain.processTag(tag));
            const QString at = u"round %1, tag %2: %3%4"_s.arg(round).arg(k).arg(endTag ? u"/"_s : QString(), name);
            QVERIFY2(sameOpenElements(gapped, plain), qPrintable(at));
        }
    }
}

// A frameset opens only on a page with nothing before it; the xmp the
// frameset ignores then starts no raw text, so the b after it is a tag.
void NamesTest::aByteOrderMarkIsNoPartOfThePage()
{
    const QString page = u"<frameset><xmp><b>"_s;
    const QString expected = u"<FRAMESET><XMP><B>"_s;
    for (NameKernel kernel : {NameKernel::Reference, NameKernel::Fast}) {
        QCOMPARE(changeNameCase(page, CaseMode::Upper, kernel), expected);
        QCOMPARE(changeNameCase(QChar(0xFEFF) + page, CaseMode::Upper, kernel), QChar(0xFEFF) + expected);
        // The mark of UTF-8, as bytes, or as the three characters of
        // windows-1252 when the rest is not UTF-8.
        const QByteArray utf8Mark("\xEF\xBB\xBF");
        QByteArray bytes = utf8Mark + page.toLatin1();
        changeNameCaseInPlace(reinterpret_cast<uchar *>(bytes.data()), bytes.size(), CaseMode::Upper, kernel);
        QCOMPARE(bytes, utf8Mark + expected.toLatin1());
        QCOMPARE(changeNameCase(QString::fromLatin1(utf8Mark) + page + u"\x81"_s, CaseMode::Upper, kernel),
                 QString::fromLatin1(utf8Mark) + expected + u"\x81"_s);
        // Only the first mark: the next is text, before which no frameset opens.
        QCOMPARE(changeNameCase(u"\uFEFF\uFEFF"_s + page, CaseMode::Upper, kernel).right(3), u"<b>"_s);
    }
    // The preview marks the same names.
    QCOMPARE(changeableNameRanges(QChar(0xFEFF) + page).size(), 3);
}

// A large file's names are found in its bytes, each taken as the unit of the
// same value: what the units made from them give, on the cases above, on
// generated pages in UTF-8 and in Latin-1, and on the hand-written cases cut
// at every length.
void NamesTest::bytesConvertAsTheirUnitsDo()
{
    QList<QByteArray> pages;
    const QStringList inputs = treeConstructionInputs();
    for (const QString &input : inputs) {
        const QByteArray bytes = input.toUtf8();
        for (qsizetype cut = 0; cut <= bytes.size(); ++cut)
            pages.append(bytes.left(cut));
    }
    for (quint32 seed = 1; seed <= 1000; ++seed) {
        pages.append(treePage(seed).toUtf8());
        pages.append(randomPage(seed).toUtf8());
        pages.append(randomPage(seed * 7919).toLatin1());
    }
    pages.append(QByteArray("<!DOCTYPE html PUBLIC \"-//W3O//DTD W3 HTML Strict 3.0//EN//\"><p><table><style><B></style>"));
    pages.append(QByteArray("<p><table><style><B></style>"));
    pages.append(QByteArray("<math><annotation-xml Encoding=\"TEXT/html\"><DIV ID=x></DIV><svg><![CDATA[></svg><b ID=x>]]></svg>"));
    pages.append(QByteArray("<table><INPUT Type=HIDDEN><input type=text><svg><font Color=x><B>\0<x\0y>\xE9<\xC3\xA9>"));
    for (const QByteArray &page : std::as_const(pages)) {
        for (CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
            for (NameKernel kernel : {NameKernel::Reference, NameKernel::Fast}) {
                QString units = QString::fromLatin1(page);
                const bool unitsChanged = changeNameCaseInPlace(reinterpret_cast<char16_t *>(units.data()), units.size(), mode, kernel);
                QByteArray bytes(page.constData(), page.size());
                const bool bytesChanged = changeNameCaseInPlace(reinterpret_cast<uchar *>(bytes.data()), bytes.size(), mode, kernel);
                if (bytes != units.toLatin1())
                    QFAIL(qPrintable(u"bytes give \"%1\" for \"%2\", units \"%3\""_s.arg(QString::fromLatin1(bytes), QString::fromLatin1(page), units)));
                QCOMPARE(bytesChanged, unitsChanged);
            }
        }
    }
}

void NamesTest::parse5GivesTheSameNames()
{
    const QString node = nodePath();
    QVERIFY2(!node.isEmpty(), "node is missing: scripts/test.sh installs the Debian package nodejs");
    QVERIFY2(runOracle(node, {u"-e"_s, u"require('parse5')"_s}).isEmpty(),
             "parse5 is missing: scripts/test.sh installs the Debian package node-parse5");
    QTemporaryDir dir;
    QStringList pages = treeConstructionInputs();
    for (quint32 seed = 1; seed <= 3000; ++seed)
        pages.append(treePage(seed));
    for (quint32 seed = 1; seed <= 300; ++seed)
        pages.append(randomPage(seed * 104729));
    for (quint32 seed = 1; seed <= 500; ++seed)
        pages.append(longListPage(seed));
    int written = 0;
    for (const QString &page : std::as_const(pages)) {
        if (!oraclesParseAlike(page))
            continue;
        const QString stem = dir.filePath(QString::number(written));
        TestFiles::write(stem + u".in"_s, page.toUtf8());
        TestFiles::write(stem + u".upper.out"_s, changeNameCase(page, CaseMode::Upper).toUtf8());
        TestFiles::write(stem + u".lower.out"_s, changeNameCase(page, CaseMode::Lower).toUtf8());
        ++written;
    }
    const QByteArray report = runOracle(node, {QStringLiteral(QUILLMARK_SOURCE_DIR "/tests/names-oracle.js"), dir.path()});
    qInfo("parse5: %s", report.constData());
    QVERIFY2(report.contains(" outputs as expected; "), report.constData());
    const auto [compared, leftOut] = comparedAndLeftOut(report);
    QCOMPARE(compared, 2 * (written - leftOut));
    QVERIFY2(leftOut < written / 5, report.constData());
}

void NamesTest::aDeepNestOfSvgConverts()
{
    // Every open element costs the tree builder a few bytes; a page this
    // deep still converts, and what follows the nest is HTML again.
    const int depth = 2000000;
    const QString page = u"<Div>"_s + u"<svg>"_s.repeated(depth) + u"<B>x</B>"_s;
    const QString converted = changeNameCase(page, CaseMode::Lower);
    QCOMPARE(converted.first(5), u"<div>"_s);
    QCOMPARE(converted.last(8), u"<b>x</b>"_s);
}

void NamesTest::longListsOfFormattingElementsConvert_data()
{
    // Each page has a long list of active formatting elements (markers and
    // elements) and many elements opened and closed above it. Each page
    // ends in HTML content, where style is HTML.
    QTest::addColumn<QString>("page");
    QTest::newRow("markers of objects, then i opened and closed")
        << u"<b><object>"_s.repeated(100000) + u"<i></i>"_s.repeated(100000) + u"<style><B></style>"_s;
    QTest::newRow("templates opened, then closed")
        << u"<template>"_s.repeated(300000) + u"</template>"_s.repeated(300000) + u"<style><B></style>"_s;
    QTest::newRow("objects each holding a closed p")
        << u"<object><p></p>"_s.repeated(300000) + u"<style><B></style>"_s;
    // Each end tag moves the b up past a div, near the bottom of a deep stack
    // (each once took a walk up the whole stack and moved all of it, and
    // then moved all the stack below it twice).
    // Each table's end goes back to the mode the elements below set (which
    // once took a walk down past every div left open).
    QTest::newRow("divs left open before tables")
        << u"<div><table><tr><td>1</table>"_s.repeated(100000) + u"<style><B></style>"_s;
    QTest::newRow("b under a deep nest of div, closed again and again")
        << u"<b>"_s + u"<div>"_s.repeated(200000) + u"</b>"_s.repeated(200000) + u"<style><B></style>"_s;
    // Each end tag asks whether its b is in scope, with a cell open below the
    // b, or above it (each once took a walk down past every div).
    QTest::newRow("b in a cell under a deep nest of div, closed again and again")
        << u"<table><tr><td><b>"_s + u"<div>"_s.repeated(100000) + u"</b>"_s.repeated(100000)
               + u"</table><style><B></style>"_s;
    QTest::newRow("end tags of b held off by a cell under a deep nest of div")
        << u"<b><table><tr><td>"_s + u"<div>"_s.repeated(100000) + u"</b>"_s.repeated(100000)
               + u"</table></b><style><B></style>"_s;
    // The end tag takes the spans out and moves the b up past the div, in the
    // middle of a deep stack (each span once moved half the stack).
    QTest::newRow("b and many spans over it taken past a div, in the middle of a deep stack")
        << u"<div>"_s.repeated(100000) + u"<b>"_s + u"<span>"_s.repeated(100000) + u"<div>"_s
               + u"<label>"_s.repeated(100000) + u"</b><style><B></style>"_s;
    // Each end tag takes a span out of the stack, one more a little further
    // up each time (each once moved the stack on one side of it).
    QTest::newRow("b closed again and again under a deep nest of span and div")
        << u"<b>"_s + u"<span><div>"_s.repeated(200000) + u"</b>"_s.repeated(200000) + u"<style><B></style>"_s;
    // Each end tag asks whether its element is in scope, and a boundary far
    // down says no (each once took a walk down past every span); each </p>
    // also makes a p and closes it at once. Then the boundary goes, and the
    // same questions get the other answer.
    QTest::newRow("end tags of p held off by a button under a deep nest of span")
        << u"<p><button>"_s + u"<span>"_s.repeated(100000) + u"</p>"_s.repeated(100000) + u"</span>"_s.repeated(100000)
               + u"</button></p><style><B></style>"_s;
    QTest::newRow("end tags of li held off by a list under a deep nest of span")
        << u"<ul><li><ol>"_s + u"<span>"_s.repeated(100000) + u"</li>"_s.repeated(100000) + u"</span>"_s.repeated(100000)
               + u"</ol></li></ul><style><B></style>"_s;
    // Each start tag li (or dt) looks down the stack for an item to close
    // and stops at the section far down (each once took a walk past every
    // span); then the section goes, and the spans with it.
    QTest::newRow("li opened and closed under a deep nest of span")
        << u"<li><section>"_s + u"<span>"_s.repeated(100000) + u"<li></li>"_s.repeated(100000) + u"</section><style><B></style>"_s;
    QTest::newRow("dt opened and closed under a deep nest of span")
        << u"<dd><section>"_s + u"<span>"_s.repeated(100000) + u"<dt></dt>"_s.repeated(100000) + u"</section><style><B></style>"_s;
    // Each end tag h1 asks whether any heading is in scope, and the td far
    // down says no, to h1 and to h2 alike; then the table's end closes the
    // cell and the spans in it.
    QTest::newRow("end tags of h1 held off by a td under a deep nest of span")
        << u"<h1><div><h2><table><td>"_s + u"<span>"_s.repeated(100000) + u"</h1>"_s.repeated(100000)
               + u"</table><style><B></style>"_s;
    // Each end tag table in a template's table body asks whether a tbody,
    // thead or tfoot is in table scope, and the template says no, to tbody
    // and to thead alike; then the templates' end tags close what they hold.
    QTest::newRow("end tags of table held off by a template under a deep nest of span")
        << u"<table><thead><template><tbody><template><tr></tr>"_s + u"<span>"_s.repeated(100000)
               + u"</table>"_s.repeated(100000) + u"</template></template></table><style><B></style>"_s;
    // Each paragraph's text reopens every b of the list, and the end of the
    // next paragraph closes them one by one (each once took a walk along the
    // list past every b closed before it).
    QString bs;
    for (int i = 0; i < 28000; ++i)
        bs += u"<b id="_s + QString::number(i) + u'>';
    QTest::newRow("many distinct b reopened in each paragraph")
        << u"<p>"_s + bs + u"</p><p>x"_s.repeated(2500) + u"<style><B></style>"_s;
    // Each new entry of the list looks for three of its kind, each start tag
    // a for an a in the list, each end tag i for an i (each once took a walk
    // along the whole list).
    QString manyBs;
    for (int i = 0; i < 150000; ++i)
        manyBs += u"<b id="_s + QString::number(i) + u'>';
    QTest::newRow("many distinct b left open") << manyBs + u"<style><B></style>"_s;
    QTest::newRow("many distinct b, then a opened and closed")
        << bs + u"<a></a>"_s.repeated(150000) + u"<style><B></style>"_s;
    QTest::newRow("many distinct b, then end tags of i") << bs + u"</i>"_s.repeated(150000) + u"<style><B></style>"_s;
    // The fourth of each kind takes out the first, found among the last few.
    QString eachFourTimes;
    for (int i = 0; i < 60000; ++i)
        eachFourTimes += (u"<b id="_s + QString::number(i) + u'>').repeated(4);
    QTest::newRow("each of many distinct b four times") << eachFourTimes + u"<style><B></style>"_s;
    // The div's end closes every b, whose entries the cells' markers keep
    // from being reopened; each b a cell opens is closed again (each once
    // took a walk past all of them, to the b left open below the div).
    QTest::newRow("many b closed below cells that each close a b")
        << u"<b><div>"_s + manyBs + u"</div><table><tr>"_s + u"<td><b>x</td>"_s.repeated(150000)
               + u"</table><style><B></style>"_s;
}

void NamesTest::longListsOfFormattingElementsConvert()
{
    // Pages whose list of active formatting elements grows long, with many
    // elements opened and closed above it (a walk along the whole list for
    // each of them once made such pages take minutes). Everything is in
    // lower case already, and the style at the end is HTML's, so its content
    // stays as it is.
    QFETCH(QString, page);
    QCOMPARE(changeNameCase(page, CaseMode::Lower), page);
    // The same pages with the tree built from the first tag on.
    const QString withTree = u"<svg></svg>"_s + page;
    QCOMPARE(changeNameCase(withTree, CaseMode::Lower), withTree);
}

void NamesTest::namesPastManyDistinctOnesKeepApart()
{
    // A page with tens of thousands of distinct element names, then 2,000
    // more left open, an svg, and 20,000 end tags of names that no element
    // has. Each such end tag closes nothing; if any were taken for an open
    // element's name, it would close that element and the svg above it, and
    // the linearGradient after them would be taken for HTML and lose its
    // case.
    QString page = u"<body>"_s;
    for (int k = 0; k < 70000; ++k)
        page += u"<f%1></f%1>"_s.arg(k);
    for (int k = 0; k < 2000; ++k)
        page += u"<a%1>"_s.arg(k);
    page += u"<svg>"_s;
    for (int k = 0; k < 20000; ++k)
        page += u"</z%1>"_s.arg(k);
    page += u"<linearGradient/>"_s;
    for (NameKernel kernel : {NameKernel::Reference, NameKernel::Fast}) {
        const QString lower = changeNameCase(page, CaseMode::Lower, kernel);
        QCOMPARE(lower.last(40), page.last(40));
    }
}

void NamesTest::aDeepStackOfManyDistinctElementsKeepsThem_data()
{
    QTest::addColumn<int>("distinct");
    QTest::newRow("a hundred") << 100;
    QTest::newRow("three hundred") << 300;
    QTest::newRow("seventy thousand") << 70000;
}

// A foreignObject of an svg with many elements of distinct names open in
// it, more each row than the last, and a misnested b whose end tag takes
// elements out of the stack and puts one back. Closing the first of them
// leaves the foreignObject current: its end tag is then the svg's, by the
// rules for foreign content, and the linearGradient after it too. Were an
// element below the others misread, either would change.
void NamesTest::aDeepStackOfManyDistinctElementsKeepsThem()
{
    QFETCH(int, distinct);
    QString page = u"<body><svg><foreignObject>"_s;
    for (int k = 0; k < distinct; ++k)
        page += u"<n%1>"_s.arg(k);
    page += u"<b><m0><m1><m2><m3><m4><div>x</b></div></n0></foreignObject><linearGradient/>"_s;
    for (NameKernel kernel : {NameKernel::Reference, NameKernel::Fast}) {
        const QString upper = changeNameCase(page, CaseMode::Upper, kernel);
        const QString tail = u"<B><M0><M1><M2><M3><M4><DIV>x</B></DIV></N0></foreignObject><linearGradient/>"_s;
        QCOMPARE(upper.last(tail.size()), tail);
        QVERIFY(upper.startsWith(u"<BODY><svg><foreignObject><N0><N1>"_s));
    }
}

QTEST_GUILESS_MAIN(NamesTest)
#include "tst_names.moc"
