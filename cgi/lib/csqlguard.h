// CSqlGuard: the checks and encodings that keep request values and visitors'
// data from becoming SQL syntax. Pure text functions without a connection:
// the caller lends the connection's escaping call as an Escaper, which must
// stay valid for the duration of the call only.
#pragma once

#include <functional>

#include "cmystr.h"

class CSqlGuard {
public:
    using Escaper = std::function<CMyStr(const CMyStr&)>;

    // Where an encoded value lands: a statement sent as it is, or SQL written
    // inside page mark-up, where the value must not form "<!---" or "--->".
    enum class Place { kStatement, kMarkup };

    // A condition made only of column names, numbers, quoted literals, the
    // comparison operators, AND OR NOT LIKE IN BETWEEN IS NULL, parentheses
    // and commas. Everything else (other keywords, function calls, names
    // that MySQL calls without parentheses, typed literals such as N'' or
    // _binary'', comments, semicolons, backticks, variables) is refused.
    static bool IsSimpleCondition(const CMyStr& text);
    // A comma-separated list of column names, each optionally followed by ASC
    // or DESC, as GROUP BY and ORDER BY take it.
    static bool IsColumnList(const CMyStr& text);
    // A table name, optionally qualified by its database: "shop.product".
    static bool IsTableName(const CMyStr& text);
    // An optional minus sign, digits, optionally a point and more digits.
    static bool IsDecimalNumber(const CMyStr& text);

    // The quote that encloses the 0-based position of sql: '\'', '"', '`' for
    // a quoted name, or 0 outside quotes.
    static char QuoteAt(const CMyStr& sql, int position);
    // QuoteAt continued: the state at position, when the text before `from`
    // left the state quote. `from` is moved to where the reading stopped
    // (one past position after a backslash), so that a caller walking
    // forward reads every byte once.
    static char QuoteAfter(const CMyStr& sql, int& from, int position, char quote);
    // The value written for one position: escaped inside quotes, without
    // backticks inside a quoted name; outside quotes a decimal number as it
    // is and anything else as a literal.
    static CMyStr Encode(const CMyStr& value, char quote, Place place, const Escaper& escape);
    // Gets a placeholder's name and fills its value; false for a name it
    // does not know.
    using ValueLookup = std::function<bool(const CMyStr& name, CMyStr& value)>;
    // Every "-NAME-" of sql that lookup knows replaced by its value, encoded
    // for the place it lands in, in one pass: a value put in is never
    // searched again.
    static CMyStr Fill(const CMyStr& sql, const ValueLookup& lookup, Place place,
                       const Escaper& escape);
};
