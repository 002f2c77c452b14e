// CSelectBuilder: completes a SELECT statement with the conditions, grouping
// and order a request asks for. Conditions go before the statement's own
// GROUP BY, HAVING, ORDER BY and LIMIT; a grouping or order replaces the
// statement's own. Only words outside quotes and parentheses count, so
// sub-queries and literals stay as written. Works on text alone: it sends
// nothing and checks none of the values it is given.
#pragma once

#include <initializer_list>

#include "cmystr.h"

class CSelectBuilder {
public:
    explicit CSelectBuilder(const CMyStr& sql) : m_sql(sql) {}

    // Joins condition with AND to the statement's WHERE (put in parentheses
    // when it holds an OR of its own), or adds a WHERE; empty adds nothing.
    void AddCondition(const CMyStr& condition);
    // Sets the GROUP BY or ORDER BY list; empty leaves the statement's own.
    void SetGroup(const CMyStr& columns);
    void SetOrder(const CMyStr& columns);

    const CMyStr& Text() const { return m_sql; }

    // The 0-based position of the first of keywords standing as a word
    // outside quotes and parentheses at or after from; -1 when there is none.
    static int TopLevelWord(const CMyStr& sql, std::initializer_list<const char*> keywords,
                            int from = 0);
    // Whether keyword stands at the 0-based position of sql as a whole word
    // (any case).
    static bool WordAt(const CMyStr& sql, int position, const char* keyword);
    // A value that a LIKE pattern matches literally: its wildcards and the
    // escape character escaped; still to be escaped for its quotes.
    static CMyStr LikeLiteral(const CMyStr& value);

private:
    void SetClause(const char* keyword, const CMyStr& columns,
                   std::initializer_list<const char*> followers);
    // Where the clauses that follow the conditions begin, or the end.
    int ConditionEnd() const;

    CMyStr m_sql;
};
