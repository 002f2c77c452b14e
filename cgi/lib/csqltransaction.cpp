/*
 * Begins a transaction on construction; Commit ends it with true once, otherwise the destructor
 * ends it with false.
 */
#include "csqltransaction.h"

CSqlTransaction::CSqlTransaction(CMySql& db) : m_db(db) { m_open = m_db.BeginTransaction(); }

CSqlTransaction::~CSqlTransaction() {
    if (m_open) m_db.EndTransaction(false);
}

bool CSqlTransaction::Commit() {
    if (!m_open) return false;
    m_open = false;
    return m_db.EndTransaction(true);
}
