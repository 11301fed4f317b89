// libFuzzer target: a file's bytes are read as text, converted in both modes
// and written back, through the real file functions. Properties checked:
//   - writing the text as it was read gives back the input byte for byte;
//   - the converted text has the text's length, every character outside a tag
//     is unchanged, and the vector scan agrees with the reference scan;
//   - the converted text can always be written in the file's encoding, and
//     every byte outside a tag is written back as it was.
#include "engine/ChangeCase.h"
#include "engine/TagScan.h"
#include "engine/TextCodec.h"
#include "fuzz/FuzzCheck.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstdio>

namespace {


QByteArray readBack(const QString &path)
{
    QFile file(path);
    check(file.open(QIODevice::ReadOnly), "written file opens");
    return file.readAll();
}

void writeInput(const QString &path, const uint8_t *data, size_t size)
{
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "input file opens");
    check(file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size), "input file written");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quillmark-fuzz-XXXXXX"));
    const QString input = dir.filePath(QStringLiteral("in.htm"));
    const QString output = dir.filePath(QStringLiteral("out.htm"));
    writeInput(input, data, size);
    const QByteArray original(reinterpret_cast<const char *>(data), qsizetype(size));

    const FileText file = ChangeCase::ReadTextFile(input);
    if (file.zeroLength) {
        check(size == 0 && file.text == ChangeCase::emptyFileText(), "an empty file reads as \"empty file\"");
        return 0;
    }
    ChangeCase::WriteTextFile(output, file.text, file.format);
    check(readBack(output) == original, "unchanged text is written back byte for byte");

    const Repertoire repertoire = file.format.encoding == TextEncoding::Windows1252 ? Repertoire::Windows1252
                                                                                   : Repertoire::Unicode;
    for (CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
        QString converted = file.text;
        changeTagCaseInPlace(reinterpret_cast<char16_t *>(converted.data()), converted.size(), mode, repertoire);
        QString reference = file.text;
        changeTagCaseWith(ScanKernel::Reference, reinterpret_cast<char16_t *>(reference.data()), reference.size(), mode,
                          repertoire);
        check(converted == reference, "the vector scan agrees with the reference");
        check(converted.size() == file.text.size(), "the length is kept");
        bool inside = false;
        for (qsizetype i = 0; i < converted.size(); ++i) {
            const QChar c = file.text.at(i);
            if (!inside)
                check(converted.at(i) == c, "text outside tags is unchanged");
            if (!inside && c == QLatin1Char('<'))
                inside = true;
            else if (inside && c == QLatin1Char('>'))
                inside = false;
        }

        ChangeCase::WriteTextFile(output, converted, file.format);
        const QByteArray written = readBack(output);
        if (file.format.encoding == TextEncoding::Utf8) {
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
            const QString decoded = utf8.decode(written);
            check(!utf8.hasError() && decoded == converted, "the converted UTF-8 file holds the converted text");
        } else {
            // One byte per character, or two: every byte outside a tag comes back as it was.
            const qsizetype width = file.format.encoding == TextEncoding::Windows1252 ? 1 : 2;
            check(written.size() == original.size(), "a fixed-width file keeps its size");
            bool in = false;
            for (qsizetype i = 0; i < file.text.size(); ++i) {
                const QChar c = file.text.at(i);
                if (!in)
                    check(written.mid(i * width, width) == original.mid(i * width, width), "bytes outside tags are kept");
                if (!in && c == QLatin1Char('<'))
                    in = true;
                else if (in && c == QLatin1Char('>'))
                    in = false;
            }
            check(written.right(file.format.oddTrailingByte.size()) == file.format.oddTrailingByte, "the odd byte is kept");
        }
    }
    return 0;
}
