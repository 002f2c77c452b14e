/*
 * Looks a placeholder name up in four borrowed stores in a fixed order (engine, query, form,
 * cookies) and encodes the value for page text or for a URL query. FillText drives
 * FillPlaceholders with a lookup that calls Find, then ForPage or ForUrl, then Seal. Seal only
 * ever appends to m_literals, so a reference number stays valid for the resolver's life. Open and
 * OpenForLog later swap references for the placed or plain text through OpenWith.
 */
#include "cvalueresolver.h"

#include <cctype>
#include <cstring>
#include <string>

#include "general.h"
#include "placeholder.h"

namespace {

// Names whose value only the engine sets: a request that sends one is not
// heard, so it can neither pose as a customer nor change what the page says
// of itself.
constexpr const char* kEngineNames[] = {"ID",        "USER",     "DATE",    "TIME",
                                        "RECORDMAX", "RECCOUNT", "MAXPAGE", "ERRORMSG"};

// How far back InsideUrl looks for the start of a URL.
constexpr int kMaxUrlLookBack = 2048;

// True only for a non-empty run of ASCII digits, so a reference with nothing between its markers
// is not read as number 0.
bool IsDigits(const CMyStr& text) {
    for (int i = 0; i < text.GetLength(); ++i) {
        if (!isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return !text.IsEmpty();
}

bool HasDashedName(const CArray& store) {
    for (int i = 1; i <= store.GetCount(); ++i) {
        if (store.GetItem(i).name.Find('-') >= 0) return true;
    }
    return false;
}

}  // namespace

CValueResolver::CValueResolver(const CArray& engine, const CArray& query, const CArray& form,
                               const CArray& cookies)
    : m_engine(engine), m_query(query), m_form(form), m_cookies(cookies) {}

// Each FindName starts one past the previous hit: for n = 2 with the name at items 3 and 5 it
// returns 5, and 0 as soon as a search fails.
int CValueResolver::Occurrence(const CArray& store, const char* name, int n) {
    int index = 0;
    for (int found = 0; found < n; ++found) {
        index = store.FindName(name, index + 1);
        if (index == 0) return 0;
    }
    return index;
}

bool CValueResolver::IsEngineName(const char* name) {
    for (const char* own : kEngineNames) {
        if (StrCompareI(name, own) == 0) return true;
    }
    return false;
}

bool CValueResolver::Find(const char* name, Value& value, int n, bool keepEmpty) const {
    const bool engineOnly = IsEngineName(name);
    for (const CArray* store : {&m_engine, &m_query, &m_form, &m_cookies}) {
        // The engine store comes first, so for an engine name the loop ends before any request
        // store; a query value of DATE is never returned.
        if (engineOnly && store != &m_engine) break;
        const int index = Occurrence(*store, name, n);
        if (index == 0) continue;
        CMyStr text = store->GetText(index);
        // What the engine set, even to nothing, is final.
        if (!keepEmpty && text.IsEmpty() && store != &m_engine) continue;
        value.text = text;
        // A request store always gives kRequest, while the engine store gives kVisitorData only
        // for items flagged kVisitorFlag, so copied visitor data is still escaped by ForPage and
        // ForUrl.
        value.origin = store != &m_engine                      ? Origin::kRequest
                       : store->GetFlag(index) == kVisitorFlag ? Origin::kVisitorData
                                                               : Origin::kEngine;
        return true;
    }
    return false;
}

// Unlike Find, skips the engine store and the engine-name rule, and passes over empty occurrences
// to a later non-empty one of the same store before trying the next store.
CMyStr CValueResolver::RequestValue(const char* name) const {
    for (const CArray* store : {&m_query, &m_form, &m_cookies}) {
        for (int index = store->FindName(name); index != 0;
             index = store->FindName(name, index + 1)) {
            const CMyStr text = store->GetText(index);
            if (!text.IsEmpty()) return text;
        }
    }
    return CMyStr();
}

// ---- placing values ----

CMyStr CValueResolver::ForPage(const Value& value) {
    // Operator data goes into page text unescaped, but ForUrl still URL-encodes it.
    switch (value.origin) {
        case Origin::kEngine:
        case Origin::kConfiguration:
        case Origin::kOperatorData:
            return value.text;
        default:
            return value.text.HtmlEscape();
    }
}

CMyStr CValueResolver::ForUrl(const Value& value) {
    if (value.origin == Origin::kEngine || value.origin == Origin::kConfiguration)
        return value.text;
    return value.text.UrlEscape();
}

bool CValueResolver::InsideUrl(const CMyStr& text, int position) {
    // Looks back at most kMaxUrlLookBack bytes: for position 5000 the scan stops at byte 2952, and
    // a '?' further back is not seen, so the place counts as page text.
    const int stop = position > kMaxUrlLookBack ? position - kMaxUrlLookBack : 0;
    for (int i = position - 1; i >= stop; --i) {
        const char c = text[i];
        if (c == '?') return true;
        if (c == '"' || c == '\'' || c == '<' || c == '>' || isspace(static_cast<unsigned char>(c)))
            return false;
    }
    return false;
}

CMyStr CValueResolver::FillPage(const CMyStr& text) const { return FillText(text, false); }

CMyStr CValueResolver::FillUrl(const CMyStr& text) const { return FillText(text, true); }

// Dashed names are tried only when a store holds one, so that the common
// page pays for one name per dash.
CMyStr CValueResolver::FillText(const CMyStr& text, bool url) const {
    // A text without a dash can hold no placeholder and is returned as is, before any store is
    // scanned.
    if (text.Find('-') < 0) return text;
    bool dashed = false;
    for (const CArray* store : {&m_engine, &m_query, &m_form, &m_cookies})
        dashed = dashed || HasDashedName(*store);
    auto lookup = [&](const CMyStr& name, int position, CMyStr& replacement) {
        Value value;
        // Lower- or mixed-case names are left standing; Find runs with keepEmpty, so an empty
        // query value is placed as empty instead of a cookie's value.
        if (!name.IsUpper() || !Find(name, value)) return false;
        if (url) {
            replacement = ForUrl(value);
        } else {
            // InsideUrl checks the unfilled text at the placeholder's position, so one value is
            // URL-encoded after href="x?id= but HTML-escaped after a blank; the log keeps the
            // unencoded text.
            replacement =
                Seal(InsideUrl(text, position) ? ForUrl(value) : ForPage(value), value.text);
        }
        return true;
    };
    return FillPlaceholders(text, lookup, dashed);
}

// ---- sealed literals ----

CMyStr CValueResolver::Seal(const CMyStr& placed, const CMyStr& plain) const {
    // An empty value adds no literal, so references stand only for text that has bytes.
    if (placed.IsEmpty()) return placed;
    m_literals.push_back({placed, plain});
    // Built by hand: a page seals hundreds of values.
    const std::string reference =
        kMarkerOpen + std::to_string(m_literals.size() - 1) + kMarkerClose;
    return CMyStr(reference.c_str(), static_cast<int>(reference.size()));
}

CMyStr CValueResolver::Open(const CMyStr& text) const {
    return OpenWith(text, [](const Literal& literal) { return literal.placed; });
}

// Log lines are plain text: a value shows as it came, not as it was encoded.
CMyStr CValueResolver::OpenForLog(const CMyStr& text) const {
    return OpenWith(text, [](const Literal& literal) { return CutForLog(literal.plain); });
}

CMyStr CValueResolver::CutForLog(const CMyStr& text) {
    // A 5000-byte value becomes its first 4096 bytes followed by "... (5000 bytes)".
    if (text.GetLength() <= kMaxLoggedValue) return text;
    CMyStr note;
    note.Format("... (%d bytes)", text.GetLength());
    return text.Left(kMaxLoggedValue) + note;
}

CMyStr CValueResolver::OpenWith(const CMyStr& text,
                                const std::function<CMyStr(const Literal&)>& show) const {
    int open = text.Find(kMarkerOpen);
    if (open < 0) return text;
    CMyStr result;
    int from = 0;
    for (; open >= 0; open = text.Find(kMarkerOpen, open + 1)) {
        const int close = text.Find(kMarkerClose, open + 1);
        if (close < 0) break;
        const CMyStr number(text.c_str() + open + 1, close - open - 1);
        // Nine digits at most keeps ToInt within int range; a non-number or an unknown index
        // leaves that reference in the output, and the search goes on one byte later.
        if (!IsDigits(number) || number.GetLength() > 9) continue;
        const size_t index = static_cast<size_t>(number.ToInt());
        if (index >= m_literals.size()) continue;
        result.Append(text.c_str() + from, open - from);
        result += show(m_literals[index]);
        // Searching resumes after the closing marker; placed values go only into result, never
        // into the text being scanned, so nothing they hold is read as a reference.
        from = close + 1;
        open = close;
    }
    result.Append(text.c_str() + from, text.GetLength() - from);
    return result;
}
