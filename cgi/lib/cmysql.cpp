#include "cmysql.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "clogfile.h"
#include "csqlguard.h"
#include "general.h"
#include "markup.h"

namespace {

const char kNotConnected[] = "Not connected to a MySQL server";

const char* NullIfEmpty(const char* text) { return text != nullptr && *text ? text : nullptr; }

// A connection that is gone, or whose server does not serve statements (a
// cluster node that left its cluster answers every statement with
// ER_UNKNOWN_COM_ERROR): the next server of the list may serve them.
bool IsLostConnection(unsigned error) {
    return error == CR_SERVER_GONE_ERROR || error == CR_SERVER_LOST ||
           error == ER_UNKNOWN_COM_ERROR;
}

// A port from 1 to 65535 written in decimal; 0 otherwise.
unsigned PortOf(const CMyStr& text) {
    if (text.IsEmpty() || text.GetLength() > 5) return 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        if (!isdigit(static_cast<unsigned char>(text[i]))) return 0;
    }
    const long port = atol(text.c_str());
    return port <= 65535 ? static_cast<unsigned>(port) : 0;
}

CMySql::Server ServerOf(const CMyStr& entry, unsigned port, const char* socket) {
    if (entry[0] == '/') return {"", 0, entry};
    CMySql::Server server{entry, port, socket != nullptr ? socket : ""};
    const int colon = entry.ReverseFind(':');
    const unsigned given = colon > 0 ? PortOf(entry.SubStr(colon + 2)) : 0;
    const CMyStr name = entry.Left(colon);
    const bool bracketed = name.Left(1) == "[" && name.Right(1) == "]";
    if (given == 0 || (name.Find(':') >= 0 && !bracketed)) return server;
    server.host = bracketed ? name.SubStr(2, name.GetLength() - 2) : name;
    server.port = given;
    return server;
}

// Errors after which the server has rolled the transaction back and the
// same work may well succeed when run again: a deadlock (which is also how a
// cluster node reports a write that conflicts with another node's) and a
// lock wait time-out.
bool IsTransient(unsigned error) {
    // A cluster node reports a write set that failed certification as a
    // deadlock, at a statement or at COMMIT (then wrapped as a commit error).
    return error == ER_LOCK_DEADLOCK || error == ER_LOCK_WAIT_TIMEOUT ||
           error == ER_ERROR_DURING_COMMIT;
}

// Where the first word of a statement begins.
const char* FirstWordStart(const char* sql) {
    while (*sql == ' ' || *sql == '\n' || *sql == '\t' || *sql == '(') ++sql;
    return sql;
}

// The text after the first word of sql.
const char* AfterFirstWord(const char* sql) {
    sql = FirstWordStart(sql);
    while (isalpha(static_cast<unsigned char>(*sql))) ++sql;
    return sql;
}

// The first word of a statement, upper case.
CMyStr FirstWord(const char* sql) {
    const char* start = FirstWordStart(sql);
    return CMyStr(start, static_cast<int>(AfterFirstWord(start) - start)).MakeUpper();
}

bool EndsTransaction(const char* sql) {
    const CMyStr word = FirstWord(sql);
    return word == "COMMIT" || word == "ROLLBACK";
}

bool IsReadOnly(const char* sql) {
    const CMyStr word = FirstWord(sql);
    return word == "SELECT" || word == "SHOW";
}

struct StatementEffect {
    bool changesTables = false;
    bool makesTables = false;
    bool leavesState = false;
    // +1 for a named lock taken, -1 for one given back.
    int namedLocks = 0;
    // Anything but a read or a commit may change rows (a SELECT may too,
    // through a function it calls, which the engine's reads never do). A
    // commit keeps what its transaction read and wrote as it was.
    bool mayWrite = false;
};

// Whether an '@' (a user variable) stands outside the quoted literals of
// sql: an address inside a value is none.
bool HasVariable(const CMyStr& sql) {
    for (int at = sql.Find('@'); at >= 0; at = sql.Find('@', at + 1)) {
        if (CSqlGuard::QuoteAt(sql, at) == 0) return true;
    }
    return false;
}

// What a statement may leave behind: a table gone or changed, or state of
// the session (a transaction, a lock, a temporary table, a variable, a
// setting) that the next request must not inherit.
StatementEffect EffectOf(const char* sql) {
    const CMyStr word = FirstWord(sql);
    StatementEffect effect;
    effect.changesTables = word == "DROP" || word == "RENAME" || word == "ALTER";
    // A temporary table is the session's own and hides no table missing.
    effect.makesTables = (word == "CREATE" && FirstWord(AfterFirstWord(sql)) != "TEMPORARY") ||
                         word == "RENAME" || word == "ALTER";
    effect.mayWrite = word != "SELECT" && word != "SHOW" && word != "DESCRIBE" && word != "COMMIT";
    if (word == "SELECT" || word == "INSERT" || word == "UPDATE" || word == "DELETE" ||
        word == "REPLACE" || word == "DO") {
        // Asked of the text as it is: every statement passes here.
        effect.namedLocks = strcasestr(sql, "GET_LOCK(") != nullptr       ? 1
                            : strcasestr(sql, "RELEASE_LOCK(") != nullptr ? -1
                                                                          : 0;
        effect.leavesState = (strchr(sql, '@') != nullptr && HasVariable(sql)) ||
                             strcasestr(sql, "LOCK IN SHARE MODE") != nullptr ||
                             strcasestr(sql, "RELEASE_ALL_LOCKS") != nullptr;
    } else {
        // A transaction left open is seen by the server's status instead:
        // one that was committed leaves nothing behind.
        effect.leavesState = word != "SHOW" && word != "DESCRIBE" && word != "START" &&
                             word != "BEGIN" && word != "COMMIT" && word != "ROLLBACK";
    }
    return effect;
}

// A socket setting of "" or "NULL" (any case) stands for the library default.
const char* SocketOrNull(const char* socket) {
    if (socket == nullptr || *socket == '\0' || StrCompareI(socket, "NULL") == 0) return nullptr;
    return socket;
}

// '_' and '%' match themselves in a LIKE pattern (or a field-list wildcard)
// only when escaped.
CMyStr WildcardsEscaped(const CMyStr& text) { return text.StrTran("_", "\\_").StrTran("%", "\\%"); }

MYSQL* NewHandle(int timeout) {
    MYSQL* handle = mysql_init(nullptr);
    MY_ASSERT(handle != nullptr, "cgi/lib/cmysql");
    unsigned seconds = static_cast<unsigned>(timeout > 0 ? timeout : CMySql::kDefaultTimeout);
    mysql_options(handle, MYSQL_OPT_CONNECT_TIMEOUT, &seconds);
    mysql_options(handle, MYSQL_OPT_READ_TIMEOUT, &seconds);
    mysql_options(handle, MYSQL_OPT_WRITE_TIMEOUT, &seconds);
    unsigned localLoads = 1;
    mysql_options(handle, MYSQL_OPT_LOCAL_INFILE, &localLoads);
    return handle;
}

// The next line of a script from `pos`: up to LF (a CR before it dropped);
// the last piece without LF runs to the next ';' inclusive, or to the end.
CMyStr NextScriptLine(const CMyStr& script, int& pos) {
    int end = script.Find('\n', pos);
    int next;
    if (end >= 0) {
        next = end + 1;
        if (end > pos && script[end - 1] == '\r') --end;
    } else {
        int semicolon = script.Find(';', pos);
        end = semicolon >= 0 ? semicolon + 1 : script.GetLength();
        next = end;
    }
    CMyStr line = script.SubStr(pos + 1, end - pos);
    pos = next;
    return line;
}

void AddStatement(std::vector<CMyStr>& statements, const CMyStr& text) {
    CMyStr trimmed = text;
    if (!trimmed.AllTrim().IsEmpty()) statements.push_back(text);
}

// Every setting of a connection in one text, so that a kept connection is
// used again only for the same server, account and database.
CMyStr ConnectionSettings(const char* host, const char* database, const char* user,
                          const char* password, unsigned port, const char* socket,
                          unsigned long flags, int timeout) {
    CMyStr settings;
    for (const char* part : {host, database, user, password, socket}) {
        settings += part != nullptr ? part : "";
        settings += '\x1f';
    }
    return settings + CMyStr().Format("%u\x1f%lu\x1f%d", port, flags, timeout);
}

}  // namespace

CMySql::CMySql(CLogFile* log) : m_log(log) { NewClientHandle(kDefaultTimeout); }

CMySql::~CMySql() = default;

bool CMySql::Connect(const char* host, const char* database, const char* user, const char* password,
                     unsigned port, const char* socket, unsigned long flags, int timeout) {
    Close();
    m_host = host;
    m_database = database;
    m_args = {host, user, password, socket, port, flags, timeout};
    const std::vector<Server> servers = Servers(host, port, SocketOrNull(socket));
    const int connected = ConnectToOneOf(
        servers, flags & ~static_cast<unsigned long>(CLIENT_MULTI_STATEMENTS), timeout);
    if (connected != 0) return connected > 0;
    if (servers.size() > 1) return false;
    if (!TryConnect(NullIfEmpty(servers[0].host), NullIfEmpty(user), password, 0, nullptr, 0,
                    timeout)) {
        LogConnectFailure("MySQL fallback connect", servers[0].host, nullptr, 0);
        return false;
    }
    m_connected = 1;
    return true;
}

// 1 connected, 0 no server answered, -1 a server refused the database (no
// other server or fallback is tried then).
int CMySql::ConnectToOneOf(const std::vector<Server>& servers, unsigned long flags, int timeout) {
    for (const Server& server : servers) {
        const char* socket = NullIfEmpty(server.socket);
        if (TryConnect(NullIfEmpty(server.host), NullIfEmpty(m_args.user), m_args.password,
                       server.port, socket, flags, timeout)) {
            m_connected = 1;
            return 1;
        }
        if (GetErrno() == ER_BAD_DB_ERROR || GetErrno() == ER_DBACCESS_DENIED_ERROR) {
            LogUnknownDatabase();
            return -1;
        }
        LogConnectFailure("MySQL connect", server.host, socket, server.port);
    }
    return 0;
}

std::vector<CMySql::Server> CMySql::Servers(const char* host, unsigned port, const char* socket) {
    std::vector<Server> servers;
    CMyStr rest = host != nullptr ? host : "";
    while (!rest.IsEmpty()) {
        const int comma = rest.Find(',');
        CMyStr entry = comma >= 0 ? rest.Left(comma) : rest;
        rest = comma >= 0 ? rest.SubStr(comma + 2) : CMyStr();
        if (!entry.AllTrim().IsEmpty()) servers.push_back(ServerOf(entry, port, socket));
    }
    if (servers.empty()) servers.push_back({"", port, socket != nullptr ? socket : ""});
    return servers;
}

void CMySql::LogUnknownDatabase() {
    if (m_log == nullptr) return;
    m_log->WriteFormat("MySQL cannot select database '%s': %u - %s", m_database.c_str(), GetErrno(),
                       GetError());
}

bool CMySql::Reconnect() {
    const ConnectArgs args = m_args;
    const CMyStr settings = m_settings;
    if (!Connect(args.host, m_database, args.user, args.password, args.port, args.socket,
                 args.flags, args.timeout))
        return false;
    m_settings = settings;
    return true;
}

bool CMySql::TryConnect(const char* host, const char* user, const char* password, unsigned port,
                        const char* socket, unsigned long flags, int timeout) {
    NewClientHandle(timeout);
    if (!m_handshakeCharset.IsEmpty())
        mysql_options(m_handle.get(), MYSQL_SET_CHARSET_NAME, m_handshakeCharset.c_str());
    return mysql_real_connect(m_handle.get(), host, user, password, NullIfEmpty(m_database), port,
                              socket, flags) != nullptr;
}

void CMySql::LogConnectFailure(const char* what, const char* host, const char* socket,
                               unsigned port) {
    if (m_log == nullptr) return;
    m_log->WriteFormat("%s failed (host '%s', socket '%s', port %u): %u - %s", what,
                       host ? host : "", socket ? socket : "", port, GetErrno(), GetError());
}

bool CMySql::KeepOrConnect(const char* host, const char* database, const char* user,
                           const char* password, unsigned port, const char* socket,
                           unsigned long flags, int timeout) {
    CMyStr settings =
        ConnectionSettings(host, database, user, password, port, socket, flags, timeout);
    if (m_connected != 0 && settings == m_settings && !m_lost) return true;
    if (!Connect(host, database, user, password, port, socket, flags, timeout)) return false;
    m_settings = settings;
    return true;
}

void CMySql::EndRequest() {
    m_log = nullptr;
    m_sqlLogging = 1;
}

// A session that is not reset keeps its isolation, and the connection
// still knows it.
void CMySql::ResetSession() {
    if (m_connected != 0 && HasSessionState()) {
        if (mysql_reset_connection(m_handle.get()) != 0) Close();
        m_readCommitted = false;
    }
    m_sessionState = false;
    m_namedLocks = 0;
}

bool CMySql::HasSessionState() const {
    return m_sessionState || m_namedLocks > 0 || ServerHoldsTransaction();
}

void CMySql::NewClientHandle(int timeout) {
    m_handle.reset(NewHandle(timeout));
    mysql_set_local_infile_handler(m_handle.get(), OpenRows, ReadRows, CloseRows, RowsError,
                                   &m_rows);
}

int CMySql::OpenRows(void** state, const char*, void* rows) {
    *state = rows;
    return static_cast<RowSource*>(rows)->data != nullptr ? 0 : 1;
}

int CMySql::ReadRows(void* state, char* buffer, unsigned int length) {
    RowSource& rows = *static_cast<RowSource*>(state);
    const size_t count = std::min(rows.left, static_cast<size_t>(length));
    memcpy(buffer, rows.data, count);
    rows.data += count;
    rows.left -= count;
    return static_cast<int>(count);
}

void CMySql::CloseRows(void*) {}

int CMySql::RowsError(void*, char* message, unsigned int length) {
    snprintf(message, length, "no rows to load");
    return CR_UNKNOWN_ERROR;
}

bool CMySql::LoadRows(const char* table, const char* columns, const CMyStr& rows) {
    if (rows.IsEmpty()) return true;
    m_rows = {rows.c_str(), static_cast<size_t>(rows.GetLength())};
    // The rows are in the connection's character set, as statements are.
    CMyStr sql;
    sql.Format("LOAD DATA LOCAL INFILE 'rows' INTO TABLE %s CHARACTER SET %s %s", table,
               mysql_character_set_name(m_handle.get()), columns);
    const bool loaded = Execute(sql);
    m_rows = {};
    return loaded;
}

CMyStr CMySql::LoadField(const CMyStr& value) {
    return value.StrTran("\\", "\\\\").StrTran("\t", "\\t").StrTran("\n", "\\n");
}

void CMySql::Close() {
    if (m_connected != 0) NewClientHandle(kDefaultTimeout);
    m_connected = 0;
    m_status = 0;
    m_settings.Empty();
    m_knownTables.clear();
    m_missingTables.clear();
    m_sessionState = false;
    m_readCommitted = false;
    m_lost = false;
}

CLogFile* CMySql::SetLogFile(CLogFile* log) {
    if (log != nullptr) m_log = log;
    return m_log;
}

int CMySql::SetSqlLogging(int flag) {
    int previous = m_sqlLogging;
    m_sqlLogging = flag;
    return previous;
}

const char* CMySql::GetError() const {
    if (m_connected == 0 && m_status != 0) return kNotConnected;
    return mysql_error(m_handle.get());
}

unsigned CMySql::GetErrno() const {
    if (m_connected == 0 && m_status != 0) return CR_SERVER_GONE_ERROR;
    return mysql_errno(m_handle.get());
}

CLogFile* CMySql::SqlLog() const { return m_sqlLogging != 0 ? m_log : nullptr; }

// A kept connection that went away is found here: a statement that only
// reads is sent once more on a new connection; one that writes is not, as
// the server may have done it.
MysqlResult CMySql::Query(const char* sql) {
    if (CLogFile* log = SqlLog()) log->WriteFormat("[SQL ->] %s ", sql);
    // Inside a transaction a read is not sent again: the transaction went
    // with the connection, and the work's further statements must not run
    // outside it on the new one.
    if (!RunQuery(sql) && NoteLostConnection() && !AbortLostTransaction() && IsReadOnly(sql)) {
        if (CLogFile* log = SqlLog()) log->WriteFormat("[SQL <-] ERROR: %s ", GetError());
        if (m_log != nullptr) m_log->WriteLine("MySQL connection lost, connecting again");
        if (Reconnect()) RunQuery(sql);
    }
    if (m_status != 0 && GetErrno() == ER_NO_SUCH_TABLE && ProvideMissingTable()) {
        if (CLogFile* log = SqlLog()) log->WriteFormat("[SQL ->] %s ", sql);
        RunQuery(sql);
    }
    if (m_status != 0) {
        if (CLogFile* log = SqlLog()) log->WriteFormat("[SQL <-] ERROR: %s ", GetError());
        return nullptr;
    }
    MysqlResult result(mysql_store_result(m_handle.get()));
    if (CLogFile* log = SqlLog()) log->WriteLine("[SQL <-] OK ");
    return result;
}

bool CMySql::AbortLostTransaction() {
    if (IsInTransaction()) m_transactionAborted = true;
    return m_transactionAborted;
}

// The server names the table as 'database.table'. Whether or not the table
// could be made, the handler's statements have replaced the statement's own
// outcome, so it is sent once more.
bool CMySql::ProvideMissingTable() {
    if (!m_missingTable || m_providing || IsInTransaction() || ServerHoldsTransaction())
        return false;
    const CMyStr error = GetError();
    const int open = error.Find('\'');
    const int close = open >= 0 ? error.Find('\'', open + 1) : -1;
    if (close < 0) return false;
    CMyStr table = markup::Slice(error, open + 1, close);
    const int dot = table.ReverseFind('.');
    if (dot >= 0) table = markup::Tail(table, dot + 1);
    if (CLogFile* log = SqlLog()) log->WriteFormat("[SQL <-] ERROR: %s ", error.c_str());
    m_providing = true;
    m_missingTable(table);
    m_providing = false;
    return true;
}

bool CMySql::NoteLostConnection() {
    m_lost = !m_settings.IsEmpty() && IsLostConnection(GetErrno());
    return m_lost;
}

// Once a conflict has ended the transaction of RunTransaction, the server
// would take the work's further statements one by one, outside any
// transaction: they are not sent, so the run can start again from nothing.
bool CMySql::RunQuery(const char* sql) {
    if (m_transactionAborted) {
        m_status = -1;
        return false;
    }
    NoteStatement(sql);
    m_status = m_connected != 0 ? mysql_query(m_handle.get(), sql) : -1;
    if (m_status != 0 && GetErrno() == ER_NO_SUCH_TABLE) m_knownTables.clear();
    if (m_status != 0 && m_transactionDepth > 0 && IsTransient(GetErrno())) m_transactionAborted = true;
    if (m_status == 0 && m_transactionDepth > 0 && !ServerHoldsTransaction() &&
        !EndsTransaction(sql))
        NoteTransactionEndedByServer();
    return m_status == 0;
}

bool CMySql::ServerHoldsTransaction() const {
    return m_connected != 0 && (m_handle->server_status & SERVER_STATUS_IN_TRANS) != 0;
}

// A cluster node that rolled the open transaction back for another node's
// write set may let the next statement through on its own, outside any
// transaction. From here on nothing is sent, and the run starts again as
// after a reported conflict.
void CMySql::NoteTransactionEndedByServer() {
    m_transactionAborted = true;
    m_endedByServer = true;
    if (m_log != nullptr) m_log->WriteLine("Transaction ended by the server, without an error");
}

void CMySql::NoteStatement(const char* sql) {
    const StatementEffect effect = EffectOf(sql);
    if (effect.changesTables) m_knownTables.clear();
    if (effect.makesTables) m_missingTables.clear();
    if (effect.leavesState) m_sessionState = true;
    if (effect.mayWrite) ++m_writes;
    m_namedLocks = std::max(0, m_namedLocks + effect.namedLocks);
}

bool CMySql::Execute(const char* sql) {
    Query(sql);
    return m_status == 0 && GetErrno() == 0;
}

bool CMySql::RunTransaction(const std::function<bool(CMySql&)>& work, bool readCommitted) {
    unsigned error = 0;
    if (IsInTransaction()) return RunTransactionOnce(work, false, error);
    for (int attempt = 1; attempt <= kTransactionAttempts; ++attempt) {
        if (RunTransactionOnce(work, readCommitted, error)) return true;
        if (!IsTransient(error)) {
            if (m_log != nullptr) m_log->WriteFormat("Transaction rolled back (error %u)", error);
            return false;
        }
        if (m_log != nullptr)
            m_log->WriteFormat("Transaction failed with error %u, attempt %d of %d", error, attempt,
                               kTransactionAttempts);
        if (attempt < kTransactionAttempts) ++m_transactionRetries;
    }
    if (m_log != nullptr) m_log->WriteLine("Transaction given up");
    return false;
}

bool CMySql::RunTransactionOnce(const std::function<bool(CMySql&)>& work, bool readCommitted,
                                unsigned& error) {
    if (!BeginTransaction(readCommitted)) {
        error = GetErrno();
        return false;
    }
    const bool done = work(*this);
    if (EndTransaction(done)) return true;
    error = m_transactionError;
    return false;
}

// A joined part cannot begin once a conflict ended the transaction: the
// statements it would send are refused anyway.
bool CMySql::BeginTransaction(bool readCommitted) {
    if (IsInTransaction()) {
        if (m_transactionAborted) return false;
        ++m_transactionDepth;
        return true;
    }
    // The isolation the connection sets is its own to know, no state a
    // request leaves behind, once the transaction it was set for began; one
    // that did not begin would leave it to whatever comes next.
    const bool sessionState = m_sessionState;
    if (!SetIsolation(readCommitted) || !Execute("START TRANSACTION")) return false;
    m_sessionState = sessionState;
    m_transactionDepth = 1;
    m_rollbackOnly = false;
    return true;
}

// READ COMMITTED is set for the session, once, and then remembered; a
// transaction at the default on such a session gets REPEATABLE READ for
// itself alone, so that it behaves as on a fresh session.
bool CMySql::SetIsolation(bool readCommitted) {
    if (readCommitted == m_readCommitted) return true;
    if (!readCommitted) return Execute("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ");
    m_readCommitted = Execute("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED");
    return m_readCommitted;
}

// After a failure the changes are rolled back; a failing ROLLBACK (the
// server already did it) leaves the error that ended the run in place.
bool CMySql::EndTransaction(bool commit) {
    if (!IsInTransaction()) return false;
    if (!commit) m_rollbackOnly = true;
    if (--m_transactionDepth > 0) return commit && !m_transactionAborted;
    const bool committed = !m_rollbackOnly && !m_transactionAborted && Execute("COMMIT");
    if (committed) return true;
    m_transactionError = m_endedByServer ? ER_LOCK_DEADLOCK : GetErrno();
    m_transactionAborted = false;
    m_endedByServer = false;
    Execute("ROLLBACK");
    return false;
}

uint64_t CMySql::GetAffectedRows() const {
    return m_handle ? static_cast<uint64_t>(mysql_affected_rows(m_handle.get())) : 0;
}

uint64_t CMySql::GetMatchedRows() const {
    const char* info = m_handle ? mysql_info(m_handle.get()) : nullptr;
    unsigned long long matched = 0;
    if (info == nullptr || std::sscanf(info, "Rows matched: %llu", &matched) != 1)
        return GetAffectedRows();
    return matched;
}

uint64_t CMySql::GetInsertId() const {
    return m_handle ? static_cast<uint64_t>(mysql_insert_id(m_handle.get())) : 0;
}

CMyStr CMySql::QueryValue(const char* sql) {
    CMyStr statement = sql;
    if (statement.Left(6) != "SELECT") statement = "SELECT " + statement;
    const std::vector<CMyStr> row = QueryRow(statement);
    return row.empty() ? CMyStr() : row.front();
}

std::vector<CMyStr> CMySql::QueryRow(const char* sql) {
    MysqlResult result = Query(sql);
    MYSQL_ROW row = result ? mysql_fetch_row(result.get()) : nullptr;
    std::vector<CMyStr> values;
    if (row == nullptr) return values;
    const unsigned long* lengths = mysql_fetch_lengths(result.get());
    for (unsigned i = 0; i < mysql_num_fields(result.get()); ++i) {
        values.push_back(row[i] == nullptr ? CMyStr()
                                           : WithoutMarkers(CMyStr(row[i], static_cast<int>(lengths[i]))));
    }
    return values;
}

bool CMySql::TableExists(const char* table) {
    if (m_connected == 0) return false;
    const std::string key = CMyStr(table).MakeLower().c_str();
    if (m_knownTables.count(key) != 0) return true;
    MysqlResult result(mysql_list_tables(m_handle.get(), LikePattern(table)));
    const bool exists = result && mysql_fetch_row(result.get()) != nullptr;
    if (exists) m_knownTables.insert(key);
    return exists;
}

bool CMySql::OptionalTableExists(const char* table) {
    if (m_connected == 0) return false;
    const std::string key = CMyStr(table).MakeLower().c_str();
    const time_t now = time(nullptr);
    const auto missing = m_missingTables.find(key);
    if (missing != m_missingTables.end() && now >= missing->second &&
        now - missing->second < kMissingTableSeconds)
        return false;
    m_missingTables.erase(key);
    const bool exists = TableExists(table);
    if (!exists && GetErrno() == 0) m_missingTables[key] = now;
    return exists;
}

bool CMySql::FieldExists(const char* table, const char* column) {
    if (m_connected == 0) return false;
    MysqlResult result(mysql_list_fields(m_handle.get(), table, WildcardsEscaped(column)));
    return result && mysql_num_fields(result.get()) > 0;
}

CMyStr CMySql::GetCharacterSet() const {
    return m_connected != 0 ? CMyStr(mysql_character_set_name(m_handle.get())) : CMyStr();
}

CMyStr CMySql::SetCharacterSet(const char* name) {
    m_sessionState = true;
    CMyStr previous = mysql_character_set_name(m_handle.get());
    if (mysql_set_character_set(m_handle.get(), name) == 0) return previous;
    if (CLogFile* log = SqlLog()) log->WriteFormat("[SQL <-] ERROR: %s ", GetError());
    return CMyStr();
}

CMyStr CMySql::QuotedName(const char* name) { return "`" + CMyStr(name).StrTran("`", "``") + "`"; }

bool CMySql::DropTable(const char* table) {
    CMyStr sql;
    sql.Format("DROP TABLE %s", table);
    return Execute(sql);
}

bool CMySql::IsReplicable(const char* table) {
    const CMyStr name = Escape(table);
    CMyStr sql;
    sql.Format(
        "SELECT ENGINE = 'InnoDB' AND EXISTS (SELECT 1 FROM information_schema.STATISTICS WHERE "
        "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '%s' AND INDEX_NAME = 'PRIMARY') FROM "
        "information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '%s'",
        name.c_str(), name.c_str());
    return QueryValue(sql) == "1";
}

CMyStr CMySql::GetTableComment(const char* table) {
    CMyStr sql;
    sql.Format("SHOW TABLE STATUS LIKE '%s'", LikePattern(table).c_str());
    MysqlResult result = Query(sql);
    MYSQL_ROW row = result ? mysql_fetch_row(result.get()) : nullptr;
    CMyStr comment;
    if (row != nullptr) {
        // Servers that list more columns after "Comment" are read by name.
        unsigned count = mysql_num_fields(result.get());
        unsigned column = count - 1;
        MYSQL_FIELD* fields = mysql_fetch_fields(result.get());
        for (unsigned i = 0; i < count; ++i) {
            if (StrCompareI(fields[i].name, "Comment") == 0) column = i;
        }
        comment = row[column];
    }
    return comment.IsEmpty() ? CMyStr(table) : comment;
}

CMyStr CMySql::Escape(const char* text, int length) const {
    if (text == nullptr) return CMyStr();
    unsigned long size = length >= 0 ? static_cast<unsigned long>(length) : std::strlen(text);
    CMyStr escaped;
    char* buffer = escaped.GetBuffer(static_cast<int>(size * 2 + 1));
    unsigned long written = mysql_real_escape_string(m_handle.get(), buffer, text, size);
    escaped.ReleaseBuffer(static_cast<int>(written));
    return escaped;
}

CMyStr CMySql::LikePattern(const char* text) const { return WildcardsEscaped(Escape(text)); }

std::vector<CMyStr> CMySql::SplitScript(const char* script) {
    std::vector<CMyStr> statements;
    CMyStr text = script;
    CMyStr statement;
    int pos = 0;
    while (pos < text.GetLength()) {
        CMyStr line = NextScriptLine(text, pos);
        if (!line.IsEmpty() && line[0] == '#') continue;
        line.TrimRight();
        bool ends = !line.IsEmpty() && line[line.GetLength() - 1] == ';';
        statement += (ends ? line.Left(line.GetLength() - 1) : line) + " ";
        if (ends) {
            AddStatement(statements, statement);
            statement.Empty();
        }
    }
    AddStatement(statements, statement);
    return statements;
}

int CMySql::CreatedTable(const CMyStr& statement, CMyStr& table) {
    static const char kCreate[] = "CREATE TABLE ";
    int at = statement.AtI(kCreate);
    if (at == 0) return 0;
    CMyStr rest = statement.SubStr(at + static_cast<int>(sizeof kCreate) - 1);
    int paren = rest.Find('(');
    if (paren < 0) return -1;
    table = rest.Left(paren);
    table.AllTrim();
    // Operators' scripts may quote the name or guard the statement themselves;
    // the existence check needs the bare name.
    static const char kIfNotExists[] = "IF NOT EXISTS ";
    if (table.AtI(kIfNotExists) == 1) table = table.SubStr(sizeof kIfNotExists);
    table = table.StrTran("`", "");
    table.AllTrim();
    return 1;
}

bool CMySql::RunScriptStatement(const CMyStr& statement, bool replace) {
    CMyStr table;
    switch (CreatedTable(statement, table)) {
        case 0:
            return Execute(statement);
        case -1:
            if (m_log != nullptr)
                m_log->WriteFormat("Script statement not run: %s", statement.c_str());
            return false;
        default:
            if (!TableExists(table)) return Execute(statement);
            if (!replace) return true;
            return DropTable(table) && Execute(statement);
    }
}

bool CMySql::ExecuteScript(const char* script, bool replace) {
    bool ok = false;
    for (const CMyStr& statement : SplitScript(script)) {
        ok = RunScriptStatement(statement, replace);
        if (!ok) break;
    }
    return ok;
}
