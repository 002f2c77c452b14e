// A mail rendered from arbitrary fields, as the mail form fills them from
// the request: sender, recipients, subject, extra headers, body and its
// encoding, boundary.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmailmessage.h"
#include "fuzz_support.h"

namespace {

CMyStr Field(fuzz::Input& input) {
    const std::string piece = input.Until('\x01');
    return CMyStr(piece.data(), static_cast<int>(piece.size()));
}

// Without extra header lines every line of the header block is one the
// message writes itself: no field may add a line or break one.
void CheckHeaderLines(const CMyStr& header) {
    static const char* const kNames[] = {
        "Date: ",         "From: ",         "To: ",
        "Subject: ",      "Cc: ",           "Reply-To: ",
        "Mime-Version: ", "Content-Type: ", "Content-Transfer-Encoding: "};
    const std::string text(header.c_str(), static_cast<size_t>(header.GetLength()));
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) abort();
        const std::string line = text.substr(start, end - start);
        if (line.find_first_of("\r\n") != std::string::npos) abort();
        bool known = line.empty() && end + 2 == text.size();
        for (const char* name : kNames) known = known || line.compare(0, strlen(name), name) == 0;
        if (!known) abort();
        start = end + 2;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    CMailMessage message;
    message.SetBodyEncoding(input.Byte() % 4);
    message.SetFromAddress(Field(input));
    message.SetFromName(Field(input));
    message.SetSubject(Field(input));
    message.SetTo(Field(input));
    message.SetCc(Field(input));
    message.SetReplyTo(Field(input));
    message.SetBoundary(Field(input));
    const CMyStr headers = Field(input);
    message.SetBody(Field(input));
    CheckHeaderLines(message.RenderHeader());
    message.SetHeaders(headers);
    message.RenderHeader();
    message.RenderBodyPart();
    message.RenderClosingBoundary();
    for (int i = 1; i <= message.GetTo().GetCount(); ++i) {
        CMailMessage::RecipientAddress(message.GetTo().GetText(i));
    }
    return 0;
}
