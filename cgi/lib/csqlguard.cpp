#include "csqlguard.h"

#include <cctype>
#include <cstring>

#include "general.h"
#include "placeholder.h"

namespace {

// Words of a simple condition; every other word must be a column name.
const char* const kConditionWords[] = {"AND", "OR", "NOT", "LIKE", "IN", "BETWEEN", "IS", "NULL"};

// Words that can never be a plain column name of a condition: they would
// open a sub-query, a union, a clause or a statement of their own.
const char* const kReservedWords[] = {
    "SELECT",    "UNION",        "FROM",     "WHERE",   "INTO",    "INSERT",   "UPDATE",
    "DELETE",    "REPLACE",      "DROP",     "ALTER",   "CREATE",  "TRUNCATE", "RENAME",
    "LIMIT",     "ORDER",        "GROUP",    "BY",      "HAVING",  "JOIN",     "EXISTS",
    "CASE",      "WHEN",         "THEN",     "ELSE",    "END",     "DIV",      "MOD",
    "XOR",       "REGEXP",       "RLIKE",    "SOUNDS",  "COLLATE", "BINARY",   "INTERVAL",
    "PROCEDURE", "OUTFILE",      "DUMPFILE", "LOAD",    "SET",     "SHOW",     "GRANT",
    "REVOKE",    "CALL",         "EXECUTE",  "PREPARE", "DECLARE", "HANDLER",  "LOCK",
    "UNLOCK",    "KILL",         "SHUTDOWN", "FOR",     "SHARE",   "ESCAPE",   "WITH",
    "DISTINCT",  "ALL",          "ANY",      "SOME",    "AS",      "ON",       "USING",
    "VALUES",    "OFFSET",       "DEFAULT",  "ROW",     "ROWS",    "WINDOW",   "OVER",
    "RETURNING", "STRAIGHT_JOIN"};

// Names that MySQL reads as functions without parentheses: as "columns" of
// a condition they would tell the user, the database, the server's time.
const char* const kNiladicFunctions[] = {"CURRENT_USER",
                                         "CURRENT_ROLE",
                                         "CURRENT_DATE",
                                         "CURRENT_TIME",
                                         "CURRENT_TIMESTAMP",
                                         "LOCALTIME",
                                         "LOCALTIMESTAMP",
                                         "UTC_DATE",
                                         "UTC_TIME",
                                         "UTC_TIMESTAMP",
                                         "USER",
                                         "SESSION_USER",
                                         "SYSTEM_USER",
                                         "DATABASE",
                                         "SCHEMA",
                                         "SYSDATE",
                                         "NOW",
                                         "VERSION",
                                         "CONNECTION_ID",
                                         "LAST_INSERT_ID",
                                         "ROW_COUNT",
                                         "FOUND_ROWS",
                                         "UUID",
                                         "RAND",
                                         "PI",
                                         "NEXTVAL",
                                         "LASTVAL",
                                         "NEXT",
                                         "PREVIOUS",
                                         "ROWNUM"};

bool InList(const CMyStr& word, const char* const* list, int count) {
    for (int i = 0; i < count; ++i) {
        if (StrCompareI(word, list[i]) == 0) return true;
    }
    return false;
}

bool IsConditionWord(const CMyStr& word) {
    return InList(word, kConditionWords, sizeof(kConditionWords) / sizeof(*kConditionWords));
}

bool IsReservedWord(const CMyStr& word) {
    return InList(word, kReservedWords, sizeof(kReservedWords) / sizeof(*kReservedWords)) ||
           InList(word, kNiladicFunctions, sizeof(kNiladicFunctions) / sizeof(*kNiladicFunctions));
}

bool IsWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Reads a name, optionally qualified by one ".": returns its length at p, 0
// when p does not hold one.
int NameLength(const char* p) {
    if (!IsWordStart(*p)) return 0;
    int n = 1;
    while (IsWordChar(p[n])) ++n;
    if (p[n] == '.' && IsWordStart(p[n + 1])) {
        n += 2;
        while (IsWordChar(p[n])) ++n;
    }
    return n;
}

// Reads a number (optional minus sign, digits, optional decimals) at p:
// returns its length, 0 when p does not hold one.
int NumberLength(const char* p) {
    int n = (*p == '-') ? 1 : 0;
    if (!IsDigit(p[n])) return 0;
    while (IsDigit(p[n])) ++n;
    if (p[n] == '.' && IsDigit(p[n + 1])) {
        n += 2;
        while (IsDigit(p[n])) ++n;
    }
    return n;
}

// Reads a quoted literal at p (a doubled quote stands for one): returns its
// length, 0 when unterminated or holding a backslash, whose meaning depends
// on the server's SQL mode.
int LiteralLength(const char* p) {
    const char quote = *p;
    for (int n = 1; p[n]; ++n) {
        if (p[n] == '\\') return 0;
        if (p[n] != quote) continue;
        if (p[n + 1] != quote) return n + 1;
        ++n;
    }
    return 0;
}

// Reads one of = <> != < > <= >= at p: returns its length, 0 otherwise.
int OperatorLength(const char* p) {
    static const char* const kOperators[] = {"<>", "!=", "<=", ">=", "=", "<", ">"};
    for (const char* op : kOperators) {
        const int n = static_cast<int>(std::strlen(op));
        if (std::strncmp(p, op, n) == 0 && !std::strchr("=<>!", p[n])) return n;
    }
    return 0;
}

// One word of a condition at p: returns its length, 0 when it is refused.
// Only the condition words may be followed by "(" or a quoted literal: after
// any other word "(" makes a function call and a literal a typed or
// character-set literal (N'', _binary'', X'').
int ConditionWordLength(const char* p) {
    const int n = NameLength(p);
    const CMyStr word(p, n);
    if (IsConditionWord(word)) return n;
    if (IsReservedWord(word)) return 0;
    int after = n;
    while (IsSpace(p[after])) ++after;
    return p[after] == '(' || p[after] == '\'' || p[after] == '"' ? 0 : n;
}

// The length of the next element of a condition at p, 0 when refused;
// depth follows the parentheses.
int ConditionElementLength(const char* p, int& depth) {
    if (IsWordStart(*p)) return ConditionWordLength(p);
    if (IsDigit(*p) || *p == '-') {
        const int n = NumberLength(p);
        return IsWordChar(p[n]) || p[n] == '.' ? 0 : n;
    }
    if (*p == '\'' || *p == '"') return LiteralLength(p);
    if (*p == '(') return ++depth, 1;
    if (*p == ')') return --depth < 0 ? 0 : 1;
    if (*p == ',') return 1;
    return OperatorLength(p);
}

}  // namespace

bool CSqlGuard::IsSimpleCondition(const CMyStr& text) {
    int depth = 0;
    for (const char* p = text; *p;) {
        if (IsSpace(*p)) {
            ++p;
            continue;
        }
        const int n = ConditionElementLength(p, depth);
        if (n == 0) return false;
        p += n;
    }
    return depth == 0;
}

bool CSqlGuard::IsColumnList(const CMyStr& text) {
    const char* p = text;
    do {
        while (IsSpace(*p)) ++p;
        const int n = NameLength(p);
        if (n == 0) return false;
        p += n;
        while (IsSpace(*p)) ++p;
        const int word = NameLength(p);
        if (word > 0) {
            const CMyStr direction(p, word);
            if (StrCompareI(direction, "ASC") != 0 && StrCompareI(direction, "DESC") != 0) {
                return false;
            }
            p += word;
            while (IsSpace(*p)) ++p;
        }
    } while (*p++ == ',');
    return *(p - 1) == '\0';
}

bool CSqlGuard::IsTableName(const CMyStr& text) {
    const int n = NameLength(text);
    return n > 0 && n == text.GetLength();
}

bool CSqlGuard::IsDecimalNumber(const CMyStr& text) {
    const int n = NumberLength(text);
    return n > 0 && n == text.GetLength();
}

char CSqlGuard::QuoteAt(const CMyStr& sql, int position) {
    int from = 0;
    return QuoteAfter(sql, from, position, 0);
}

char CSqlGuard::QuoteAfter(const CMyStr& sql, int& from, int position, char quote) {
    int i = from;
    for (; i < position && i < sql.GetLength(); ++i) {
        const char c = sql[i];
        if (quote && quote != '`' && c == '\\') {
            ++i;
        } else if (c == quote) {
            quote = 0;
        } else if (!quote && (c == '\'' || c == '"' || c == '`')) {
            quote = c;
        }
    }
    from = i;
    return quote;
}

CMyStr CSqlGuard::Encode(const CMyStr& value, char quote, Place place, const Escaper& escape) {
    if (quote == '`') return value.StrTran("`", "");
    if (quote) {
        const CMyStr escaped = escape(value);
        if (place == Place::kStatement) return escaped;
        return escaped.StrTran("<", "\\<").StrTran(">", "\\>");
    }
    if (IsDecimalNumber(value)) return value;
    if (place == Place::kStatement) return "'" + escape(value) + "'";
    CMyStr hex(value);
    return "X'" + hex.HexEncode() + "'";
}

CMyStr CSqlGuard::Fill(const CMyStr& sql, const ValueLookup& lookup, Place place,
                       const Escaper& escape) {
    int scanned = 0;
    char quote = 0;
    auto encoded = [&](const CMyStr& name, int position, CMyStr& replacement) {
        CMyStr value;
        if (!lookup(name, value)) return false;
        quote = QuoteAfter(sql, scanned, position, quote);
        replacement = Encode(value, quote, place, escape);
        return true;
    };
    return FillPlaceholders(sql, encoded);
}
