// CSqlTransaction: one transaction on a connection while the object lives.
// It is rolled back when the object goes without Commit, so that no early
// return leaves half of a change behind. The connection is borrowed and must
// outlive the object; its tables must be transactional (InnoDB).
#pragma once

#include "cmysql.h"

class CSqlTransaction {
public:
    explicit CSqlTransaction(CMySql& db);
    CSqlTransaction(const CSqlTransaction&) = delete;
    CSqlTransaction& operator=(const CSqlTransaction&) = delete;
    ~CSqlTransaction();

    // False when the server refused to start the transaction.
    bool IsOpen() const { return m_open; }
    // True when the changes are stored; false, and rolled back, otherwise.
    bool Commit();

private:
    CMySql& m_db;
    bool m_open = false;
};
