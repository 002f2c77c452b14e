// CVisitorChange: runs a change of one visitor's data (basket, order, login)
// as one transaction that begins by changing the visitor's tracking row. On
// one server that row's lock makes the visitor's changes wait for each
// other; on a cluster, two changes of one visitor made on different nodes
// cannot both commit, and the one that fails is run again from its start
// by the connection. The engine (its connection and statements) is
// borrowed and must outlive the object.
#pragma once

#include <functional>

#include "csqlcgi.h"

class CVisitorChange {
public:
    CVisitorChange(CSqlCgi& engine, const CMyStr& trackingId);
    CVisitorChange(const CVisitorChange&) = delete;
    CVisitorChange& operator=(const CVisitorChange&) = delete;

    // Runs change (false to roll back) after the tracking row's change, up
    // to CMySql::kTransactionAttempts times; true when a run was committed.
    // A visitor without a tracking row changes nothing. Every statement reads
    // what is committed when it runs (READ COMMITTED).
    bool Run(const std::function<bool()>& change);

private:
    CSqlCgi& m_engine;
    CMyStr m_trackingId;
};
