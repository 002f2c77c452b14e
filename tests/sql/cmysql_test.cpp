// CMySql against the private MariaDB server.
#include "cmysql.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "sqltestdb.h"

namespace {

using CMySqlTest = SqlTest;

// QueryValue puts "SELECT " before text that does not already start with it in capitals. So
// "select 1" becomes "SELECT select 1", the server rejects it and the value is empty. A NULL
// result also reads as an empty string. Each statement is logged as a "[SQL ->]" line and its
// outcome as a "[SQL <-]" line.
TEST_F(CMySqlTest, QueryValuePutsSelectInFrontAndLogsTheStatement) {
    CMyStr version = m_db->QueryValue("Version()");
    EXPECT_NE(version.Find("MariaDB"), -1) << version.c_str();
    EXPECT_TRUE(Logged("[SQL ->] SELECT Version() "));
    EXPECT_TRUE(Logged("[SQL <-] OK "));
    EXPECT_STREQ(m_db->QueryValue("SELECT 6*7"), "42");
    EXPECT_TRUE(Logged("[SQL ->] SELECT 6*7 "));
    EXPECT_STREQ(m_db->QueryValue("select 1"), "");
    EXPECT_TRUE(Logged("[SQL ->] SELECT select 1 "));
    EXPECT_STREQ(m_db->QueryValue("NULL"), "");
}

TEST_F(CMySqlTest, FailingStatementLogsTheLibraryError) {
    // A failing statement returns false and keeps the server's error number and text. The same
    // text appears in the "[SQL <-] ERROR:" log line, and the connection stays usable for the next
    // statement.
    EXPECT_FALSE(m_db->Execute("SELECT * FROM no_such_table"));
    EXPECT_EQ(m_db->GetErrno(), 1146u);
    std::string error = m_db->GetError();
    EXPECT_TRUE(Logged("[SQL <-] ERROR: " + error + " ")) << error;
    EXPECT_TRUE(m_db->Execute("DO 1"));
}

TEST_F(CMySqlTest, SqlLoggingSwitchSilencesStatementLines) {
    // SetSqlLogging returns the previous switch value, so the first call gives 1 (logging was on)
    // and the second gives 0. With logging off no "[SQL" line is written; with it on, one
    // statement writes two lines, the request and its result.
    EXPECT_EQ(m_db->SetSqlLogging(0), 1);
    m_db->Execute("DO 1");
    EXPECT_EQ(CountLogged("[SQL"), 0);
    EXPECT_EQ(m_db->SetSqlLogging(1), 0);
    m_db->Execute("DO 1");
    EXPECT_EQ(CountLogged("[SQL"), 2);
}

// A kept connection: used again for the same settings, made anew for
// others and after the server dropped it; its session is forgotten after
// each request.
TEST_F(CMySqlTest, KeptConnectionIsUsedAgainAndReset) {
    // A default-built CMySql has no log file. KeepOrConnect with the same user, database and
    // socket uses the open connection again instead of opening another.
    CMySql kept;
    // Only the database varies between calls, so every call but the last asks for identical
    // settings.
    auto connect = [&kept](const char* database) {
        return kept.KeepOrConnect(nullptr, database, testcfg::kDbUser, testcfg::kDbPassword, 0,
                                  testcfg::kDbSocket, 0);
    };
    ASSERT_TRUE(connect(testcfg::kDbName));
    // The connection id is remembered to tell a connection used again from a new one.
    const CMyStr id = kept.QueryValue("CONNECTION_ID()");
    // Each of these four statements leaves state in the session: a user variable, a named lock, a
    // temporary table and an open transaction.
    ASSERT_TRUE(kept.Execute("SET @left = 1"));
    ASSERT_STREQ(kept.QueryValue("GET_LOCK('cmysql-kept', 0)"), "1");
    ASSERT_TRUE(kept.Execute("CREATE TEMPORARY TABLE t_kept (id INT)"));
    ASSERT_TRUE(kept.Execute("START TRANSACTION"));
    // A log file is set and SQL logging is switched off here, so the checks after ResetSession can
    // show that both were put back.
    kept.SetLogFile(m_log.get());
    kept.SetSqlLogging(0);
    // After EndRequest the object still reports session state, because the statements above left
    // some; ResetSession then clears it.
    kept.EndRequest();
    EXPECT_TRUE(kept.HasSessionState());
    kept.ResetSession();
    // ResetSession also detaches the log file and switches SQL logging back on, so
    // SetSqlLogging(1) returns 1, the value it already had.
    EXPECT_EQ(kept.GetLogFile(), nullptr);
    EXPECT_EQ(kept.SetSqlLogging(1), 1);
    // The named lock is checked from the fixture's other connection. IS_USED_LOCK gives NULL, read
    // as empty, after ResetSession.
    EXPECT_STREQ(m_db->QueryValue("IS_USED_LOCK('cmysql-kept')"), "");

    // With the same settings again the same connection id comes back, yet the user variable, the
    // transaction and the temporary table are all gone.
    ASSERT_TRUE(connect(testcfg::kDbName));
    EXPECT_STREQ(kept.QueryValue("CONNECTION_ID()"), id);
    EXPECT_STREQ(kept.QueryValue("DATABASE()"), testcfg::kDbName);
    EXPECT_STREQ(kept.QueryValue("@left"), "");
    EXPECT_STREQ(kept.QueryValue("@@in_transaction"), "0");
    EXPECT_FALSE(kept.Execute("SELECT * FROM t_kept"));

    // A connection that went away is found by the next statement; a read
    // is sent again on a new connection, a write is not.
    ASSERT_TRUE(m_db->Execute(("KILL " + std::string(id.c_str())).c_str()));
    ASSERT_TRUE(connect(testcfg::kDbName));
    // The read meets the dead connection, is sent again on a fresh one, and so returns a different
    // id.
    EXPECT_STRNE(kept.QueryValue("CONNECTION_ID()"), id);
    const CMyStr second = kept.QueryValue("CONNECTION_ID()");
    ASSERT_TRUE(m_db->Execute(("KILL " + std::string(second.c_str())).c_str()));
    ASSERT_TRUE(connect(testcfg::kDbName));
    // A write on a killed connection is not repeated. Execute returns false, and only the next
    // KeepOrConnect opens a new connection.
    EXPECT_FALSE(kept.Execute("DO 1"));
    // The write found the connection lost: the next request connects anew.
    ASSERT_TRUE(connect(testcfg::kDbName));
    EXPECT_TRUE(kept.Execute("DO 1"));
    EXPECT_STRNE(kept.QueryValue("CONNECTION_ID()"), second);
    // Asking for a database that does not exist fails even with a connection kept.
    EXPECT_FALSE(connect("no_such_database"));
}

TEST_F(CMySqlTest, HostSettingListsServersInOrder) {
    using Server = CMySql::Server;
    // The expected lists follow several rules. An entry starting with "/" is a socket path, with
    // port 0 and no host. "[::1]:3307" is bracketed, so its port is split off, while a bare "::1"
    // is kept whole. A port of 0, one above 65535, one that is not a number or an empty one leaves
    // the whole entry as the host, with the default port. A list of only blanks and commas gives
    // one default server.
    const struct {
        const char* host;
        std::vector<Server> servers;
    } cases[] = {
        {"", {{"", 3306, "/s"}}},
        {"db1", {{"db1", 3306, "/s"}}},
        {"db1:3307", {{"db1", 3307, "/s"}}},
        {"db1:3307, db2 ,db3:3309",
         {{"db1", 3307, "/s"}, {"db2", 3306, "/s"}, {"db3", 3309, "/s"}}},
        {"/run/a.sock,/run/b.sock", {{"", 0, "/run/a.sock"}, {"", 0, "/run/b.sock"}}},
        {"127.0.0.1:3307,/run/b.sock", {{"127.0.0.1", 3307, "/s"}, {"", 0, "/run/b.sock"}}},
        {"[::1]:3307,::1", {{"::1", 3307, "/s"}, {"::1", 3306, "/s"}}},
        {"db1:0,db2:65536,db3:x,db4:",
         {{"db1:0", 3306, "/s"},
          {"db2:65536", 3306, "/s"},
          {"db3:x", 3306, "/s"},
          {"db4:", 3306, "/s"}}},
        {" , ", {{"", 3306, "/s"}}},
    };
    for (const auto& c : cases) {
        // Servers splits the setting at commas, trims blanks, and fills in the default port 3306
        // and the default socket "/s" passed here.
        const std::vector<Server> servers = CMySql::Servers(c.host, 3306, "/s");
        // Sizes are asserted first, so the element loop never reads past the shorter vector.
        ASSERT_EQ(servers.size(), c.servers.size()) << c.host;
        for (size_t i = 0; i < servers.size(); ++i) {
            EXPECT_STREQ(servers[i].host, c.servers[i].host) << c.host << " " << i;
            EXPECT_EQ(servers[i].port, c.servers[i].port) << c.host << " " << i;
            EXPECT_STREQ(servers[i].socket, c.servers[i].socket) << c.host << " " << i;
        }
    }
}

// The first server of the list that answers is used; those before it are
// logged.
TEST_F(CMySqlTest, ConnectUsesTheFirstServerThatAnswers) {
    // This is a path in the test directory where no server listens; it is placed before and after
    // the real socket.
    const std::string dead = m_dir.Path("no-server.sock");
    const std::string list = dead + "," + testcfg::kDbSocket + "," + dead;
    CMySql db(m_log.get());
    // The host list itself carries the sockets, so the socket argument is nullptr.
    ASSERT_TRUE(db.Connect(list.c_str(), testcfg::kDbName, testcfg::kDbUser, testcfg::kDbPassword,
                           0, nullptr, 0));
    EXPECT_STREQ(db.QueryValue("DATABASE()"), testcfg::kDbName);
    // Only the leading dead entry is logged. Connecting stops at the real socket, so the trailing
    // dead entry is never tried.
    EXPECT_EQ(CountLogged("MySQL connect failed (host '', socket '" + dead + "'"), 1);
    const std::string none = dead + "," + dead;
    // With every entry dead, both are tried and logged, raising the count from 1 to 3, and Connect
    // returns false.
    EXPECT_FALSE(db.Connect(none.c_str(), testcfg::kDbName, testcfg::kDbUser, testcfg::kDbPassword,
                            0, nullptr, 0));
    EXPECT_EQ(CountLogged("MySQL connect failed (host '', socket '" + dead + "'"), 3);
    // With a host list no fallback attempt is logged, unlike the single socket in CMySqlDownTest.
    EXPECT_EQ(CountLogged("MySQL fallback connect"), 0);
}

// Only statements that may leave state in the session make the reset
// between two requests necessary.
TEST_F(CMySqlTest, SessionStateIsNotedByStatement) {
    // Plain reads leave nothing behind, and so do an UPDATE and an INSERT on information_schema
    // whose "@" sits inside a string literal. A user variable assignment, GET_LOCK, SET NAMES,
    // START TRANSACTION and a temporary table do leave state. COMMIT ends a transaction and sets
    // nothing.
    const struct {
        const char* sql;
        bool state;
    } cases[] = {
        {"SELECT 1", false},
        {"SELECT * FROM information_schema.tables LIMIT 1", false},
        {"SHOW TABLES", false},
        {"UPDATE information_schema.tables SET x = 1 WHERE 1 = 0", false},
        {"SELECT @x := 1", true},
        {"SELECT GET_LOCK('cmysql-state', 0)", true},
        {"INSERT INTO information_schema.tables SELECT 'a@b' FROM DUAL WHERE 1 = 0", false},
        {"SET NAMES utf8mb4", true},
        {"START TRANSACTION", true},
        {"COMMIT", false},
        {"CREATE TEMPORARY TABLE t_state (id INT)", true},
    };
    for (const auto& c : cases) {
        // The reset before each case makes the flag reflect that one statement alone.
        m_db->ResetSession();
        m_db->Execute(c.sql);
        EXPECT_EQ(m_db->HasSessionState(), c.state) << c.sql;
    }
    // A named lock given back before the request ends needs no reset.
    m_db->ResetSession();
    m_db->Execute("SELECT GET_LOCK('cmysql-state', 0)");
    m_db->Execute("SELECT RELEASE_LOCK('cmysql-state')");
    EXPECT_FALSE(m_db->HasSessionState());
}

// Without the multi-statement flag at connect, a string of two statements is refused as a whole.
// The INSERT does not run either, so the table stays empty and is not dropped.
TEST_F(CMySqlTest, MultipleStatementsInOneCallAreRefused) {
    CreateTable("t_multi", "id INT");
    EXPECT_FALSE(m_db->Execute("INSERT INTO t_multi VALUES (1); DROP TABLE t_multi"));
    EXPECT_TRUE(m_db->TableExists("t_multi"));
    EXPECT_STREQ(m_db->QueryValue("SELECT COUNT(*) FROM t_multi"), "0");
}

TEST_F(CMySqlTest, TableAndFieldExistMatchNamesExactly) {
    CreateTable("t_ab", "first_name VARCHAR(10), n INT");
    struct Case {
        const char* table;
        bool exists;
    };
    // TableExists takes "_" and "%" literally, so "txab", "t%" and "t_a" do not match "t_ab". A
    // name with quotes only makes the lookup fail.
    const Case tables[] = {
        {"t_ab", true}, {"txab", false}, {"t%", false}, {"t_a", false}, {"x' OR '1'='1", false}};
    for (const Case& c : tables) EXPECT_EQ(m_db->TableExists(c.table), c.exists) << c.table;
    // FieldExists ignores case but not wildcards, and a missing table has no fields.
    const Case fields[] = {{"first_name", true}, {"FIRST_NAME", true}, {"firstxname", false},
                           {"first%", false},    {"n", true},          {"m", false}};
    for (const Case& c : fields) EXPECT_EQ(m_db->FieldExists("t_ab", c.table), c.exists) << c.table;
    EXPECT_FALSE(m_db->FieldExists("no_such_table", "n"));
}

// An optional table found missing is not asked about again at once; one
// the connection creates is seen right away.
TEST_F(CMySqlTest, MissingOptionalTableIsRememberedUntilTheConnectionCreatesIt) {
    ASSERT_TRUE(m_db->Execute("DROP TABLE IF EXISTS t_later"));
    // asked reads the session's COM_SHOW_TABLES counter, which grows with each table lookup that
    // reaches the server; the SELECT it sends does not change it.
    auto asked = [this] {
        return std::atoi(m_db->QueryValue(
            "SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS"
            " WHERE VARIABLE_NAME = 'COM_SHOW_TABLES'"));
    };
    const int before = asked();
    // The second lookup, in other case, is answered from the remembered miss. Creating a temporary
    // table does not clear that memory, so the three calls cost one server question in all.
    EXPECT_FALSE(m_db->OptionalTableExists("t_later"));
    EXPECT_FALSE(m_db->OptionalTableExists("T_LATER"));
    ASSERT_TRUE(m_db->Execute("CREATE TEMPORARY TABLE t_scratch (id INT)"));
    EXPECT_FALSE(m_db->OptionalTableExists("t_later"));
    EXPECT_EQ(asked(), before + 1);
    // After the table is created on this connection, the next lookup finds it at once.
    CreateTable("t_later", "id INT");
    EXPECT_TRUE(m_db->OptionalTableExists("t_later"));
}

TEST_F(CMySqlTest, DropTableAndTableComment) {
    CreateTable("t_plain", "id INT");
    CreateTable("t_noted", "id INT");
    ASSERT_TRUE(m_db->Execute("ALTER TABLE t_noted COMMENT='Products of the shop'"));
    EXPECT_STREQ(m_db->GetTableComment("t_noted"), "Products of the shop");
    // GetTableComment returns the table name when the table has no comment, and DropTable returns
    // false for a table already gone.
    EXPECT_STREQ(m_db->GetTableComment("t_plain"), "t_plain");
    EXPECT_TRUE(m_db->DropTable("t_plain"));
    EXPECT_FALSE(m_db->TableExists("t_plain"));
    EXPECT_FALSE(m_db->DropTable("t_plain"));
}

TEST_F(CMySqlTest, EscapedValuesSurviveWriteAndRead) {
    CreateTable("t_text", "v VARCHAR(100)");
    const char* values[] = {
        "O'Brien", "back\\slash", "\"quoted\"", "\\'", "'; DROP TABLE t_text; --", "line\nbreak",
        ""};
    // Each value, including the empty one, is escaped, stored and read back unchanged.
    for (const char* value : values) {
        ASSERT_TRUE(m_db->Execute("DELETE FROM t_text"));
        CMyStr insert = "INSERT INTO t_text VALUES ('" + m_db->Escape(value) + "')";
        ASSERT_TRUE(m_db->Execute(insert)) << value;
        EXPECT_STREQ(m_db->QueryValue("SELECT v FROM t_text"), value) << value;
    }
    // Escaping puts a backslash before each quote and each backslash.
    EXPECT_STREQ(m_db->Escape("a'b\\c"), "a\\'b\\\\c");
}

TEST_F(CMySqlTest, ScriptRunsStatementsAndSkipsComments) {
    m_tables.push_back("t_script");
    // Lines starting with "#" are skipped. Statements may span lines and end in ";" followed by LF
    // or CRLF, and the last one needs no ";".
    const char* script =
        "# the script table\n"
        "CREATE TABLE t_script (\n"
        "  id INT,\n"
        "  name VARCHAR(20)\n"
        ");\n"
        "# two rows\r\n"
        "INSERT INTO t_script VALUES (1, 'one');\r\n"
        "INSERT INTO t_script VALUES (2, 'two')";
    EXPECT_TRUE(m_db->ExecuteScript(script, false));
    EXPECT_STREQ(m_db->QueryValue("SELECT GROUP_CONCAT(name ORDER BY id) FROM t_script"),
                 "one,two");
    // A script with no statement, whether empty or only comments, returns false.
    EXPECT_FALSE(m_db->ExecuteScript("", false));
    EXPECT_FALSE(m_db->ExecuteScript("# nothing but a comment\n", false));
}

TEST_F(CMySqlTest, ScriptCreateTableOfAnExistingTable) {
    struct Case {
        bool replace;
        const char* rowsAfter;
    };
    // These cases run CREATE TABLE on a table that exists. With replace false the statement counts
    // as done and the old table and its row stay. With replace true the table is rebuilt, so the
    // row is gone and the new column exists.
    const Case cases[] = {{false, "1"}, {true, "0"}};
    for (const Case& c : cases) {
        // CreateTable in each case gives that case a table with one row again.
        CreateTable("t_exist", "id INT");
        ASSERT_TRUE(m_db->Execute("INSERT INTO t_exist VALUES (7)"));
        EXPECT_TRUE(m_db->ExecuteScript("CREATE TABLE t_exist (id INT, extra INT);\n", c.replace))
            << "replace " << c.replace;
        EXPECT_STREQ(m_db->QueryValue("SELECT COUNT(*) FROM t_exist"), c.rowsAfter)
            << "replace " << c.replace;
        EXPECT_EQ(m_db->FieldExists("t_exist", "extra"), c.replace) << "replace " << c.replace;
    }
}

TEST_F(CMySqlTest, FailingStatementStopsTheScript) {
    CreateTable("t_stop", "id INT");
    const char* script =
        "INSERT INTO t_stop VALUES (1);\n"
        "INSERT INTO no_such_table VALUES (2);\n"
        "INSERT INTO t_stop VALUES (3);\n";
    // The script stops at its first failing statement: the row before it stays, and the row after
    // is never inserted.
    EXPECT_FALSE(m_db->ExecuteScript(script, false));
    EXPECT_STREQ(m_db->QueryValue("SELECT GROUP_CONCAT(id) FROM t_stop"), "1");
    // This script also returns false, and leaves neither the copy table nor the inserted row
    // behind.
    EXPECT_FALSE(m_db->ExecuteScript(
        "CREATE TABLE t_copy LIKE t_stop;\nINSERT INTO t_stop VALUES (4);", false));
    EXPECT_FALSE(m_db->TableExists("t_copy"));
    EXPECT_STREQ(m_db->QueryValue("SELECT GROUP_CONCAT(id) FROM t_stop"), "1");
}

TEST_F(CMySqlTest, CloseAndReconnect) {
    // Close may be called twice. While closed, Execute fails with error text and TableExists gives
    // false.
    m_db->Close();
    m_db->Close();
    EXPECT_FALSE(m_db->IsConnected());
    EXPECT_FALSE(m_db->Execute("DO 1"));
    EXPECT_NE(std::string(m_db->GetError()), "");
    EXPECT_FALSE(m_db->TableExists("anything"));
    ASSERT_TRUE(m_db->Connect("localhost", testcfg::kDbName, testcfg::kDbUser, testcfg::kDbPassword,
                              0, testcfg::kDbSocket, CLIENT_MULTI_STATEMENTS));
    EXPECT_TRUE(m_db->Execute("DO 1"));
    // Even when connected with CLIENT_MULTI_STATEMENTS, two statements in one call are refused.
    EXPECT_FALSE(m_db->Execute("DO 1; DO 2"));
    // GetDatabase and GetHost return the values given to Connect.
    EXPECT_STREQ(m_db->GetDatabase(), testcfg::kDbName);
    EXPECT_STREQ(m_db->GetHost(), "localhost");
}

TEST_F(CMySqlTest, UnknownDatabaseOrPasswordFails) {
    // Each failure leaves the object disconnected, and the unknown database is named in the log.
    CMySql db(m_log.get());
    EXPECT_FALSE(db.Connect(nullptr, "no_such_db", testcfg::kDbUser, testcfg::kDbPassword, 0,
                            testcfg::kDbSocket, 0));
    EXPECT_NE(CountLogged("MySQL cannot select database 'no_such_db'"), 0);
    EXPECT_FALSE(
        db.Connect(nullptr, testcfg::kDbName, testcfg::kDbUser, "wrong", 0, testcfg::kDbSocket, 0));
    EXPECT_FALSE(db.IsConnected());
}

// Connecting where no server answers: both attempts fail and are logged.
class CMySqlDownTest : public SqlTest {
protected:
    // The fixture's connection is closed, so each test connects m_db from nothing.
    void SetUp() override {
        SqlTest::SetUp();
        m_db->Close();
    }

    // The host is nullptr, so only the socket and the timeout vary.
    bool ConnectTo(const std::string& socket, int timeout) {
        return m_db->Connect(nullptr, testcfg::kDbName, testcfg::kDbUser, testcfg::kDbPassword, 0,
                             socket.c_str(), 0, timeout);
    }
};

TEST_F(CMySqlDownTest, MissingServerFailsAndLogsBothAttempts) {
    // A socket path with no server behind it fails twice: first on the given socket, then on a
    // fallback with empty host and socket. Each attempt is logged once, and the error number is
    // set.
    EXPECT_FALSE(ConnectTo(m_dir.Path("no-server.sock"), 2));
    EXPECT_FALSE(m_db->IsConnected());
    EXPECT_NE(m_db->GetErrno(), 0u);
    EXPECT_EQ(
        CountLogged("MySQL connect failed (host '', socket '" + m_dir.Path("no-server.sock") + "'"),
        1);
    EXPECT_EQ(CountLogged("MySQL fallback connect failed (host '', socket ''"), 1);
}

TEST_F(CMySqlDownTest, SocketNullCountsAsNone) {
    int attempts = 0;
    // The log keeps every attempt, so the count of the same line grows by one per pass. "null" in
    // either case and an empty string all reach the connect as no socket, with port 0.
    for (const char* socket : {"null", "NULL", ""}) {
        EXPECT_FALSE(ConnectTo(socket, 2));
        ++attempts;
        EXPECT_EQ(CountLogged("MySQL connect failed (host '', socket '', port 0)"), attempts)
            << socket;
    }
}

// A socket that accepts connections into its backlog but never answers.
struct SilentServer {
    // The socket is bound and listening but accept is never called. The client's connect lands in
    // the backlog of 4 while no server greeting ever arrives.
    explicit SilentServer(const std::string& path) : fd(socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path is filled up to one byte short of its size, and the zeroed address keeps that
        // last byte as the terminator.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // bound is false if creating, binding or listening fails; the test asserts it before
        // relying on the server.
        bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                listen(fd, 4) == 0;
    }
    ~SilentServer() {
        // A socket() that failed left fd negative, so there is nothing to close.
        if (fd >= 0) close(fd);
    }
    int fd;
    bool bound;
};

TEST_F(CMySqlDownTest, SilentServerFailsWithinTheTimeout) {
    std::string path = m_dir.Path("silent.sock");
    SilentServer server(path);
    ASSERT_TRUE(server.bound);
    auto start = std::chrono::steady_clock::now();
    // With a timeout of 1 the whole call, primary and fallback attempt, must end under 15 seconds
    // although the server never answers.
    EXPECT_FALSE(ConnectTo(path, 1));
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_LT(seconds, 15) << "a silent server must not hold the request";
    EXPECT_EQ(CountLogged("MySQL connect failed (host '', socket '" + path + "'"), 1);
    EXPECT_EQ(CountLogged("MySQL fallback connect failed"), 1);
}

}  // namespace

// Rows reach the server from memory, whatever bytes they hold; a statement
// that names a file of the machine reads nothing from it.
TEST_F(CMySqlTest, LoadRowsFromMemoryOnly) {
    CreateTable("t_load", "k VARCHAR(20), v VARCHAR(40)");
    // LoadField encodes each value, so tabs, backslashes and newlines inside it do not split
    // fields or rows. Fields are joined with "\t" and each row ends with "\n".
    const CMyStr odd = "tab\there\\ and\nnew line";
    const CMyStr rows = CMySql::LoadField("a") + "\t" + CMySql::LoadField("plain") + "\n" +
                        CMySql::LoadField("b") + "\t" + CMySql::LoadField(odd) + "\n";
    // LoadRows sends these rows from memory into the listed columns, and the odd value comes back
    // byte for byte.
    ASSERT_TRUE(m_db->LoadRows("t_load", "(k, v)", rows)) << m_db->GetError();
    EXPECT_STREQ(m_db->QueryValue("SELECT COUNT(*) FROM t_load"), "2");
    EXPECT_EQ(m_db->QueryValue("SELECT v FROM t_load WHERE k = 'b'"), odd);
    // A LOAD DATA LOCAL statement that names a file is refused and adds no row.
    EXPECT_FALSE(m_db->Execute("LOAD DATA LOCAL INFILE '/etc/passwd' INTO TABLE t_load (k)"));
    EXPECT_STREQ(m_db->QueryValue("SELECT COUNT(*) FROM t_load"), "2");
}

namespace {

// A cluster replicates only InnoDB tables with a primary key safely.
TEST_F(CMySqlTest, IsReplicableAsksForInnoDbWithAPrimaryKey) {
    // Only InnoDB with a primary key counts. A unique key on a NOT NULL column is not enough,
    // MyISAM with a primary key is not enough, and a missing table gives false.
    struct Case {
        const char* table;
        const char* definition;
        bool replicable;
    } const cases[] = {
        {"t_rep_pk", "(id INT PRIMARY KEY) ENGINE=InnoDB", true},
        {"t_rep_unique", "(id INT NOT NULL, UNIQUE KEY (id)) ENGINE=InnoDB", false},
        {"t_rep_none", "(id INT) ENGINE=InnoDB", false},
        {"t_rep_myisam", "(id INT PRIMARY KEY) ENGINE=MyISAM", false},
    };
    for (const Case& c : cases) {
        // CreateTable takes only a column list, so the table it makes is dropped and rebuilt with
        // the engine and keys of the case.
        CreateTable(c.table, "id INT");
        ASSERT_TRUE(m_db->Execute((std::string("DROP TABLE ") + c.table).c_str()));
        ASSERT_TRUE(m_db->Execute((std::string("CREATE TABLE ") + c.table + c.definition).c_str()));
        EXPECT_EQ(m_db->IsReplicable(c.table), c.replicable) << c.table;
    }
    EXPECT_FALSE(m_db->IsReplicable("t_rep_missing"));
}

}  // namespace
