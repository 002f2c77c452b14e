// CMySql: one connection to a MySQL/MariaDB server, through which every
// statement of the engine passes (and is logged). It owns its client handle
// and hands out stored results that their receiver owns (MysqlResult). The log
// file is borrowed: it may be null (no logging), is never freed here and must
// outlive the connection. Tables (CSqlTab) borrow the connection, so it must
// outlive them.
#pragma once

#include <mysql.h>

#include <memory>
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

    // Connects without a database, then selects `database`; true only when the
    // selection succeeded. An empty socket or "NULL" (any case) means none;
    // empty host and user mean the library's defaults. Multi-statement mode is
    // never switched on, whatever `flags` says. `timeout` (seconds, <= 0 means
    // kDefaultTimeout) bounds connecting and every read and write. When the
    // full connect fails, one more try is made with host, user and password
    // only; each failure is logged.
    bool Connect(const char* host, const char* database, const char* user, const char* password,
                 unsigned port, const char* socket, unsigned long flags,
                 int timeout = kDefaultTimeout);
    // Connect for a connection kept across requests: an open connection
    // made with the same settings is kept when the server still answers;
    // otherwise, or when it went away, a new one is made.
    bool KeepOrConnect(const char* host, const char* database, const char* user,
                       const char* password, unsigned port, const char* socket, unsigned long flags,
                       int timeout = kDefaultTimeout);
    // Ends one request's use of a kept connection: the log file is detached,
    // SQL logging is on again, and the server forgets the session (open
    // transaction, temporary tables, locks, user variables), so nothing of
    // the request reaches the next one. A connection that cannot be reset
    // is closed.
    void ResetSession();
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
    MysqlResult Query(const char* sql);
    // True when the statement succeeded; any result is discarded.
    bool Execute(const char* sql);
    // The rows the last statement changed.
    uint64_t GetAffectedRows() const;
    // The first column of the first row ("" when there is none or it is NULL).
    // A text not starting with "SELECT" gets "SELECT " in front.
    CMyStr QueryValue(const char* sql);

    // Exact name matches: '_' and '%' in the names are not wildcards.
    bool TableExists(const char* table);
    bool FieldExists(const char* table, const char* column);
    bool DropTable(const char* table);
    // The table's comment; the table name itself when the comment is empty.
    CMyStr GetTableComment(const char* table);

    // Runs a script of ';'-terminated statements, lines starting with '#'
    // being comments, up to the first failing statement. A CREATE TABLE for a
    // table that exists is skipped (success) unless `replace` is set, which
    // drops the table first; a CREATE TABLE without "(" fails. Returns the
    // outcome of the last statement run, false when there was none.
    bool ExecuteScript(const char* script, bool replace);

    // Switches the connection's character set; returns the one in force
    // before (empty, with nothing changed, when the switch fails).
    CMyStr SetCharacterSet(const char* name);
    // The connection's character set; empty without a connection.
    CMyStr GetCharacterSet() const;

    // The text escaped for a quoted SQL position by the connection's own call.
    CMyStr Escape(const char* text, int length = -1) const;

    // name as a quoted identifier: between backticks, a backtick doubled.
    static CMyStr QuotedName(const char* name);

    // The statements of a script in order, without their ';', each line
    // followed by one blank; blank statements are dropped.
    static std::vector<CMyStr> SplitScript(const char* script);
    // What a script statement creates: 0 not a CREATE TABLE, 1 a CREATE TABLE
    // whose (trimmed) table name goes to `table`, -1 a CREATE TABLE without "(".
    static int CreatedTable(const CMyStr& statement, CMyStr& table);

private:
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
};
