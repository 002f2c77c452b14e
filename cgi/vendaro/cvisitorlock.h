// CVisitorLock: the lock of one visitor (one tracking id) on the database
// server while the object lives, so that the basket and order changes of
// that visitor run one at a time, whichever process or web node serves
// them. The engine (its connection and statements) is borrowed and must
// outlive the lock. A connection may take the same lock again.
#pragma once

#include "csqlcgi.h"

class CVisitorLock {
public:
    // Waits up to a few seconds for another request of the visitor to
    // finish; IsHeld tells whether the lock came.
    CVisitorLock(CSqlCgi& engine, const CMyStr& trackingId);
    CVisitorLock(const CVisitorLock&) = delete;
    CVisitorLock& operator=(const CVisitorLock&) = delete;
    ~CVisitorLock();

    bool IsHeld() const { return m_held; }

private:
    CMySql& m_db;
    CMyStr m_release;
    bool m_held = false;
};
