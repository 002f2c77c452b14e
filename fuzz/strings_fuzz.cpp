// The text type on arbitrary bytes: the decoders and encoders a request
// value or stored field may pass through, and the searching and cutting
// members with positions and counts taken from the input. Encodings that
// have an inverse must give the text back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cmystr.h"
#include "fuzz_support.h"

namespace {

// A position or count around the text's length, negative ones included.
int Number(fuzz::Input& input, int length) {
    const int8_t offset = static_cast<int8_t>(input.Byte());
    return (input.Byte() & 1) != 0 ? offset : length + offset;
}

// Stops the fuzzer with a crash report when a round trip lost or changed bytes.
void ExpectSame(const CMyStr& back, const CMyStr& text) {
    if (back.GetLength() != text.GetLength() ||
        std::memcmp(back.c_str(), text.c_str(), static_cast<size_t>(text.GetLength())) != 0)
        std::abort();
}

// XCrypt leaves texts of two bytes or less and texts already marked as they
// are, and XDecrypt would decode a marked one: no round trip for those.
bool IsScrambled(const CMyStr& text) {
    return text.GetLength() > 2 && std::memcmp(text.c_str(), ":-)", 3) == 0;
}

void Codings(const CMyStr& text) {
    CMyStr(text).UrlDecode();
    CMyStr(text).QPEncode();
    CMyStr(text).Base64Encode();
    CMyStr(text).HexDecode();
    ExpectSame(CMyStr(text).HexEncode().HexDecode(), text);
    CMyStr(text).XDecrypt();
    if (!IsScrambled(text)) ExpectSame(CMyStr(text).XCrypt().XDecrypt(), text);
    CMyStr(":-)" + text).XDecrypt();
    CMyStr(text).ConvertChars();
    text.HtmlEscape();
    CMyStr(text).AllTrim().MakeUpper().MakeLower();
    CMyStr(text).Between('<', '>', true);
    CMyStr(text).Replicate(3);
    text.ToInt();
    text.ToDouble();
}

void Pieces(fuzz::Input& input, const CMyStr& text, const CMyStr& search, const CMyStr& replace) {
    const int length = text.GetLength();
    text.StrTran(search, replace);
    text.StrTran(search, replace, Number(input, 2));
    text.At(search, Number(input, length));
    text.AtI(search, Number(input, length));
    text.Occurs(search, Number(input, length));
    text.Find(search, Number(input, length));
    text.Find(search.IsEmpty() ? 'x' : search[0], Number(input, length));
    text.SubStr(Number(input, length));
    text.SubStr(Number(input, length), Number(input, length));
    text.Left(Number(input, length));
    text.Right(Number(input, length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const std::string numbers = input.Until('\x01');
    const std::string search = input.Until('\x01');
    const std::string replace = input.Until('\x01');
    const std::string rest = input.Rest();
    const CMyStr text(rest.data(), static_cast<int>(rest.size()));
    Codings(text);
    fuzz::Input positions(reinterpret_cast<const uint8_t*>(numbers.data()), numbers.size());
    Pieces(positions, text, CMyStr(search.data(), static_cast<int>(search.size())),
           CMyStr(replace.data(), static_cast<int>(replace.size())));
    return 0;
}
