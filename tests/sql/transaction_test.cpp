// CMySql::RunTransaction against the private MariaDB server: a transaction
// the server gave up on is run again from its start; other failures are not.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "csqltransaction.h"
#include "sqltestdb.h"

namespace {

// Lets two threads go on only when both have arrived.
class Meeting {
public:
    void Arrive() {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (++m_arrived == 2) m_cv.notify_all();
        m_cv.wait(lock, [this] { return m_arrived >= 2; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_arrived = 0;
};

class TransactionTest : public SqlTest {
protected:
    void SetUp() override {
        SqlTest::SetUp();
        CreateTable("t_retry", "id INT PRIMARY KEY, n INT NOT NULL");
        ASSERT_TRUE(m_db->Execute("INSERT INTO t_retry VALUES (1, 0), (2, 0)"));
    }

    std::unique_ptr<CMySql> Connection() {
        auto db = std::make_unique<CMySql>(m_log.get());
        EXPECT_TRUE(db->Connect(nullptr, testcfg::kDbName, testcfg::kDbUser, testcfg::kDbPassword,
                                0, testcfg::kDbSocket, 0));
        return db;
    }

    CMyStr Counts() { return m_db->QueryValue("GROUP_CONCAT(n ORDER BY id) FROM t_retry"); }
};

// Two connections update rows 1 and 2 in opposite orders, each holding its
// first row until the other holds its own: a real deadlock, whose victim
// runs again once the winner committed.
TEST_F(TransactionTest, DeadlockVictimRunsAgainAndBothChangesLand) {
    Meeting meeting;
    int runs[2] = {0, 0};
    bool done[2] = {false, false};
    auto visitor = [&](int who) {
        std::unique_ptr<CMySql> db = Connection();
        const int first = who + 1, second = 2 - who;
        done[who] = db->RunTransaction([&](CMySql& sql) {
            if (!sql.Execute(CMyStr().Format("UPDATE t_retry SET n = n + 1 WHERE id = %d", first)))
                return false;
            if (++runs[who] == 1) meeting.Arrive();
            return sql.Execute(
                CMyStr().Format("UPDATE t_retry SET n = n + 1 WHERE id = %d", second));
        });
    };
    std::thread a(visitor, 0), b(visitor, 1);
    a.join();
    b.join();
    EXPECT_TRUE(done[0]);
    EXPECT_TRUE(done[1]);
    EXPECT_EQ(runs[0] + runs[1], 3);
    EXPECT_STREQ(Counts(), "2,2");
    EXPECT_EQ(CountLogged("Transaction failed with error 1213, attempt 1 of 3"), 1);
}

// The error a run of the work ends with, and how often the work runs.
TEST_F(TransactionTest, OnlyErrorsOfAGivenUpTransactionAreRunAgain) {
    struct Case {
        unsigned error;
        int runs;
        const char* logged;
    } const cases[] = {
        {1213, 3, "Transaction given up"},
        {1205, 3, "Transaction given up"},
        {1062, 1, "Transaction rolled back (error 1062)"},
        {1644, 1, "Transaction rolled back (error 1644)"},
    };
    for (const Case& c : cases) {
        int runs = 0;
        const CMyStr signal = CMyStr().Format(
            "SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = %u, MESSAGE_TEXT = 'provoked'", c.error);
        EXPECT_FALSE(m_db->RunTransaction([&](CMySql& sql) {
            ++runs;
            return sql.Execute("UPDATE t_retry SET n = n + 1 WHERE id = 1") && sql.Execute(signal);
        })) << c.error;
        EXPECT_EQ(runs, c.runs) << c.error;
        EXPECT_TRUE(Logged(c.logged)) << c.error;
        EXPECT_STREQ(Counts(), "0,0") << c.error;
    }
    EXPECT_EQ(m_db->GetTransactionRetries(), 4);
}

TEST_F(TransactionTest, WorkThatStopsIsRolledBack) {
    EXPECT_FALSE(m_db->RunTransaction(
        [](CMySql& sql) { return sql.Execute("UPDATE t_retry SET n = 5") && false; }));
    EXPECT_STREQ(Counts(), "0,0");
    EXPECT_TRUE(m_db->RunTransaction(
        [](CMySql& sql) { return sql.Execute("UPDATE t_retry SET n = 5 WHERE id = 2"); }));
    EXPECT_STREQ(Counts(), "0,5");
    EXPECT_EQ(m_db->GetTransactionRetries(), 0);
}

// What a transaction read and wrote is still current after its commit,
// not after its rollback.
TEST_F(TransactionTest, CommitKeepsValuesCurrentAndRollbackDoesNot) {
    for (const bool commit : {true, false}) {
        uint64_t writes = 0;
        EXPECT_EQ(m_db->RunTransaction([&](CMySql& sql) {
            sql.Execute("UPDATE t_retry SET n = 3 WHERE id = 1");
            writes = sql.GetWrites();
            return commit;
        }),
                  commit);
        EXPECT_EQ(m_db->GetWrites() == writes, commit) << commit;
    }
}

// A CSqlTransaction inside RunTransaction joins it: its Commit stores
// nothing before the outer work is done (a second START would have committed
// the outer change), and one that goes without Commit rolls the whole back.
TEST_F(TransactionTest, NestedTransactionJoinsTheOuterOne) {
    struct Case {
        bool innerCommits;
        bool outerCommits;
        bool stored;
    } const cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const Case& c : cases) {
        ASSERT_TRUE(m_db->Execute("UPDATE t_retry SET n = 0"));
        const bool done = m_db->RunTransaction([&](CMySql& sql) {
            sql.Execute("UPDATE t_retry SET n = 1 WHERE id = 1");
            {
                CSqlTransaction inner(sql);
                EXPECT_TRUE(inner.IsOpen());
                sql.Execute("UPDATE t_retry SET n = 2 WHERE id = 2");
                if (c.innerCommits) {
                    EXPECT_TRUE(inner.Commit());
                }
            }
            EXPECT_STREQ(sql.QueryValue("@@in_transaction"), "1");
            return c.outerCommits;
        });
        const std::string label = std::to_string(c.innerCommits) + std::to_string(c.outerCommits);
        EXPECT_EQ(done, c.stored) << label;
        EXPECT_STREQ(Counts(), c.stored ? "1,2" : "0,0") << label;
        EXPECT_FALSE(m_db->IsInTransaction()) << label;
    }
    EXPECT_EQ(CountLogged("[SQL ->] START TRANSACTION"), 3);
}

// The session is put at READ COMMITTED once and stays there without a
// reset between requests; a transaction at the default on it still reads
// its first snapshot throughout (REPEATABLE READ). A session that was reset
// is at the server's default again.
TEST_F(TransactionTest, ReadCommittedIsSetOncePerSession) {
    std::unique_ptr<CMySql> kept = Connection();
    auto seesLaterCommit = [&](bool readCommitted) {
        bool sees = false;
        EXPECT_TRUE(kept->RunTransaction(
            [&](CMySql& sql) {
                const CMyStr before = sql.QueryValue("n FROM t_retry WHERE id = 1");
                EXPECT_TRUE(m_db->Execute("UPDATE t_retry SET n = n + 1 WHERE id = 1"));
                sees = sql.QueryValue("n FROM t_retry WHERE id = 1") != before;
                return true;
            },
            readCommitted));
        return sees;
    };
    const std::string setSession =
        "[SQL ->] SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED";
    const std::string setNext = "[SQL ->] SET TRANSACTION ISOLATION LEVEL REPEATABLE READ";
    EXPECT_TRUE(seesLaterCommit(true));
    EXPECT_TRUE(seesLaterCommit(true));
    EXPECT_EQ(CountLogged(setSession), 1);
    EXPECT_FALSE(kept->HasSessionState());
    EXPECT_FALSE(seesLaterCommit(false));
    EXPECT_EQ(CountLogged(setNext), 1);
    kept->ResetSession();
    EXPECT_TRUE(seesLaterCommit(true));
    EXPECT_EQ(CountLogged(setSession), 1);
    EXPECT_FALSE(kept->HasSessionState());

    ASSERT_TRUE(kept->Execute("SET @left = 1"));
    kept->ResetSession();
    EXPECT_FALSE(seesLaterCommit(false));
    EXPECT_EQ(CountLogged(setNext), 1);
    EXPECT_TRUE(seesLaterCommit(true));
    EXPECT_EQ(CountLogged(setSession), 2);
}

// A connection lost inside a transaction takes the transaction with it: a
// read is not sent again on a new connection, and the work's further
// statements are not run outside the transaction.
TEST_F(TransactionTest, LostConnectionEndsTheTransaction) {
    CMySql kept(m_log.get());
    ASSERT_TRUE(kept.KeepOrConnect(nullptr, testcfg::kDbName, testcfg::kDbUser,
                                   testcfg::kDbPassword, 0, testcfg::kDbSocket, 0));
    const CMyStr id = kept.QueryValue("CONNECTION_ID()");
    bool read = true;
    EXPECT_FALSE(kept.RunTransaction([&](CMySql& sql) {
        sql.Execute("UPDATE t_retry SET n = 1 WHERE id = 1");
        EXPECT_TRUE(m_db->Execute("KILL " + id));
        read = !sql.QueryValue("n FROM t_retry WHERE id = 1").IsEmpty();
        return sql.Execute("UPDATE t_retry SET n = 2 WHERE id = 2");
    }));
    EXPECT_FALSE(read);
    EXPECT_STREQ(Counts(), "0,0");
    EXPECT_FALSE(kept.QueryValue("CONNECTION_ID()").IsEmpty());
}

// A statement after which the server holds the transaction no more, without
// an error (here one that commits implicitly; a cluster node that gave the
// transaction up for another node's write may do the same), stops the work:
// nothing further is sent outside the transaction, and the run counts as a
// conflict, run again and then given up.
TEST_F(TransactionTest, TransactionEndedByTheServerIsNotContinuedOutsideIt) {
    int runs = 0;
    EXPECT_FALSE(m_db->RunTransaction([&](CMySql& sql) {
        ++runs;
        sql.Execute("ANALYZE TABLE t_retry");
        return sql.Execute("UPDATE t_retry SET n = n + 1 WHERE id = 2");
    }));
    EXPECT_STREQ(Counts(), "0,0");
    EXPECT_EQ(runs, CMySql::kTransactionAttempts);
    EXPECT_EQ(CountLogged("Transaction ended by the server"), CMySql::kTransactionAttempts);
    EXPECT_FALSE(m_db->IsInTransaction());
}

}  // namespace
