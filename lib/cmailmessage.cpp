/*
 * Turns one mail into text to send. RenderHeader builds the header block and declares
 * multipart/mixed when there are attachments, otherwise the body's own content type. In the
 * multipart case, RenderBodyPart and each RenderAttachmentPart open with a boundary line and
 * RenderClosingBoundary ends the list, so the pieces form one multipart body in that order.
 * Setters strip CR and LF from header values, while body line ends are made CR LF and encoded only
 * when rendered.
 */
#include "cmailmessage.h"

#include "cmytime.h"

namespace {

const char kCrLf[] = "\r\n";
// Quoted-printable lines stay within 76 characters: 75 plus the "=" of a
// soft line break, so long body lines survive every mail relay.
const int kQuotedLineLength = 75;

// Every LF, CR or CR LF becomes CR LF, the line end of mail text.
CMyStr CanonicalLineEnds(const CMyStr& text) {
    // Example: "a\r\nb\rc\n" becomes "a\r\nb\r\nc\r\n"; a CR followed by LF yields one line end,
    // not two.
    CMyStr result;
    const char* chars = text.c_str();
    const int length = text.GetLength();
    for (int i = 0; i < length; ++i) {
        if (chars[i] == '\r' || chars[i] == '\n') {
            result += kCrLf;
            if (chars[i] == '\r' && i + 1 < length && chars[i + 1] == '\n') ++i;
        } else {
            result += chars[i];
        }
    }
    return result;
}

// Inserts soft line breaks ("=" CR LF) into quoted-printable text with CR LF
// line ends, never inside an "=XX" escape.
CMyStr WrapQuotedPrintable(const CMyStr& encoded) {
    CMyStr result;
    const char* chars = encoded.c_str();
    const int length = encoded.GetLength();
    int column = 0;
    for (int i = 0; i < length;) {
        // The text is taken to have CR LF line ends, as RenderBody supplies: each CR skips itself
        // and the byte after it and restarts the column count.
        if (chars[i] == '\r') {
            result += kCrLf;
            column = 0;
            i += 2;
            continue;
        }
        // An "=" starts a three-character escape that is moved whole. Example: at column 73 an
        // escape would reach 76 > 75, so "=" CR LF comes first and the escape opens the next line
        // at column 3.
        const int width = chars[i] == '=' ? 3 : 1;
        if (column + width > kQuotedLineLength) {
            result += "=\r\n";
            column = 0;
        }
        result.Append(chars + i, width);
        column += width;
        i += width;
    }
    return result;
}

CMyStr JoinList(const CArray& list) {
    CMyStr joined;
    for (int i = 1; i <= list.GetCount(); ++i) {
        if (i > 1) joined += ", ";
        joined += list.GetText(i);
    }
    return joined;
}

// The name as a quoted string: backslash and double quote are escaped.
CMyStr QuotedName(const CMyStr& name) {
    // Example: Ann "B" becomes "Ann \"B\"", so the name cannot close the quoted string early.
    CMyStr quoted = "\"";
    for (int i = 0; i < name.GetLength(); ++i) {
        if (name[i] == '"' || name[i] == '\\') quoted += '\\';
        quoted += name[i];
    }
    return quoted + "\"";
}

}  // namespace

CMailMessage::CMailMessage()
    : m_boundary("=====================_533353335==_"), m_date(CMyTime().MailDate()) {}

CMyStr CMailMessage::SingleLine(const CMyStr& text) {
    return text.StrTran("\r", "").StrTran("\n", "");
}

CArray CMailMessage::SplitList(const CMyStr& list) {
    CArray entries;
    int start = 0;
    // The test uses <= so that the piece after the last comma is read too. Example for "a, b" with
    // 1-based SubStr: the first pass takes "a" before the comma at offset 1, the second takes " b"
    // from offset 2 to the end at 4, and start 5 ends the loop. An empty list yields one empty
    // piece, which is dropped.
    while (start <= list.GetLength()) {
        int end = list.Find(',', start);
        if (end < 0) end = list.GetLength();
        CMyStr entry = SingleLine(list.SubStr(start + 1, end - start));
        if (!entry.AllTrim().IsEmpty()) entries.AppendText(entry);
        start = end + 1;
    }
    return entries;
}

void CMailMessage::SetHeaders(const CMyStr& lines) {
    m_headers = lines;
    // Empty headers stay empty, so no lone line end is added to the header block.
    if (!m_headers.IsEmpty() && m_headers.Right(2) != kCrLf) m_headers += kCrLf;
}

void CMailMessage::SetBodyEncoding(int encoding) {
    // Any other value, for example 1, is ignored.
    if (encoding == kEncodingNone || encoding == kEncodingBase64 ||
        encoding == kEncodingQuotedPrintable) {
        m_encoding = encoding;
    }
}

CMyStr CMailMessage::RecipientAddress(const CMyStr& entry) {
    CMyStr address = entry;
    return address.Between('<', '>', true);
}

CMyStr CMailMessage::RenderFromLine() const {
    CMyStr line = "From: ";
    if (!m_fromName.IsEmpty()) line += QuotedName(m_fromName) + " ";
    return line + "<" + m_fromAddress + ">" + kCrLf;
}

CMyStr CMailMessage::RenderHeader() {
    // The date is refreshed on each render, so GetDate afterwards gives the date of the last
    // header built.
    m_date = CMyTime().MailDate();
    CMyStr header = "Date: " + m_date + kCrLf;
    header += RenderFromLine();
    header += "To: " + JoinList(m_to) + kCrLf;
    header += "Subject: " + m_subject + kCrLf;
    if (m_cc.GetCount() > 0) header += "Cc: " + JoinList(m_cc) + kCrLf;
    if (!m_replyTo.IsEmpty()) header += "Reply-To: " + m_replyTo + kCrLf;
    if (!m_receiptTo.IsEmpty()) header += "Return-Receipt-To: " + m_receiptTo + kCrLf;
    // The caller's header lines go in unchanged, after the fixed lines and before Mime-Version.
    header += m_headers;
    header += "Mime-Version: 1.0\r\n";
    if (m_attachments.GetCount() > 0) {
        header += "Content-Type: multipart/mixed;boundary=\"" + m_boundary + "\"" + kCrLf;
    } else {
        header += RenderContentType();
    }
    return header + kCrLf;
}

CMyStr CMailMessage::RenderContentType() const {
    // Without encoding, us-ascii is declared whatever charset was set.
    if (m_encoding == kEncodingNone) return "Content-Type: text/plain; charset=\"us-ascii\"\r\n";
    CMyStr lines = "Content-Type: text/plain; charset=\"" + m_charset + "\"\r\n";
    lines += m_encoding == kEncodingBase64 ? "Content-Transfer-Encoding: base64\r\n"
                                           : "Content-Transfer-Encoding: quoted-printable\r\n";
    return lines;
}

CMyStr CMailMessage::RenderBody() const {
    CMyStr body = CanonicalLineEnds(m_body);
    if (m_encoding == kEncodingBase64) return body.Base64Encode();
    if (m_encoding == kEncodingQuotedPrintable) return WrapQuotedPrintable(body.QPEncode());
    return body;
}

CMyStr CMailMessage::RenderBodyPart() const {
    if (m_attachments.GetCount() == 0) return RenderBody() + kCrLf;
    // Boundary line, content type, empty line, body, then an empty line before the next boundary.
    return "--" + m_boundary + kCrLf + RenderContentType() + kCrLf + RenderBody() + "\r\n\r\n";
}

CMyStr CMailMessage::RenderAttachmentPart(int index) const {
    CMyStr block;
    block.MimeAttachment(m_attachments.GetText(index));
    return "--" + m_boundary + kCrLf + block;
}

CMyStr CMailMessage::RenderClosingBoundary() const { return "--" + m_boundary + "--" + kCrLf; }
