// The text type on arbitrary bytes: the decoders and encoders a request
// value or stored field may pass through, and the searching and cutting
// members with positions and counts taken from the input.
#include <cstddef>
#include <cstdint>

#include "cmystr.h"
#include "fuzz_support.h"

namespace {

// A position or count around the text's length, negative ones included.
int Number(fuzz::Input& input, int length) {
    const int8_t offset = static_cast<int8_t>(input.Byte());
    return (input.Byte() & 1) != 0 ? offset : length + offset;
}

void Codings(const CMyStr& text) {
    CMyStr(text).UrlDecode();
    CMyStr(text).QPEncode();
    CMyStr(text).Base64Encode();
    CMyStr(text).HexDecode();
    CMyStr(text).HexEncode().HexDecode();
    CMyStr(text).XDecrypt();
    CMyStr(text).XCrypt().XDecrypt();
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
