// Draws the program's pictures: the icon in several sizes, the hand pointer
// HAND-M.CUR and the splash picture. Run from the source folder:
//   cmake -S . -B build -DQUILLMARK_ART=ON && cmake --build build --target make-art
//   QT_QPA_PLATFORM=offscreen build/bin/make-art .
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <cstdio>

namespace {

const QColor ink(0x1F, 0x3A, 0x68);
const QColor inkLight(0x35, 0x62, 0xA8);
const QColor accent(0xF2, 0xB1, 0x34);

// Builds the program icon at any pixel size: a rounded square shaded from inkLight at the top to
// ink at the bottom, white angle brackets and an accent-coloured bold A. Every coordinate is a
// fraction of s, so one drawing serves each size written by main.
QImage icon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QLinearGradient background(0, 0, 0, s);
    background.setColorAt(0, inkLight);
    background.setColorAt(1, ink);
    p.setPen(Qt::NoPen);
    p.setBrush(background);
    // A 3% margin on each side leaves the square spanning 0.03 s to 0.97 s, with corners rounded
    // by 0.18 s; at 256 pixels that is 7.68 to 248.32 with a radius of about 46.
    p.drawRoundedRect(QRectF(s * 0.03, s * 0.03, s * 0.94, s * 0.94), s * 0.18, s * 0.18);

    // Angle brackets around a capital letter: a tag made upper case.
    QPen bracket(Qt::white, qMax(1.5, s * 0.085), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(bracket);
    p.setBrush(Qt::NoBrush);
    QPainterPath left, right;
    left.moveTo(s * 0.30, s * 0.28);
    left.lineTo(s * 0.13, s * 0.50);
    left.lineTo(s * 0.30, s * 0.72);
    right.moveTo(s * 0.70, s * 0.28);
    right.lineTo(s * 0.87, s * 0.50);
    right.lineTo(s * 0.70, s * 0.72);
    p.drawPath(left);
    p.drawPath(right);

    QFont font(QStringLiteral("Liberation Sans"));
    font.setBold(true);
    font.setPixelSize(qMax(8, int(s * 0.46)));
    p.setFont(font);
    p.setPen(accent);
    // The text box is moved down by 2% of s, so the letter sits slightly below the true centre.
    p.drawText(QRectF(0, s * 0.02, s, s), Qt::AlignCenter, QStringLiteral("A"));
    return image;
}

QImage hand()
{
    // A pointing hand, 32 x 32, fingertip at (11, 1).
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The first curve rounds the fingertip. With its control points at y 0.5, its top is at 3 +
    // 0.75 × (0.5 − 3) ≈ 1.1, at x = 11, which matches the hotspot that main passes.
    path.moveTo(9, 3);
    path.cubicTo(9, 0.5, 13, 0.5, 13, 3);
    path.lineTo(13, 12);
    path.cubicTo(13, 10, 17, 10, 17, 12.5);
    path.cubicTo(17, 10.5, 21, 10.5, 21, 13);
    path.cubicTo(21, 11.5, 25, 11.5, 25, 14);
    path.lineTo(25, 21);
    path.cubicTo(25, 26, 22, 29, 18, 29);
    path.lineTo(14, 29);
    path.cubicTo(11, 29, 9.5, 27.5, 8, 25);
    path.lineTo(3.5, 18);
    path.cubicTo(2, 15.5, 5, 14, 6.5, 16);
    path.lineTo(9, 19);
    path.closeSubpath();
    p.setBrush(Qt::white);
    p.setPen(QPen(Qt::black, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(QPen(Qt::black, 1));
    // These strokes mark the joins between the finger bumps drawn at x = 17 and x = 21.
    p.drawLine(QPointF(17, 13), QPointF(17, 19));
    p.drawLine(QPointF(21, 14), QPointF(21, 19));
    return image;
}

// A .cur file holding one 32-bit image with its AND mask.
QByteArray cursorFile(const QImage &picture, int hotX, int hotY)
{
    // Converting to non-premultiplied ARGB32 means each QRgb can be written out as it is. Written
    // little-endian, 0xAARRGGBB becomes the bytes B, G, R, A.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height();
    // The mask uses one bit per pixel, padded to whole 32-bit words: a width of 32 gives 4 bytes
    // per row and a width of 33 gives 8.
    const int maskStride = ((w + 31) / 32) * 4;
    QByteArray dib;
    auto put16 = [](QByteArray &b, quint16 v) { char d[2]; qToLittleEndian(v, d); b.append(d, 2); };
    auto put32 = [](QByteArray &b, quint32 v) { char d[4]; qToLittleEndian(v, d); b.append(d, 4); };
    // This is a 40-byte BITMAPINFOHEADER. Its height is doubled because a cursor bitmap stacks the
    // colour image and the AND mask, and the fields after the 32 bits per pixel are all zero,
    // which means no compression.
    put32(dib, 40); put32(dib, w); put32(dib, h * 2); put16(dib, 1); put16(dib, 32);
    put32(dib, 0); put32(dib, 0); put32(dib, 0); put32(dib, 0); put32(dib, 0); put32(dib, 0);
    // Rows are written bottom-up, as a DIB stores them.
    for (int y = h - 1; y >= 0; --y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            put32(dib, line[x]); // BGRA in memory order
    }
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(maskStride, 0);
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            // A mask bit is set, most significant bit first, only for fully transparent pixels, so
            // partly transparent edges still draw.
            if (qAlpha(line[x]) == 0)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        }
        dib.append(row);
    }
    QByteArray file;
    put16(file, 0); put16(file, 2); put16(file, 1);                 // reserved, type 2 = cursor, one image
    // The width and height are single bytes, followed by a colour count and a reserved byte that
    // are both zero.
    file.append(char(w)); file.append(char(h)); file.append(char(0)); file.append(char(0));
    put16(file, quint16(hotX)); put16(file, quint16(hotY));
    // The offset 22 is the 6-byte file header plus the 16-byte directory entry. For 32 × 32 the
    // image size is 40 + 4096 + 128 = 4264 bytes.
    put32(file, quint32(dib.size())); put32(file, 22);
    file.append(dib);
    return file;
}

QImage splash()
{
    const int w = 440, h = 176;
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient band(0, 0, w, 0);
    band.setColorAt(0, ink);
    band.setColorAt(1, inkLight);
    p.fillRect(QRect(0, 0, w, 64), band);
    // The 48-pixel icon, placed at y 8, leaves 8 pixels above and below it in the 64-pixel band.
    p.drawImage(QRect(16, 8, 48, 48), icon(48));

    QFont title(QStringLiteral("Liberation Sans"));
    title.setBold(true);
    title.setPixelSize(30);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(76, 0, w - 80, 64), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Quillmark"));

    QFont text(QStringLiteral("Liberation Sans"));
    text.setPixelSize(14);
    p.setFont(text);
    p.setPen(QColor(0x33, 0x33, 0x33));
    p.drawText(QRect(20, 74, w - 40, 40), Qt::AlignLeft | Qt::TextWordWrap,
               QStringLiteral("Changes the letter case of the tags in your HTML files, "
                              "many files at a time. The text between the tags stays as it is."));

    QFont code(QStringLiteral("Liberation Mono"));
    code.setPixelSize(14);
    p.setFont(code);
    p.setPen(QColor(0x77, 0x77, 0x77));
    // The grey line shows a tag as written and the bold ink line shows the same tag after
    // upper-casing.
    p.drawText(QRect(20, 122, w - 40, 20), Qt::AlignLeft, QStringLiteral("<a href=\"Page.html\">Home</a>"));
    p.setPen(ink);
    code.setBold(true);
    p.setFont(code);
    p.drawText(QRect(20, 142, w - 40, 20), Qt::AlignLeft, QStringLiteral("<A HREF=\"PAGE.HTML\">Home</A>"));
    return image;
}

bool save(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // This fails if the file cannot be opened or if fewer bytes are written than given.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char *argv[])
{
    // A QGuiApplication must exist before fonts can be used for drawing text.
    QGuiApplication app(argc, argv);
    const QDir source(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    bool ok = true;
    // Using &= keeps going after a failure, so every picture is attempted, and a single failure
    // makes the exit code 1.
    for (int size : {16, 32, 48, 64, 128, 256})
        ok &= icon(size).save(source.filePath(QStringLiteral("shell/icons/quillmark-%1.png").arg(size)));
    ok &= save(source.filePath(QStringLiteral("HAND-M.CUR")), cursorFile(hand(), 11, 1));
    ok &= splash().save(source.filePath(QStringLiteral("Splash/quillmark-splash.png")));
    std::printf(ok ? "pictures written\n" : "writing failed\n");
    return ok ? 0 : 1;
}
