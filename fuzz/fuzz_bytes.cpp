// libFuzzer target: a file's bytes converted directly against the same bytes
// decoded, converted as text and encoded, in all four modes, with the vector
// and the reference kernel. Properties checked:
//   - where the bytes path converts, its bytes are the text path's bytes, and
//     it tells a change exactly when the text path's bytes differ from the input;
//   - it recognises the encoding decodeFileBytes recognises (each kernel
//     with its own UTF-8 check);
//   - where it declines (NeedsText), the bytes are left as they were;
//   - the bytes it gives decode (decodeAs, as the results window shows them)
//     to the text path's converted text;
//   - ChangeCase::ConvertFileBytes, with its fall-back, always gives the text path's bytes.
#include "engine/ByteCase.h"
#include "engine/ChangeCase.h"
#include "engine/TextCodec.h"
#include "fuzz/FuzzCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const bool namesOnly : {false, true}) {
        for (const CaseMode mode : {CaseMode::Upper, CaseMode::Lower}) {
            const ConversionOptions options{mode, namesOnly};
            DecodedText decoded = decodeFileBytes(input);
            ChangeCase::ConvertText(decoded.text, decoded.format, options);
            const QByteArray expected = encodeFileText(decoded.text, decoded.format);
            for (const ByteKernel kernel : {ByteKernel::Reference, ByteKernel::Vector}) {
                QByteArray bytes = input;
                TextFormat format;
                const ByteConversion result = convertFileBytesWith(kernel, bytes, options, &format);
                if (result == ByteConversion::NeedsText) {
                    check(bytes == input, "declining leaves the bytes as they were");
                    continue;
                }
                check(bytes == expected, "the bytes path gives the text path's bytes");
                check((result == ByteConversion::Converted) == (expected != input), "the bytes path tells a change");
                check(format == decoded.format, "the bytes path recognises the decoder's encoding");
                check(decodeAs(bytes, format) == decoded.text, "the bytes kept decode to the converted text");
            }
            QByteArray bytes = input;
            ChangeCase::ConvertFileBytes(bytes, options, nullptr);
            check(bytes == expected, "ConvertFileBytes gives the text path's bytes");
        }
    }
    return 0;
}
