// CMySql: one connection to a MySQL/MariaDB server, through which every
// statement of the engine passes (and is logged). It owns its client handle
// and hands out stored results that their receiver owns (MysqlResult). The log
// file is borrowed: it may be null (no logging), is never freed here and must
// outlive the connection. Tables (CSqlTab) borrow the connection, so it must
// outlive them.
#pragma once

#include <mysql.h>

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cmystr.h"

class CLogFile;

struct MysqlHandleCloser {
    void operator()(MYSQL* handle) const { mysql_close(handle); }
};
struct MysqlResultFree {
    void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
// A stored result; freed with mysql_free_result when its owner goes.
using MysqlResult = std::unique_ptr<MYSQL_RES, MysqlResultFree>;

class CMySql {
public:
    // Connect, read and write time-out in seconds when none is configured.
    static constexpr int kDefaultTimeout = 30;

    explicit CMySql(CLogFile* log = nullptr);
    CMySql(const CMySql&) = delete;
    CMySql& operator=(const CMySql&) = delete;
    ~CMySql();

    // One server of a host list.
    struct Server {
        CMyStr host;
        unsigned port = 0;
        CMyStr socket;
    };

    // Connects to `database` (named in the handshake, so no round trip of
    // its own); false, logged, when it does not exist. An empty socket or "NULL" (any case) means
    // none; empty host and user mean the library's defaults. `host` may list
    // several servers (see Servers); they are tried in order, each failure
    // logged, and the first that answers is used. Multi-statement mode is never switched
    // on, whatever `flags` says. `timeout` (seconds, <= 0 means kDefaultTimeout) bounds connecting
    // and every read and write. When the full connect to a single server fails, one more try is
    // made with host, user and password only; each failure is logged.
    bool Connect(const char* host, const char* database, const char* user, const char* password,
                 unsigned port, const char* socket, unsigned long flags,
                 int timeout = kDefaultTimeout);
    // Connect for a connection kept across requests: an open connection
    // made with the same settings is kept without asking the server; a
    // connection that went away is found by the next statement, which, when
    // it only reads, is sent again on a new connection. After a statement
    // found the connection lost (or its server not serving), the next call
    // connects anew, again from the first server of the list.
    bool KeepOrConnect(const char* host, const char* database, const char* user,
                       const char* password, unsigned port, const char* socket, unsigned long flags,
                       int timeout = kDefaultTimeout);
    // Ends one request's use of a kept connection: the log file is detached
    // and SQL logging is on again. Call before the engine that lent the log
    // file goes.
    void EndRequest();
    // Has the server forget the session (open transaction, temporary
    // tables, locks, user variables, session settings) when a statement since
    // the last reset may have left any, so nothing of a request reaches the
    // next one; best called after the answer went out. A connection that
    // cannot be reset is closed.
    void ResetSession();
    // Whether a statement since the last reset may have left session state.
    // The isolation the connection sets for its own transactions is none: it
    // knows that, and sets what each transaction needs.
    bool HasSessionState() const;
    // Closes the connection; the object can connect again. Safe to call twice.
    void Close();
    bool IsConnected() const { return m_connected != 0; }
    const CMyStr& GetHost() const { return m_host; }
    const CMyStr& GetDatabase() const { return m_database; }

    // Attaches `log` when it is not null; returns the log file now attached.
    CLogFile* SetLogFile(CLogFile* log);
    CLogFile* GetLogFile() const { return m_log; }
    // Switches the "[SQL ...]" log lines; returns the previous setting.
    int SetSqlLogging(int flag);

    // The library's error text (empty when none) and number of the last call.
    const char* GetError() const;
    unsigned GetErrno() const;

    // Sends one statement and stores its whole result. Null on failure (logged
    // with the library's error text) and for statements without a result set.
    // A statement that names a missing table is sent once more after the
    // missing-table handler tried to make the table, unless a transaction
    // is open (making a table would commit it).
    MysqlResult Query(const char* sql);
    // Gets the bare name of a table a statement missed and tries to make it.
    // The owner of what it calls must outlive its setting: an
    // empty handler ends it.
    using MissingTableHandler = std::function<void(const CMyStr& table)>;
    void SetMissingTableHandler(MissingTableHandler handler) {
        m_missingTable = std::move(handler);
    }
    // True when the statement succeeded; any result is discarded.
    bool Execute(const char* sql);
    // Runs `work` as one transaction: START TRANSACTION, work, COMMIT. When
    // a statement or the COMMIT fails because the server gave up on the
    // transaction (a deadlock, a lock wait time-out, a write conflict with
    // another cluster node), the server has already rolled it back, so the
    // whole work is run again from its start, up to kTransactionAttempts
    // times. `work` returns false to stop; its changes are then rolled back.
    // True when a run was committed; every failure is logged. With
    // `readCommitted` the transaction reads what is committed at each
    // statement and locks only the rows it changes, not the gaps between
    // them (see BeginTransaction). Inside a transaction already open the
    // work joins it, as it is: no START, no COMMIT, no run of its own again
    // (the outer one runs again).
    bool RunTransaction(const std::function<bool(CMySql&)>& work, bool readCommitted = false);
    static constexpr int kTransactionAttempts = 3;
    // The runs of RunTransaction that failed and were run again, since the
    // connection object was made.
    int GetTransactionRetries() const { return m_transactionRetries; }
    // Opens a transaction, or joins the one open; false when neither was
    // possible (then no EndTransaction is due). Every true is matched by one
    // EndTransaction. A transaction opened runs at READ COMMITTED when
    // `readCommitted` is set, else at REPEATABLE READ, the server's default;
    // a joined one runs at the isolation of the one it joins.
    bool BeginTransaction(bool readCommitted = false);
    // Ends what BeginTransaction began. The outermost end commits when
    // `commit` is set and no joined part ended without it, else rolls back;
    // a joined end only passes its verdict on. True when committed (for a
    // joined part: when the transaction can still commit).
    bool EndTransaction(bool commit);
    bool IsInTransaction() const { return m_transactionDepth > 0; }

    // The rows the last statement changed.
    uint64_t GetAffectedRows() const;
    // The rows the last UPDATE matched, changed or not (the server's own
    // count); the changed rows for a statement whose answer has no count.
    uint64_t GetMatchedRows() const;
    // LAST_INSERT_ID after the last statement, as its answer carried it: the
    // AUTO_INCREMENT value it made, or the value of a LAST_INSERT_ID(expr)
    // it set; 0 without either.
    uint64_t GetInsertId() const;
    // How many statements that may change rows were sent since the object
    // was made: a value read before is still current while this stays the
    // same. A commit is none; the rollback of a transaction is one.
    uint64_t GetWrites() const { return m_writes; }
    // The first column of the first row ("" when there is none or it is NULL).
    // A text not starting with "SELECT" gets "SELECT " in front.
    CMyStr QueryValue(const char* sql);
    // The columns of the first row of the statement's result, NULL as "";
    // empty when there is no row or the statement failed.
    std::vector<CMyStr> QueryRow(const char* sql);

    // Exact name matches: '_' and '%' in the names are not wildcards. A
    // table found is remembered for the connection, until a statement drops,
    // renames or alters a table or misses one.
    bool TableExists(const char* table);
    // The same for a table the operator may add, whose absence only means
    // that a feature is unused (the trash words): one found missing is taken
    // as missing for kMissingTableSeconds, or until a statement of this
    // connection creates, renames or alters a table. A table another program
    // makes is seen within that time.
    bool OptionalTableExists(const char* table);
    static constexpr int kMissingTableSeconds = 10;
    bool FieldExists(const char* table, const char* column);
    bool DropTable(const char* table);
    // Whether the table of the current database is InnoDB with a primary key,
    // as a replicating cluster needs; false, too, when it cannot be found.
    bool IsReplicable(const char* table);
    // The table's comment; the table name itself when the comment is empty.
    CMyStr GetTableComment(const char* table);

    // Loads rows into columns (a list such as "(A, B)") of table, handed to
    // the server from memory with LOAD DATA LOCAL: each row a line of
    // tab-separated values, each value written by LoadField. The connection
    // never reads a file for LOAD DATA LOCAL: only rows given here are sent.
    // False when the server refused (logged), for instance when it does not
    // allow local loads.
    bool LoadRows(const char* table, const char* columns, const CMyStr& rows);
    // value as one field of a LoadRows line.
    static CMyStr LoadField(const CMyStr& value);

    // Runs a script of ';'-terminated statements, lines starting with '#'
    // being comments, up to the first failing statement. A CREATE TABLE for a
    // table that exists is skipped (success) unless `replace` is set, which
    // drops the table first; a CREATE TABLE without "(" fails. Returns the
    // outcome of the last statement run, false when there was none.
    bool ExecuteScript(const char* script, bool replace);

    // The character set the next connection asks for in its handshake, so
    // that no statement of its own is needed; empty for the library default.
    void SetHandshakeCharacterSet(const char* name) { m_handshakeCharset = name; }
    // Switches the connection's character set; returns the one in force
    // before (empty, with nothing changed, when the switch fails).
    CMyStr SetCharacterSet(const char* name);
    // The connection's character set; empty without a connection.
    CMyStr GetCharacterSet() const;

    // The text escaped for a quoted SQL position by the connection's own call.
    CMyStr Escape(const char* text, int length = -1) const;

    // The servers of a host setting, in order: entries separated by commas
    // (blanks around them ignored), each a socket path (starting with "/"),
    // or a host name or address with an optional ":port" (an IPv6 address
    // with a port in brackets: "[::1]:3307"). A host entry without a port gets
    // `port`, and every host entry the configured `socket`. An empty setting
    // is one server with the library's defaults; text after a last ":" that
    // is no port from 1 to 65535 is part of the name.
    static std::vector<Server> Servers(const char* host, unsigned port, const char* socket);

    // name as a quoted identifier: between backticks, a backtick doubled.
    static CMyStr QuotedName(const char* name);

    // The statements of a script in order, without their ';', each line
    // followed by one blank; blank statements are dropped.
    static std::vector<CMyStr> SplitScript(const char* script);
    // What a script statement creates: 0 not a CREATE TABLE, 1 a CREATE TABLE
    // whose (trimmed) table name goes to `table`, -1 a CREATE TABLE without "(".
    static int CreatedTable(const CMyStr& statement, CMyStr& table);

private:
    struct ConnectArgs {
        CMyStr host, user, password, socket;
        unsigned port = 0;
        unsigned long flags = 0;
        int timeout = kDefaultTimeout;
    };
    bool Reconnect();
    // Makes a new client handle whose LOAD DATA LOCAL reads m_rows only.
    void NewClientHandle(int timeout);
    // The rows LoadRows hands out, and how far they were read.
    struct RowSource {
        const char* data = nullptr;
        size_t left = 0;
    };
    // The handler of LOAD DATA LOCAL: whatever file a statement names, the
    // rows come from the connection's memory, and there are none unless
    // LoadRows put them there.
    static int OpenRows(void** state, const char* file, void* rows);
    static int ReadRows(void* state, char* buffer, unsigned int length);
    static void CloseRows(void* state);
    static int RowsError(void* state, char* message, unsigned int length);
    int ConnectToOneOf(const std::vector<Server>& servers, unsigned long flags, int timeout);
    // Marks the connection for a new connect when the last statement found
    // it lost or its server not serving; true then.
    bool NoteLostConnection();
    // Ends the open transaction, if any, as a lost connection ended it on
    // the server: no statement of its work is sent any more. True then.
    bool AbortLostTransaction();
    // Notes what a statement sent may change: session state, known tables.
    void NoteStatement(const char* sql);
    bool RunQuery(const char* sql);
    bool ServerHoldsTransaction() const;
    // Puts the next transaction at the isolation asked for; false when the
    // server refused.
    bool SetIsolation(bool readCommitted);
    void NoteTransactionEndedByServer();
    // After a statement missed a table: has the handler try to make it; true
    // when it tried, so that the statement is to be sent again.
    bool ProvideMissingTable();
    // One run of RunTransaction; on failure the error that ended it.
    bool RunTransactionOnce(const std::function<bool(CMySql&)>& work, bool readCommitted,
                            unsigned& error);
    void LogUnknownDatabase();
    bool TryConnect(const char* host, const char* user, const char* password, unsigned port,
                    const char* socket, unsigned long flags, int timeout);
    void LogConnectFailure(const char* what, const char* host, const char* socket, unsigned port);
    bool RunScriptStatement(const CMyStr& statement, bool replace);
    // `text` escaped for a LIKE pattern inside a quoted SQL position.
    CMyStr LikePattern(const char* text) const;
    // The log file for the "[SQL ...]" lines; null when SQL logging is off.
    CLogFile* SqlLog() const;

    std::unique_ptr<MYSQL, MysqlHandleCloser> m_handle;
    int m_connected = 0;
    CLogFile* m_log;
    int m_status = 0;
    int m_sqlLogging = 1;
    CMyStr m_host;
    CMyStr m_database;
    // The settings of the open connection that KeepOrConnect made; empty
    // otherwise.
    CMyStr m_settings;
    ConnectArgs m_args;
    std::set<std::string> m_knownTables;
    // Tables found missing, with the time they were asked about.
    std::map<std::string, time_t> m_missingTables;
    // Named locks taken and not given back since the last reset.
    int m_namedLocks = 0;
    bool m_sessionState = false;
    // Whether the session was set to READ COMMITTED since it began or was
    // reset.
    bool m_readCommitted = false;
    RowSource m_rows;
    CMyStr m_handshakeCharset;
    int m_transactionRetries = 0;
    uint64_t m_writes = 0;
    // Transactions begun and not ended (joined ones included); whether a
    // conflict ended the open one, or a joined part ended it without commit;
    // the error that ended the last outermost transaction without commit.
    int m_transactionDepth = 0;
    bool m_transactionAborted = false;
    bool m_rollbackOnly = false;
    // Set when the server was found outside the open transaction after a
    // statement that reported no error.
    bool m_endedByServer = false;
    unsigned m_transactionError = 0;
    bool m_lost = false;
    MissingTableHandler m_missingTable;
    bool m_providing = false;
};
