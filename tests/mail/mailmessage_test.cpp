/*
 * Tests of CMailMessage, which turns sender, recipients, subject, body and attachment names into
 * the text of a MIME mail. Each test fills a fresh message through its setters, then compares what
 * one of the Render methods returns: the header block, the content lines, the encoded body, the
 * body part, each attachment part and the closing boundary. With attachments, the header announces
 * multipart/mixed with the message's boundary and the body part carries its own text/plain lines.
 * A part with no attachments carries none of them.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/temp_dir.h"
#include "cmailmessage.h"

namespace {

// Copies by length rather than stopping at the first NUL, so the whole of the rendered text is
// compared.
std::string S(const CMyStr& text) { return std::string(text.c_str(), text.GetLength()); }

// The header block of a message with the given sender, recipients and subject.
std::string HeaderOf(const char* fromName, const char* fromAddress, const char* to, const char* cc,
                     const char* subject) {
    CMailMessage message;
    message.SetFromName(fromName);
    message.SetFromAddress(fromAddress);
    message.SetTo(to);
    message.SetCc(cc);
    message.SetSubject(subject);
    return S(message.RenderHeader());
}

TEST(MailMessage, HeaderLines) {
    const struct {
        const char* fromName;
        const char* to;
        const char* cc;
        const char* subject;
        const char* expected;  // the lines from "From:" to "Subject:" or "Cc:"
    } cases[] = {
        {"", "a@example.org", "", "Hello",
         "From: <shop@example.org>\r\nTo: a@example.org\r\nSubject: Hello\r\n"},
        {"The Shop", "Anna Meier <anna@example.org>", "", "Hello",
         "From: \"The Shop\" <shop@example.org>\r\nTo: Anna Meier <anna@example.org>\r\n"
         "Subject: Hello\r\n"},
        {"Shop", " a@example.org , b@example.org,", "c@example.org", "Hi",
         "From: \"Shop\" <shop@example.org>\r\nTo: a@example.org, b@example.org\r\n"
         "Subject: Hi\r\nCc: c@example.org\r\n"},
        {"Shop", "", "", "Empty list",
         "From: \"Shop\" <shop@example.org>\r\nTo: \r\nSubject: Empty list\r\n"},
        {"Say \"hi\"", "a@example.org", "", "Quoted",
         "From: \"Say \\\"hi\\\"\" <shop@example.org>\r\nTo: a@example.org\r\nSubject: Quoted\r\n"},
        // Line breaks in caller values never start a header line of their own.
        {"Evil\r\nBcc: x@evil.example", "a@example.org\r\nBcc: y@evil.example",
         "c@example.org\nBcc: z@evil.example", "Hi\r\nBcc: w@evil.example\r\n",
         "From: \"EvilBcc: x@evil.example\" <shop@example.org>\r\n"
         "To: a@example.orgBcc: y@evil.example\r\nSubject: HiBcc: w@evil.example\r\n"
         "Cc: c@example.orgBcc: z@evil.example\r\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.expected);
        const std::string header =
            HeaderOf(row.fromName, "shop@example.org", row.to, row.cc, row.subject);
        // The leading CRLF and the trailing Mime-Version line pin the expected lines to a block
        // between the Date line and Mime-Version, with nothing added before or after them.
        EXPECT_NE(header.find(std::string("\r\n") + row.expected + "Mime-Version: 1.0\r\n"),
                  std::string::npos)
            << header;
        // Holds even in the injection row: stripped CR and LF leave no line that starts with Bcc.
        EXPECT_EQ(header.find("\nBcc:"), std::string::npos);
    }
}

TEST(MailMessage, HeaderBlockWithoutAttachments) {
    CMailMessage message;
    message.SetFromAddress("shop@example.org");
    message.SetTo("a@example.org");
    message.SetSubject("Order");
    message.SetReplyTo("help@example.org");
    message.SetReturnReceiptTo("receipt@example.org");
    message.SetHeaders("X-Mailer: test\r\nX-Priority: 3");
    message.SetBodyEncoding(CMailMessage::kEncodingQuotedPrintable);
    const std::string header = S(message.RenderHeader());
    // The Date line comes first, so the index just past the first LF ends it.
    const size_t dateEnd = header.find('\n') + 1;
    EXPECT_EQ("Date: " + S(message.GetDate()) + "\r\n", header.substr(0, dateEnd));
    // The date always ends with the zone " -0000", and these are the last 8 bytes before the
    // header continues.
    EXPECT_EQ(header.substr(dateEnd - 8, 8), " -0000\r\n");
    // Fixes the order of the lines. The SetHeaders text is split at its CRLF into its own lines,
    // and an empty line ends the block.
    EXPECT_EQ(header.substr(dateEnd),
              "From: <shop@example.org>\r\nTo: a@example.org\r\nSubject: Order\r\n"
              "Reply-To: help@example.org\r\nReturn-Receipt-To: receipt@example.org\r\n"
              "X-Mailer: test\r\nX-Priority: 3\r\nMime-Version: 1.0\r\n"
              "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n"
              "Content-Transfer-Encoding: quoted-printable\r\n\r\n");
    // A message without attachments never names a boundary.
    EXPECT_EQ(header.find("boundary"), std::string::npos);
}

TEST(MailMessage, ContentLinesAndBodyForEachEncoding) {
    const struct {
        int encoding;
        const char* contentLines;
        const char* body;
    } cases[] = {
        {CMailMessage::kEncodingNone, "Content-Type: text/plain; charset=\"us-ascii\"\r\n",
         "a=b\r\n.\r\n.x\r\n"},
        {CMailMessage::kEncodingBase64,
         "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n"
         "Content-Transfer-Encoding: base64\r\n",
         "YT1iDQouDQoueA0K\r\n"},
        {CMailMessage::kEncodingQuotedPrintable,
         "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n",
         "a=3Db\r\n.\r\n.x\r\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.encoding);
        CMailMessage message;
        // A lone LF, a CRLF and a trailing lone CR. The expected bodies show each of them written
        // as CRLF, and lines starting with '.' are left as they are.
        message.SetBody("a=b\n.\r\n.x\r");
        message.SetBodyEncoding(row.encoding);
        EXPECT_EQ(message.GetBodyEncoding(), row.encoding);
        EXPECT_EQ(S(message.RenderContentType()), row.contentLines);
        EXPECT_EQ(S(message.RenderBody()), row.body);
        // With no attachments, the body part is the body followed by one extra CRLF.
        EXPECT_EQ(S(message.RenderBodyPart()), std::string(row.body) + "\r\n");
    }
}

TEST(MailMessage, UnknownEncodingsAreIgnored) {
    CMailMessage message;
    message.SetBodyEncoding(CMailMessage::kEncodingBase64);
    // None of these values is an accepted encoding, so the earlier Base64 choice must survive each
    // of them.
    for (int encoding : {1, 4, -1}) {
        message.SetBodyEncoding(encoding);
        EXPECT_EQ(message.GetBodyEncoding(), CMailMessage::kEncodingBase64) << encoding;
    }
}

TEST(MailMessage, QuotedPrintableLinesStayShort) {
    CMailMessage message;
    message.SetBodyEncoding(CMailMessage::kEncodingQuotedPrintable);
    std::string body;
    // Every tenth of the 300 pieces is a byte above 127 followed by '='. Quoted-printable must
    // escape both, which stretches the single line of 1410 bytes well past 76 characters.
    for (int i = 0; i < 300; ++i) body += (i % 10 == 9) ? "\xE4=" : "word ";
    message.SetBody((body + "\r\nshort").c_str());
    const std::string rendered = S(message.RenderBody());
    std::string joined;
    size_t start = 0;
    // Splits the rendered text at CRLF. A line ending in '=' is a soft break, so that '=' and its
    // line end are dropped. Any other line is a hard break and gets its CRLF back.
    for (size_t end; (end = rendered.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = rendered.substr(start, end - start);
        EXPECT_LE(line.size(), 76u) << line;
        const bool soft = !line.empty() && line.back() == '=';
        joined += soft ? line.substr(0, line.size() - 1) : line + "\r\n";
    }
    // The last line, "short", has no CRLF after it.
    joined += rendered.substr(start);
    CMyStr whole = (body + "\r\nshort").c_str();
    // The rejoined text must equal the unwrapped encoding of the whole text, so wrapping may add
    // soft breaks and nothing else.
    EXPECT_EQ(joined, S(whole.QPEncode()));
}

TEST(MailMessage, RecipientListsFromCommaSeparatedText) {
    const struct {
        const char* text;
        std::vector<std::string> entries;
    } cases[] = {
        {"", {}},
        {"a@example.org", {"a@example.org"}},
        {" a@example.org ,b@example.org, ", {"a@example.org", "b@example.org"}},
        {"a@example.org,,b@example.org", {"a@example.org", "b@example.org"}},
        {"Anna <anna@example.org>, bob@example.org",
         {"Anna <anna@example.org>", "bob@example.org"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        CMailMessage message;
        message.SetTo(row.text);
        message.SetCc(row.text);
        message.SetAttachments(row.text);
        // To, Cc and the attachment list share one parser. Blanks around entries are trimmed,
        // empty entries are dropped, and empty text yields no entries.
        for (const CArray* list : {&message.GetTo(), &message.GetCc(), &message.GetAttachments()}) {
            std::vector<std::string> entries;
            // GetText counts from 1 up to GetCount.
            for (int i = 1; i <= list->GetCount(); ++i) entries.push_back(S(list->GetText(i)));
            EXPECT_EQ(entries, row.entries);
        }
    }
}

TEST(MailMessage, RecipientAddress) {
    const struct {
        const char* entry;
        const char* address;
    } cases[] = {{"anna@example.org", "anna@example.org"},
                 {"Anna Meier <anna@example.org>", "anna@example.org"},
                 {"<bob@example.org>", "bob@example.org"},
                 {"broken <bob@example.org", "broken <bob@example.org"}};
    for (const auto& row : cases) {
        // The address is the text between '<' and '>'. Without a closing '>' the entry comes back
        // unchanged.
        EXPECT_EQ(S(CMailMessage::RecipientAddress(row.entry)), row.address) << row.entry;
    }
}

TEST(MailMessage, MultipartWithAttachments) {
    TempDir dir;
    const std::string file = dir.Write("notes.txt", "abc");
    CMailMessage message;
    message.SetBoundary("b1");
    message.SetBody("Hello");
    message.SetBodyEncoding(CMailMessage::kEncodingQuotedPrintable);
    // One file that exists and one that does not, so both attachment paths are covered.
    message.SetAttachments((file + ", " + dir.Path("missing.bin")).c_str());
    const std::string header = S(message.RenderHeader());
    EXPECT_NE(
        header.find("\r\nMime-Version: 1.0\r\nContent-Type: multipart/mixed;boundary=\"b1\"\r\n"
                    "\r\n"),
        std::string::npos)
        << header;
    // With attachments, text/plain no longer appears in the header; it moves into the body part.
    EXPECT_EQ(header.find("text/plain"), std::string::npos);
    EXPECT_EQ(S(message.RenderBodyPart()),
              "--b1\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\n"
              "Content-Transfer-Encoding: quoted-printable\r\n\r\nHello\r\n\r\n");
    // The part's type follows the file name's extension, and the content is always base64.
    EXPECT_EQ(S(message.RenderAttachmentPart(1)),
              "--b1\r\nContent-Type: text/plain; name=\"notes.txt\"\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "Content-Disposition: attachment; filename=\"notes.txt\"\r\n\r\nYWJj\r\n");
    // A missing file leaves only its boundary line, with no content lines.
    EXPECT_EQ(S(message.RenderAttachmentPart(2)), "--b1\r\n");
    EXPECT_EQ(S(message.RenderClosingBoundary()), "--b1--\r\n");
}

TEST(MailMessage, DefaultsOfANewMessage) {
    CMailMessage message;
    // Without SetBoundary this fixed boundary is used.
    EXPECT_EQ(S(message.GetBoundary()), "=====================_533353335==_");
    EXPECT_EQ(message.GetBodyEncoding(), CMailMessage::kEncodingNone);
    // The date is filled in on construction, before any setter runs.
    EXPECT_FALSE(message.GetDate().IsEmpty());
}

}  // namespace
