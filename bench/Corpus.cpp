/*
 * Builds deterministic HTML benchmark corpora. page strings random tags, attributes and words from
 * one seeded generator, and generate writes such pages into a two-level folder tree. Each page's
 * size comes from the Shape's skewed formula, and its encoding from its file number. Every page
 * takes its seed from generate's sequence, so a corpus seed and shape reproduce the same files.
 */
#include "Corpus.h"

#include <QDir>
#include <QFile>
#include <QStringConverter>

#include <cmath>
#include <random>

namespace Corpus {

namespace {

// A small generator whose sequence is the same on every machine.
class Random
{
public:
    explicit Random(quint64 seed) : m_engine(seed) {}
    quint64 next() { return m_engine(); }
    // Returns 0 to n - 1; n must be above zero.
    int below(int n) { return int(next() % quint64(n)); }
    // The top 53 bits over 2^53 give a double in [0, 1).
    double unit() { return double(next() >> 11) / double(quint64(1) << 53); }
    template <typename T, size_t N>
    const T &pick(const T (&items)[N]) { return items[below(int(N))]; }

private:
    std::mt19937_64 m_engine;
};

const char *const kTags[] = {"div", "Div", "P", "p", "span", "A", "a", "Li", "UL", "td", "TR", "Table", "em", "B", "h2"};
const char *const kAttributes[] = {"class", "Class", "id", "ID", "href", "HRef", "title", "Style", "data-Name", "align"};
const char *const kWords[] = {"the", "Letter", "case", "of", "Tags", "changes", "while", "Text", "between", "stays",
                              "Quillmark", "page", "Index", "html", "Home", "about", "Contact", "news", "archive"};
const char16_t *const kAccented[] = {u"café", u"Größe", u"naïve", u"Ελλάδα", u"Москва", u"façade", u"€12", u"Ærø"};

QString word(Random &random, bool nonAscii)
{
    // About one word in twelve is accented, and only on pages marked non-ASCII.
    if (nonAscii && random.below(12) == 0)
        return QString::fromUtf16(random.pick(kAccented));
    return QString::fromLatin1(random.pick(kWords));
}

} // namespace

Shape shapeA()
{
    // 10 × 10 folders of 20 files make 2,000 pages, and a skew of 3 favours small ones.
    return {10, 10, 20, 1024, 120 * 1024, 3.0};
}

Shape shapeB()
{
    // 50 × 100 folders of 10 files make 50,000 pages of 1,600 to 2,400 characters, with sizes
    // spread evenly.
    return {50, 100, 10, 1600, 2400, 1.0};
}

QString page(quint64 seed, int approximateChars)
{
    Random random(seed);
    const bool nonAscii = random.below(3) != 0;
    QString html;
    // The extra room is for the head and the last element overshooting the target.
    html.reserve(approximateChars + 512);
    html += QLatin1String("<!DOCTYPE html>\n<HTML lang=\"en\">\n<Head><Meta charset=\"utf-8\"><Title>Page ");
    html += QString::number(seed % 100000);
    html += QLatin1String("</Title></Head>\n<Body>\n");
    // The loop stops only after it passes approximateChars, so a page overshoots by up to one
    // element.
    while (html.size() < approximateChars) {
        const QString tag = QString::fromLatin1(random.pick(kTags));
        html += QLatin1Char('<') + tag;
        for (int a = random.below(3); a > 0; --a) {
            html += QLatin1Char(' ') + QString::fromLatin1(random.pick(kAttributes)) + QLatin1String("=\"");
            html += word(random, nonAscii) + QLatin1Char('-') + QString::number(random.below(1000));
            html += QLatin1Char('"');
        }
        html += QLatin1Char('>');
        for (int w = 1 + random.below(14); w > 0; --w)
            html += word(random, nonAscii) + QLatin1Char(' ');
        if (random.below(4) == 0)
            html += QLatin1String("<br>");
        html += QLatin1String("</") + tag + QLatin1String(">\n");
    }
    html += QLatin1String("</Body>\n</HTML>\n");
    return html;
}

qint64 generate(const QString &folder, const Shape &shape, quint64 seed)
{
    Random random(seed);
    qint64 total = 0;
    int fileNumber = 0;
    for (int top = 0; top < shape.topFolders; ++top) {
        for (int sub = 0; sub < shape.subFolders; ++sub) {
            const QString dir = QStringLiteral("%1/section-%2/part-%3").arg(folder).arg(top, 3, 10, QLatin1Char('0')).arg(sub, 3, 10, QLatin1Char('0'));
            QDir().mkpath(dir);
            for (int f = 0; f < shape.filesPerFolder; ++f, ++fileNumber) {
                const double u = random.unit();
                // For example, shapeA with u = 0.5 gives 1024 + 121856 × 0.125 = 16,256
                // characters.
                const int bytes = shape.minBytes + int((shape.maxBytes - shape.minBytes) * std::pow(u, shape.sizeSkew));
                const QString text = page(random.next(), bytes);
                // Mostly UTF-8; one file in twenty UTF-16 with its mark, one in twenty windows-1252.
                QByteArray data;
                // fileNumber counts across the whole tree, so kinds 7 and 13 recur every twenty
                // files.
                const int kind = fileNumber % 20;
                if (kind == 7) {
                    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
                    data = utf16.encode(text);
                } else if (kind == 13) {
                    QStringEncoder latin(QStringConverter::Latin1);
                    // Greek, Cyrillic and the euro sign have no Latin-1 form, so they are replaced
                    // first.
                    QString plain = text;
                    plain.replace(QStringLiteral("Ελλάδα"), QStringLiteral("Hellas")).replace(QStringLiteral("Москва"), QStringLiteral("Moskva"));
                    plain.replace(QChar(0x20AC), QLatin1Char('E'));
                    data = latin.encode(plain);
                } else {
                    data = text.toUtf8();
                }
                QFile file(QStringLiteral("%1/page-%2.html").arg(dir).arg(fileNumber, 5, 10, QLatin1Char('0')));
                // A failed open or a short write ends the process through qFatal.
                if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
                    qFatal("cannot write the corpus in %s", qPrintable(dir));
                total += data.size();
            }
        }
    }
    return total;
}

} // namespace Corpus
