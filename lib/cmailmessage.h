// CMailMessage: one mail (sender, recipients, subject, body, attachment
// paths) and its rendering into the MIME header block, body part and
// attachment parts. Owns only values; attachment files are read when their
// part is rendered. Values that land in a header line (addresses, names,
// subject, boundary) are kept free of CR and LF, so a caller's value can
// never add a header line.
#pragma once

#include "carray.h"
#include "cmystr.h"

class CMailMessage {
public:
    enum Encoding { kEncodingNone = 0, kEncodingBase64 = 2, kEncodingQuotedPrintable = 3 };

    // The date is taken from the clock; no encoding, the default boundary.
    CMailMessage();
    CMailMessage(const CMailMessage&) = delete;
    CMailMessage& operator=(const CMailMessage&) = delete;

    void SetFromAddress(const CMyStr& address) { m_fromAddress = SingleLine(address); }
    void SetFromName(const CMyStr& name) { m_fromName = SingleLine(name); }
    void SetSubject(const CMyStr& subject) { m_subject = SingleLine(subject); }
    void SetReplyTo(const CMyStr& address) { m_replyTo = SingleLine(address); }
    void SetReturnReceiptTo(const CMyStr& address) { m_receiptTo = SingleLine(address); }
    void SetBoundary(const CMyStr& boundary) { m_boundary = SingleLine(boundary); }
    // Whole header lines written as given; a missing final line end is added.
    void SetHeaders(const CMyStr& lines);
    // The body text; line ends may be LF, CR or CR LF.
    void SetBody(const CMyStr& body) { m_body = body; }
    // The character set an encoded body declares; "iso-8859-1" when not set.
    void SetCharset(const CMyStr& charset) { m_charset = SingleLine(charset); }
    // Accepts kEncodingNone, kEncodingBase64 and kEncodingQuotedPrintable;
    // any other value leaves the encoding as it is.
    void SetBodyEncoding(int encoding);

    // Lists from comma-separated text: each piece trimmed, empty pieces left out.
    void SetTo(const CMyStr& list) { m_to = SplitList(list); }
    void SetCc(const CMyStr& list) { m_cc = SplitList(list); }
    void SetAttachments(const CMyStr& paths) { m_attachments = SplitList(paths); }
    // One file path, taken whole: commas and blanks are part of the name.
    void AddAttachment(const CMyStr& path) { m_attachments.AppendText(path); }

    const CMyStr& GetFromAddress() const { return m_fromAddress; }
    const CMyStr& GetFromName() const { return m_fromName; }
    const CMyStr& GetSubject() const { return m_subject; }
    const CMyStr& GetReplyTo() const { return m_replyTo; }
    const CMyStr& GetReturnReceiptTo() const { return m_receiptTo; }
    const CMyStr& GetBoundary() const { return m_boundary; }
    const CMyStr& GetHeaders() const { return m_headers; }
    const CMyStr& GetBody() const { return m_body; }
    const CMyStr& GetDate() const { return m_date; }
    int GetBodyEncoding() const { return m_encoding; }
    // 1-based lists of entries.
    const CArray& GetTo() const { return m_to; }
    const CArray& GetCc() const { return m_cc; }
    const CArray& GetAttachments() const { return m_attachments; }

    // The header block up to and including its empty line; takes a fresh date.
    CMyStr RenderHeader();
    // The Content-Type (and Content-Transfer-Encoding) lines of the body.
    CMyStr RenderContentType() const;
    // The body with CR LF line ends in its encoding.
    CMyStr RenderBody() const;
    // The body as it follows the header block: alone, or as the first part of
    // a multipart message when there are attachments.
    CMyStr RenderBodyPart() const;
    // The part of attachment `index` (1-based): its boundary line and the file
    // in Base64; the boundary line alone when the file cannot be read.
    CMyStr RenderAttachmentPart(int index) const;
    CMyStr RenderClosingBoundary() const;

    // The address between "<" and ">" of a recipient entry, or the whole entry.
    static CMyStr RecipientAddress(const CMyStr& entry);
    // The pieces of comma-separated text, trimmed, free of CR and LF, empty
    // pieces left out.
    static CArray SplitList(const CMyStr& list);

private:
    static CMyStr SingleLine(const CMyStr& text);
    CMyStr RenderFromLine() const;

    CArray m_attachments;
    CMyStr m_fromName;
    CMyStr m_fromAddress;
    CMyStr m_subject;
    CMyStr m_body;
    CMyStr m_charset = "iso-8859-1";
    CMyStr m_headers;
    CMyStr m_replyTo;
    CMyStr m_receiptTo;
    CMyStr m_boundary;
    CMyStr m_date;
    CArray m_to;
    CArray m_cc;
    int m_encoding = kEncodingNone;
};
