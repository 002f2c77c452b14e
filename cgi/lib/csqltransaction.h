// CSqlTransaction: one transaction on a connection while the object lives.
// It is rolled back when the object goes without Commit, so that no early
// return leaves half of a change behind. Made inside a transaction already
// open (another CSqlTransaction, CMySql::RunTransaction), it joins that one:
// its Commit stores nothing yet, and going without Commit makes the whole
// transaction roll back. The connection is borrowed and must outlive the
// object; its tables must be transactional (InnoDB).
#pragma once

#include "cmysql.h"

class CSqlTransaction {
public:
    explicit CSqlTransaction(CMySql& db);
    CSqlTransaction(const CSqlTransaction&) = delete;
    CSqlTransaction& operator=(const CSqlTransaction&) = delete;
    ~CSqlTransaction();

    // False when the server refused to start the transaction, or the one it
    // joins was already ended by a conflict.
    bool IsOpen() const { return m_open; }
    // True when the changes are stored (joined: when the outer transaction
    // can still store them); false, and rolled back, otherwise.
    bool Commit();

private:
    CMySql& m_db;
    bool m_open = false;
};
