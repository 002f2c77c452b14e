#include "cselectbuilder.h"

#include <cctype>
#include <cstring>

#include "csqlguard.h"
#include "general.h"

namespace {

bool IsIdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

CMyStr Slice(const CMyStr& text, int from, int to) {
    return CMyStr(text.c_str() + from, to > from ? to - from : 0);
}

CMyStr Trimmed(CMyStr text) {
    text.AllTrim();
    return text;
}

// head, a blank and the middle, then, when there is one, a blank and the
// tail. A statement completed at its end keeps its text as written.
CMyStr Joined(const CMyStr& head, const CMyStr& middle, const CMyStr& tail) {
    if (tail.IsEmpty()) return head + " " + middle;
    return Trimmed(head) + " " + middle + " " + Trimmed(tail);
}

}  // namespace

bool CSelectBuilder::WordAt(const CMyStr& sql, int position, const char* keyword) {
    const int length = static_cast<int>(std::strlen(keyword));
    if (position > 0 && IsIdentifierChar(sql[position - 1])) return false;
    if (position + length > sql.GetLength()) return false;
    if (StrCompareI(CMyStr(sql.c_str() + position, length), keyword) != 0) return false;
    return position + length == sql.GetLength() || !IsIdentifierChar(sql[position + length]);
}

CMyStr CSelectBuilder::LikeLiteral(const CMyStr& value) {
    return value.StrTran("\\", "\\\\").StrTran("%", "\\%").StrTran("_", "\\_");
}

int CSelectBuilder::TopLevelWord(const CMyStr& sql, std::initializer_list<const char*> keywords,
                                 int from) {
    int next = 0;
    int depth = 0;
    char quote = 0;
    for (int i = 0; i < sql.GetLength(); ++i) {
        quote = CSqlGuard::QuoteAfter(sql, next, i, quote);
        // An escaped character, a quoted text or its opening quote.
        if (next > i || quote != 0 || sql[i] == '\'' || sql[i] == '"' || sql[i] == '`') continue;
        if (sql[i] == '(' || sql[i] == ')') {
            depth += sql[i] == '(' ? 1 : -1;
            continue;
        }
        if (depth != 0 || i < from) continue;
        for (const char* keyword : keywords) {
            if (WordAt(sql, i, keyword)) return i;
        }
    }
    return -1;
}

int CSelectBuilder::ConditionEnd() const {
    const int end = TopLevelWord(m_sql, {"GROUP", "HAVING", "ORDER", "LIMIT"});
    return end < 0 ? m_sql.GetLength() : end;
}

// A WHERE of the statement that holds a top-level OR is put in parentheses,
// so that the new condition restricts all of it.
void CSelectBuilder::AddCondition(const CMyStr& condition) {
    if (condition.IsEmpty()) return;
    const int end = ConditionEnd();
    const CMyStr head = Slice(m_sql, 0, end);
    const CMyStr tail = Slice(m_sql, end, m_sql.GetLength());
    const int where = TopLevelWord(head, {"WHERE"});
    if (where < 0) {
        m_sql = Joined(head, "WHERE " + condition, tail);
        return;
    }
    CMyStr own = Trimmed(Slice(head, where + 5, head.GetLength()));
    if (TopLevelWord(own, {"OR", "XOR"}) >= 0 || own.Find("||") >= 0) own = "(" + own + ")";
    m_sql = Joined(Slice(head, 0, where + 5), own + " AND " + condition, tail);
}

void CSelectBuilder::SetGroup(const CMyStr& columns) {
    SetClause("GROUP", columns, {"HAVING", "ORDER", "LIMIT"});
}

void CSelectBuilder::SetOrder(const CMyStr& columns) { SetClause("ORDER", columns, {"LIMIT"}); }

// The statement's own clause (keyword BY and its list) is replaced up to the
// clause that follows it; without one, the clause goes before the first of
// followers.
void CSelectBuilder::SetClause(const char* keyword, const CMyStr& columns,
                               std::initializer_list<const char*> followers) {
    if (columns.IsEmpty()) return;
    const CMyStr clause = CMyStr(keyword) + " BY " + columns;
    const int own = TopLevelWord(m_sql, {keyword});
    int end = TopLevelWord(m_sql, followers, own < 0 ? 0 : own);
    if (end < 0) end = m_sql.GetLength();
    const CMyStr head = own < 0 ? Slice(m_sql, 0, end) : Trimmed(Slice(m_sql, 0, own));
    m_sql = Joined(head, clause, Slice(m_sql, end, m_sql.GetLength()));
}
