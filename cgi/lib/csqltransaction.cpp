#include "csqltransaction.h"

CSqlTransaction::CSqlTransaction(CMySql& db) : m_db(db) {
    m_open = m_db.Execute("START TRANSACTION");
}

CSqlTransaction::~CSqlTransaction() {
    if (m_open) m_db.Execute("ROLLBACK");
}

bool CSqlTransaction::Commit() {
    if (!m_open) return false;
    m_open = false;
    if (m_db.Execute("COMMIT")) return true;
    m_db.Execute("ROLLBACK");
    return false;
}
