// CValueResolver: the one place where a placeholder's name finds its value
// and the value is encoded for the place it lands (page text, a URL, a
// header line, a log line). It borrows the engine's own store and the
// request's stores, which must outlive it, and owns the sealed literals of
// the request: the values put into a text as references that no later pass
// of the engine reads.
#pragma once

#include <functional>
#include <vector>

#include "carray.h"
#include "cmystr.h"

class CValueResolver {
public:
    // Where a value comes from. Only the engine's own values and the
    // configuration go into a text as they are; everything else is encoded
    // for its place and sealed.
    enum class Origin { kEngine, kConfiguration, kRequest, kVisitorData, kOperatorData };
    struct Value {
        CMyStr text;
        Origin origin = Origin::kEngine;
    };
    // Marks the engine store's items that copy visitor data (CArrayItem::flag).
    static constexpr int kVisitorFlag = 1;
    // Longest part of one value that a log line shows.
    static constexpr int kMaxLoggedValue = 4096;

    CValueResolver(const CArray& engine, const CArray& query, const CArray& form,
                   const CArray& cookies);
    CValueResolver(const CValueResolver&) = delete;
    CValueResolver& operator=(const CValueResolver&) = delete;

    // The n-th (1-based) value of name: the engine's store first, which a
    // request can never write, then the query string, the form body and the
    // cookies. Names the engine keeps for itself (ID, USER, DATE, ...) come
    // from its store only. An empty request value ends the search only with
    // keepEmpty; an empty value the engine set always does. False, with
    // value untouched, when nothing holds it.
    bool Find(const char* name, Value& value, int n = 1, bool keepEmpty = true) const;
    // The index of the n-th (1-based) item of name in store; 0 when there
    // are fewer.
    static int Occurrence(const CArray& store, const char* name, int n);
    // Whether the request may never supply name.
    static bool IsEngineName(const char* name);
    // The first non-empty value of name that the request itself brings
    // (GET, POST, cookies): for the engine names that the engine takes over
    // from the request once it has checked them, such as the tracking id.
    CMyStr RequestValue(const char* name) const;

    // Every "-NAME-" (name in upper case) of a page text that the stores
    // know, replaced in one pass from left to right by its sealed value:
    // HTML-escaped in page text, URL-encoded inside a link's query, the
    // engine's own values as they are. Text put in is never scanned again.
    CMyStr FillPage(const CMyStr& text) const;
    // The same for the query of a URL that leaves the page (a Location
    // header): every value but the engine's own is URL-encoded, and nothing
    // is sealed, because header lines never hold references.
    CMyStr FillUrl(const CMyStr& text) const;
    // value as it may stand in page text, and inside a URL's query.
    static CMyStr ForPage(const Value& value);
    static CMyStr ForUrl(const Value& value);
    // Whether the 0-based position of text lies in the query of a URL: a
    // "?" comes after the last quote, blank or tag bracket before it.
    static bool InsideUrl(const CMyStr& text, int position);

    // A reference to value that stands in a text instead of it; empty for an
    // empty value. Open puts the values in when the text leaves the engine
    // as a page or mail body; a reference that names no literal stays.
    CMyStr Seal(const CMyStr& value) const { return Seal(value, value); }
    // placed is the value encoded for the page; plain is what a log line
    // shows of it.
    CMyStr Seal(const CMyStr& placed, const CMyStr& plain) const;
    CMyStr Open(const CMyStr& text) const;
    // For a log line: each reference's plain value cut at kMaxLoggedValue
    // bytes, with its length noted.
    CMyStr OpenForLog(const CMyStr& text) const;
    // text cut at kMaxLoggedValue bytes with its full length noted.
    static CMyStr CutForLog(const CMyStr& text);

private:
    const CArray& m_engine;
    const CArray& m_query;
    const CArray& m_form;
    const CArray& m_cookies;
    struct Literal {
        CMyStr placed;
        CMyStr plain;
    };
    mutable std::vector<Literal> m_literals;

    CMyStr FillText(const CMyStr& text, bool url) const;
    // Every reference of text replaced by what show makes of its literal.
    CMyStr OpenWith(const CMyStr& text, const std::function<CMyStr(const Literal&)>& show) const;
};
