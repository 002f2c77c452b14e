/*
 * Builds a column description from a MySQL field description and sorts its type code into quoted
 * and decimal handling; scrambling depends only on the column name.
 */
#include "csqlfield.h"

#include "general.h"

// m_qualifiedName reads m_table, which works because members are initialized in declaration order
// and m_table is declared before it.
CSqlField::CSqlField(const MYSQL_FIELD& field)
    : m_name(field.name),
      m_table(field.table),
      m_qualifiedName(m_table + "." + m_name),
      m_type(field.type),
      m_flags(field.flags),
      m_quoted(IsQuotedType(field.type)),
      m_decimal(IsDecimalType(field.type)),
      m_scrambled(StrCompareI(field.name, "password") == 0) {}

bool CSqlField::IsQuotedType(int type) {
    switch (type) {
        case MYSQL_TYPE_DECIMAL:
        case MYSQL_TYPE_NEWDECIMAL:
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE:
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_NULL:
        case MYSQL_TYPE_LONGLONG:
        case MYSQL_TYPE_INT24:
            return false;
        // Every type code not listed above, such as dates, strings and blobs, is quoted.
        default:
            return true;
    }
}

// Current servers describe DECIMAL columns as NEWDECIMAL.
bool CSqlField::IsDecimalType(int type) {
    return type == MYSQL_TYPE_DECIMAL || type == MYSQL_TYPE_NEWDECIMAL ||
           type == MYSQL_TYPE_FLOAT || type == MYSQL_TYPE_DOUBLE;
}
