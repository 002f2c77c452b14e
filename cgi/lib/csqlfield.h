// CSqlField: the description of one result column of a CSqlTab, copied from
// the server's field description so that it does not depend on the result's
// memory: names, MySQL type code and flags, and how values of the column are
// written into statements (quoted or not) and read (decimal, scrambled, date).
#pragma once

#include <mysql.h>

#include "cmystr.h"

class CSqlField {
public:
    explicit CSqlField(const MYSQL_FIELD& field);

    const CMyStr& GetName() const { return m_name; }
    // "table.column"; computed columns have an empty table part (".column").
    const CMyStr& GetQualifiedName() const { return m_qualifiedName; }
    const CMyStr& GetTable() const { return m_table; }
    int GetType() const { return m_type; }
    unsigned GetFlags() const { return m_flags; }

    // Values go into statements between single quotes.
    bool IsQuoted() const { return m_quoted; }
    // DECIMAL, FLOAT and DOUBLE columns: candidates for the price variants.
    bool IsDecimal() const { return m_decimal; }
    // A column named "password" (any case): values are scrambled on write.
    bool IsScrambled() const { return m_scrambled; }
    bool IsPrimaryKey() const { return (m_flags & PRI_KEY_FLAG) != 0; }
    // DATE and NEWDATE: shown in the current date format, stored as %Y-%m-%d.
    bool IsDate() const { return m_type == MYSQL_TYPE_DATE || m_type == MYSQL_TYPE_NEWDATE; }

    static bool IsQuotedType(int type);
    static bool IsDecimalType(int type);

private:
    CMyStr m_name;
    CMyStr m_table;
    CMyStr m_qualifiedName;
    int m_type;
    unsigned m_flags;
    bool m_quoted;
    bool m_decimal;
    bool m_scrambled;
};
