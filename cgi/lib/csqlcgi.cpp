#include "csqlcgi.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "cenginetables.h"
#include "cselectbuilder.h"
#include "general.h"
#include "markup.h"

using namespace markup;

namespace {

// The step blocks of the text's first list block; 0 without one.
int ListStepCount(const CMyStr& text) {
    const int start = text.Find(kStartList);
    if (start < 0) return 0;
    const int end = text.Find(kEndList, start + Length(kStartList));
    return end < 0 ? 0 : Slice(text, start + Length(kStartList), end).Occurs(kStartStep);
}

// A list row with step blocks shows one record per step and is never split
// between pages, so the records per page are rounded up to whole rows; the
// page starts, PAGE, MAXPAGE and the page links all count those.
int WholeRows(int limit, int steps) {
    if (steps < 2 || limit <= 0 || limit >= CSqlCgi::kUnlimitedLoop) return limit;
    return (limit + steps - 1) / steps * steps;
}

// The 0-based position of the last '-' before `end`, -1 when there is none.
int LastDashBefore(const CMyStr& text, int end) {
    for (int i = end - 1; i >= 0; --i) {
        if (text[i] == '-') return i;
    }
    return -1;
}

// Whether a condition holds the word OR, so that joining it with AND without
// parentheses could widen what it selects.
bool NeedsParentheses(const CMyStr& condition) {
    CMyStr padded = " " + condition + " ";
    padded.MakeUpper();
    return padded.Find(" OR ") >= 0 || padded.Find(")OR ") >= 0 || padded.Find(" OR(") >= 0;
}

CMyStr JoinCondition(const CMyStr& list, const CMyStr& condition) {
    if (condition.IsEmpty()) return list;
    return list.IsEmpty() ? condition : list + " AND " + condition;
}

// The comma-separated items of a configured list, trimmed; none for an
// empty text.
std::vector<CMyStr> SplitList(const CMyStr& list) {
    std::vector<CMyStr> items;
    for (int from = 0; !list.IsEmpty() && from <= list.GetLength();) {
        int comma = list.Find(',', from);
        if (comma < 0) comma = list.GetLength();
        items.push_back(Slice(list, from, comma).AllTrim());
        from = comma + 1;
    }
    return items;
}

bool IsIdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// Whether the statement holds name as a whole word, in any case.
bool NamesWord(const CMyStr& sql, const CMyStr& name) {
    for (int at = sql.AtI(name); at > 0; at = sql.AtI(name, at + 1)) {
        const int end = at - 1 + name.GetLength();
        if ((at == 1 || !IsIdentifierChar(sql[at - 2])) &&
            (end >= sql.GetLength() || !IsIdentifierChar(sql[end])))
            return true;
    }
    return false;
}

}  // namespace

// ---- construction ----

CSqlCgi::CSqlCgi(FILE* input, CConfigCache* configs, CMySql* connection)
    : CStdCgi(input, configs),
      m_ownDb(connection == nullptr ? std::make_unique<CMySql>() : nullptr),
      m_db(connection != nullptr ? *connection : *m_ownDb),
      m_table(std::make_unique<CSqlTab>()) {
    // Cookies count only where the configuration asks for them.
    if (m_config.ReadValue("cookies", "ENVIRONMENT").ToInt() == 0) m_cookieValues.RemoveAll();
    m_language = m_config.ReadValue("language", "ENVIRONMENT", "ger");
    m_baseUrl = ConfiguredBaseUrl();
    m_documentRoot += m_config.ReadValue("htm", "DIRECTORIES");
    CMyStr scriptName = GetEnv("SCRIPT_NAME");
    if (!scriptName.IsEmpty()) {
        m_scriptUrl = m_baseUrl + scriptName;
        m_secureScriptUrl = "https" + Tail(m_scriptUrl, Length("http"));
    }
    m_properties = m_config.GetSection("PROPERTIES");
}

// A kept connection outlives the engine: it must not call it any more.
CSqlCgi::~CSqlCgi() { m_db.SetMissingTableHandler(nullptr); }

// The host of the absolute links: ENVIRONMENT "SERVERNAME" when the operator
// names one, so that a request's Host header cannot point them elsewhere.
CMyStr CSqlCgi::ConfiguredBaseUrl() const {
    const CMyStr server = m_config.ReadValue("SERVERNAME", "ENVIRONMENT");
    return server.IsEmpty() ? BaseUrl() : "http://" + server;
}

CMyStr CSqlCgi::VersionText() const { return CMyStr(); }

double CSqlCgi::TotalMultiplier(CMyStr&) { return 0.0; }

int CSqlCgi::PriceCurrentRecord(int) { return 0; }

double CSqlCgi::TaxValue(const char*) { return 0.0; }

int CSqlCgi::HasFeatureCount(const char*) { return -1; }

CMyStr CSqlCgi::ExpandFeatureLists(const CMyStr& text) { return text; }

int CSqlCgi::AdvanceCursor() { return m_table->Skip(1) ? 1 : 0; }

void CSqlCgi::LogTrace(const char* text) const {
    if (m_logLevel > 2) LogLine(text);
}

// ---- connection and current table ----

bool CSqlCgi::Connect() {
    CMyStr section = m_config.ReadValue("datasource", "DIRECTORIES", "MYSQL");
    // Connection settings come from the configuration only: request values of
    // the same names never steer the connection.
    CMyStr host = m_config.ReadValue("host", section);
    CMyStr database = m_config.ReadValue("database", section);
    CMyStr user = m_config.ReadValue("user", section);
    CMyStr password = m_config.ReadValue("password", section).XDecrypt();
    CMyStr socket = m_config.ReadValue("socket", section);
    int port = m_config.ReadValue("port", section).ToInt();
    int flags = m_config.ReadValue("flags", section).ToInt();
    m_recordLimit = RequestLimit(std::max(0, m_config.ReadValue("limit", section).ToInt()));
    LogConnection(database, host, socket, port, flags);
    int timeout = m_config.ReadValue("timeout", section).ToInt();
    const CMyStr charset = m_config.ReadValue("charset", section, "utf8mb4");
    m_db.SetHandshakeCharacterSet(charset);
    // A kept connection is used again; the engine's own connects anew.
    const bool connected =
        m_ownDb != nullptr
            ? m_db.Connect(host, database, user, password, port, socket, flags, timeout)
            : m_db.KeepOrConnect(host, database, user, password, port, socket, flags, timeout);
    if (connected) {
        // The engine's tables are made when a statement finds one missing,
        // instead of being looked for before every use.
        m_db.SetMissingTableHandler([this](const CMyStr& table) {
            if (CSqlGuard::IsTableName(table)) ProvisionTable(table);
        });
        return UseCharacterSet(charset);
    }
    // The client library's text names the user, host or socket: the log
    // keeps it, and only administrators see it on the page.
    const CMyStr reason = m_db.GetError();
    LogFormat("Error to connect to '%s': %d - %s", database.c_str(),
              static_cast<int>(m_db.GetErrno()), reason.c_str());
    m_errorMessage.Format("%d - %s", static_cast<int>(m_db.GetErrno()),
                          IsAdministrator() ? VisitorLiteral(reason).c_str()
                                            : "The shop's database cannot be reached");
    return false;
}

// A kept connection may already speak the character set: no statement then.
bool CSqlCgi::UseCharacterSet(const CMyStr& charset) {
    if (StrCompareI(m_db.GetCharacterSet(), charset) == 0 ||
        !m_db.SetCharacterSet(charset).IsEmpty())
        return true;
    m_errorMessage.Format("Character set '%s' refused: %s", VisitorLiteral(charset).c_str(),
                          VisitorLiteral(m_db.GetError()).c_str());
    LogLine(m_errorMessage);
    return false;
}

// The request value "limit" sets the records per page when it is a positive
// number, bounded by SECURITY "MAXLIMIT"; otherwise the configured limit holds.
int CSqlCgi::RequestLimit(int configured) const {
    int requested = GetValueFrom("limit", 1, m_getValues).ToInt();
    if (requested < 1) return configured;
    int maxLimit = m_config.ReadValue("MAXLIMIT", "SECURITY").ToInt();
    if (maxLimit < 1) maxLimit = kDefaultMaxLimit;
    if (requested > maxLimit) LogFormat("Limit %d cut to %d", requested, maxLimit);
    return std::min(requested, maxLimit);
}

void CSqlCgi::LogConnection(const CMyStr& database, const CMyStr& host, const CMyStr& socket,
                            int port, int flags) const {
    LogFormat("Connection to MySQL Database '%s' via host '%s' (socket '%s', port %d, flags %d)",
              database.c_str(), host.c_str(), socket.c_str(), port, flags);
}

bool CSqlCgi::OpenTable(const char* name, int startRecord, int limit) {
    if (!IsRequestTableAllowed(name)) return OpenEmptySelection();
    m_tableName = name;
    if (limit == 0) limit = m_recordLimit;
    CMyStr sql = BuildSelect(name);
    m_table->SetValueFilter(RecordFilter(name));
    bool opened =
        !sql.IsEmpty() && m_table->Open(&m_db, name, sql, limit, std::max(startRecord, 1));
    if (!opened) {
        CMyStr reason = sql.IsEmpty() ? CMyStr("no such table") : CMyStr(m_db.GetError());
        m_errorMessage.Format("Error opening table '%s': %s", VisitorLiteral(m_tableName).c_str(),
                              VisitorLiteral(reason).c_str());
        LogLine(m_errorMessage);
        return false;
    }
    if (m_recordLimit == 0) m_recordLimit = static_cast<int>(m_table->GetRecordCount());
    if (m_recordLimit == 0) m_recordLimit = 10;
    StayOnLastPage(limit);
    if (m_getValues.FindName("optimize") == 0) SetQuietFromDebug();
    return true;
}

// A selection without columns of any table and without records: what a
// request that names a table it may not read gets to see.
bool CSqlCgi::OpenEmptySelection() {
    m_tableName.Empty();
    return m_table->Open(&m_db, "", "SELECT NULL AS NONE FROM DUAL WHERE 1 = 0", 1, 1);
}

// A page start past the last record (a "pagenext" from the last page, or a
// PAGE beyond the end) shows the last page instead of an empty one.
void CSqlCgi::StayOnLastPage(int limit) {
    const uint64_t total = m_table->GetRecordCount();
    if (limit < 1 || total == 0 || m_table->GetRowCount() != 0) return;
    m_table->Requery((total - 1) / static_cast<uint64_t>(limit) * limit + 1);
}

CMyStr CSqlCgi::UserTable() const { return m_config.ReadValue("USERTABLE", "SECURITY", "user"); }

// Order lines are copies of basket rows, notes and variants included.
std::vector<CMyStr> CSqlCgi::VisitorTables() const {
    return {UserTable(), "address", "basket", "tracking", "orditems"};
}

bool CSqlCgi::IsVisitorTable(const char* table) const {
    for (const CMyStr& name : VisitorTables()) {
        if (StrCompareI(table, name) == 0) return true;
    }
    return false;
}

// Every stored value goes into the page sealed: visitors' values HTML-escaped,
// the operator's as they are (product texts may hold HTML), and engine
// mark-up runs only from the columns SECURITY "MARKUP" trusts with it.
// The trusted columns are read once per selection: the filter runs for every
// value shown.
CSqlTab::ValueFilter CSqlCgi::RecordFilter(const char* table) const {
    const bool visitors = IsVisitorSelection(table);
    const CMyStr name = table;
    const std::vector<CMyStr> markup = SplitList(m_config.ReadValue("MARKUP", "SECURITY"));
    return [this, visitors, name, markup](const char* column, const CMyStr& value) {
        if (!markup.empty() && IsMarkupColumn(markup, name, column)) return value;
        return visitors ? VisitorLiteral(value) : Literal(value);
    };
}

// A SELECT key reads the visitors' rows when its statement names one of
// their tables.
bool CSqlCgi::IsVisitorSelection(const char* name) const {
    const CMyStr sql = m_config.ReadValue(name, "SELECT");
    if (sql.IsEmpty()) return IsVisitorTable(name);
    for (const CMyStr& table : VisitorTables()) {
        if (NamesWord(sql, table)) return true;
    }
    return false;
}

bool CSqlCgi::IsMarkupColumn(const std::vector<CMyStr>& markup, const char* table,
                             const char* column) {
    const CMyStr wanted = CMyStr(table) + "." + column;
    for (const CMyStr& trusted : markup) {
        if (StrCompareI(trusted, wanted) == 0) return true;
    }
    return false;
}

bool CSqlCgi::IsPrivateTable(const char* table) const {
    if (IsVisitorTable(table)) return true;
    const CMyStr connection = m_config.ReadValue("datasource", "DIRECTORIES", "MYSQL");
    // The setup table holds the connection's password: private under the
    // configured name and under the name the setup import writes.
    const CMyStr names[] = {m_config.ReadValue("configtable", connection),
                            kSetupTable,
                            m_config.ReadValue("TABLE", "QSEARCH", "qsearch"),
                            m_config.ReadValue("trashtable", "QSEARCH", "trash"),
                            "trash",
                            "counter",
                            "pwreset",
                            "loginfail",
                            "orderid",
                            "orditems",
                            "ecashapi"};
    for (const CMyStr& name : names) {
        if (!name.IsEmpty() && StrCompareI(table, name) == 0) return true;
    }
    return false;
}

bool CSqlCgi::IsRequestTableAllowed(const char* table) const {
    if (!m_config.ReadValue(table, "SELECT").IsEmpty()) return true;
    const char* refusal = nullptr;
    if (!CSqlGuard::IsTableName(table) || CMyStr(table).Find('.') >= 0) {
        refusal = "not a table of the shop's database";
    } else if (!IsListedTable(table)) {
        refusal = "not listed in SECURITY TABLES";
    } else if (IsPrivateTable(table) && !HasOnlyNamedScopes()) {
        refusal = "a private table needs a named scope";
    }
    if (refusal == nullptr) return true;
    LogFormat("Table '%s' refused: %s", table, refusal);
    return false;
}

bool CSqlCgi::IsListedTable(const char* table) const {
    const CMyStr listed = m_config.ReadValue("TABLES", "SECURITY");
    if (listed.IsEmpty()) return true;
    for (const CMyStr& name : SplitList(listed)) {
        if (StrCompareI(name, table) == 0) return true;
    }
    return false;
}

// SCOPE (or SCOPE1) and the numbered scopes after it: at least one is given
// and each given one is a key of its section.
bool CSqlCgi::HasOnlyNamedScopes() const {
    int named = 0;
    for (int n = 0;; ++n) {
        const CMyStr name = n == 0 ? CMyStr("SCOPE") : CMyStr().Format("SCOPE%d", n);
        const CMyStr value = GetValue(name);
        if (value.IsEmpty() || StrCompareI(value, "-SCOPE", true) == 0) {
            if (n <= 1) continue;
            return named > 0;
        }
        if (m_config.ReadValue(value, name).IsEmpty()) return false;
        ++named;
    }
}

void CSqlCgi::SetQuietFromDebug() {
    m_table->SetQuiet(m_config.ReadValue("debug", "ENVIRONMENT").ToInt() == 0 ? 1 : 0);
}

CMyStr CSqlCgi::MySqlVersion() {
    return m_db.IsConnected() ? m_db.QueryValue("Version()") : CMyStr();
}

// ---- the SELECT statement ----

// Raw conditions, searches and column lists from the request never reach a
// private table: each would answer questions about rows the visitor must
// not see.
CMyStr CSqlCgi::BuildSelect(const char* table) {
    CMyStr sql = BaseSelect(table);
    if (sql.IsEmpty()) return sql;
    const bool raw = !IsPrivateTable(table);
    CSelectBuilder builder(sql);
    builder.AddCondition(JoinCondition(ScopeConditions(raw), raw ? SearchCondition(table) : ""));
    builder.SetGroup(ColumnsOf("group", "-GROUP-", "GROUP", raw));
    builder.SetOrder(ColumnsOf("order", "-ORDER-", "ORDER", raw));
    return FillStatement(builder.Text(), false);
}

// The configured SELECT of the table, or all of it once it is provisioned;
// empty for a name that cannot be a table.
CMyStr CSqlCgi::BaseSelect(const char* table) {
    // A table that a configured statement misses is made when the server
    // says so.
    CMyStr sql = m_config.ReadValue(table, "SELECT");
    if (!sql.IsEmpty()) return sql;
    if (!CSqlGuard::IsTableName(table)) {
        LogFormat("Table name '%s' refused", table);
        return sql;
    }
    ProvisionTable(table);
    return sql.Format("SELECT * FROM %s ", table);
}

// A value that names a key of the section is that configured condition; any
// other value counts only as a simple condition, put in parentheses when
// asked and it holds an OR.
CMyStr CSqlCgi::ScopeCondition(const CMyStr& value, const char* section, bool enclose,
                               bool raw) const {
    if (value.IsEmpty() || StrCompareI(value, "-SCOPE", true) == 0) return CMyStr();
    CMyStr named = m_config.ReadValue(value, section);
    if (!named.IsEmpty()) return named;
    const char* refusal = !raw                                   ? "the table is private"
                          : value.GetLength() > kMaxRawLength    ? "too long"
                          : !CSqlGuard::IsSimpleCondition(value) ? "not a simple condition"
                                                                 : nullptr;
    if (refusal != nullptr) {
        LogFormat("%s '%s' refused: %s", section, value.c_str(), refusal);
        return CMyStr();
    }
    return enclose && NeedsParentheses(value) ? "(" + value + ")" : value;
}

CMyStr CSqlCgi::ResolveScope(const char* name, bool raw) const {
    return ScopeCondition(GetValue(name), name, true, raw);
}

CMyStr CSqlCgi::ScopeConditions(bool raw) const {
    CMyStr condition = ResolveScope("SCOPE", raw);
    if (condition.IsEmpty()) condition = ResolveScope("SCOPE1", raw);
    CMyStr list;
    for (int n = 2; !condition.IsEmpty(); ++n) {
        list = JoinCondition(list, condition);
        condition = ResolveScope(CMyStr().Format("SCOPE%d", n), raw);
    }
    return list;
}

// Every column of the table LIKE the escaped search text, in parentheses so
// that the alternatives stay inside the other conditions.
CMyStr CSqlCgi::SearchCondition(const char* table) {
    CMyStr search = GetValue("search");
    if (search.IsEmpty() || StrCompareI(search, "-SEARCH-") == 0) return CMyStr();
    if (search.GetLength() > kMaxRawLength) {
        LogFormat("Search text of %d bytes refused: too long", search.GetLength());
        return CMyStr();
    }
    if (!CSqlGuard::IsTableName(table)) return CMyStr();
    MysqlResult result = m_db.Query(CMyStr().Format("SELECT * FROM %s LIMIT 1", table));
    if (result == nullptr) return CMyStr();
    const CMyStr literal = CSelectBuilder::LikeLiteral(search);
    const CMyStr pattern = "'%" + m_db.Escape(literal, literal.GetLength()) + "%'";
    CMyStr chain;
    for (unsigned i = 0; i < mysql_num_fields(result.get()); ++i) {
        if (i > 0) chain += " OR ";
        chain += CMyStr(mysql_fetch_field_direct(result.get(), i)->name) + " LIKE " + pattern;
    }
    return chain.IsEmpty() ? chain : "(" + chain + ")";
}

// The GROUP BY or ORDER BY list of a request value: a configured name, or a
// plain list of columns; anything else is dropped.
CMyStr CSqlCgi::ColumnsOf(const char* name, const char* placeholder, const char* section,
                          bool raw) const {
    CMyStr value = GetValue(name);
    if (value.IsEmpty() || StrCompareI(value, placeholder) == 0) return CMyStr();
    CMyStr configured = m_config.ReadValue(value, section);
    if (!configured.IsEmpty()) return configured;
    if (raw && CSqlGuard::IsColumnList(value)) return value;
    LogFormat("%s '%s' refused: not a list of columns", name, value.c_str());
    return CMyStr();
}

// One pass over the statement: a placeholder takes the resolver's value (the
// engine's own, then the request's), else the profile's, else, with
// withRecord, the current record's column, encoded for SQL at its place.
CMyStr CSqlCgi::FillStatement(const CMyStr& sql, bool withRecord) {
    auto lookup = [&](const CMyStr& name, CMyStr& value) {
        if (!name.IsUpper()) return false;
        CValueResolver::Value found;
        if (m_resolver.Find(name, found)) {
            value = found.text;
            return true;
        }
        if (ProfileValue(name, value)) return true;
        return withRecord && RecordValue(name, value);
    };
    return CSqlGuard::Fill(sql, lookup, CSqlGuard::Place::kStatement, SqlEscaper());
}

// The current record's column of that name or qualified name.
bool CSqlCgi::RecordValue(const CMyStr& name, CMyStr& value) const {
    if (!IsTableOpen()) return false;
    for (int field = 1; field <= static_cast<int>(m_table->GetFieldCount()); ++field) {
        if (StrCompareI(name, m_table->GetFieldName(field)) == 0 ||
            StrCompareI(name, m_table->GetQualifiedName(field)) == 0) {
            value.Empty();
            m_table->GetString(field, value);
            return true;
        }
    }
    return false;
}

// ---- the response ----

void CSqlCgi::LoadResponse() {
    m_responseName = GetValue("Response");
    if (m_responseName.IsEmpty()) {
        Redirect(GetValue("Location"));
        return;
    }
    m_responseText = ResponseFile(m_responseName);
    int loop = LoopValue(m_responseText);
    if (loop != 0) m_recordLimit = loop;
    m_recordLimit = WholeRows(m_recordLimit, ListStepCount(m_responseText));
    m_prices = m_responseText.Find("-BRUTTO-") >= 0 || m_responseText.Find("-NETTO-") >= 0 ||
               m_responseText.Find("-TAX-") >= 0;
}

const CMyStr& CSqlCgi::GetResponse() {
    if (m_responseText.IsEmpty()) LoadResponse();
    return m_responseText;
}

const CMyStr& CSqlCgi::ResponseOrError() {
    if (m_responseText.IsEmpty()) {
        m_errorMessage.Format("Response File '%s' not found!",
                              VisitorLiteral(GetValue("Response")).c_str());
        LogLine(m_errorMessage);
        m_responseText = WithStatus(kStatusNotFound, MessagePage(m_errorMessage, "Error"));
    }
    return m_responseText;
}

// The header line is complete before it is added: the entry's placeholders
// take URL-encoded values, and the line is then cleaned of control bytes.
void CSqlCgi::Redirect(const char* name) {
    m_responseName = name;
    if (m_responseName.IsEmpty()) return;
    CMyStr script = m_config.ReadValue(name, "SCRIPTS");
    AddHeaderLine(script.IsEmpty() ? CMyStr()
                                   : "Location: " + m_scriptUrl + "?" + m_resolver.FillUrl(script));
    m_responseText = HeaderText();
}

// ---- expansion ----

CMyStr CSqlCgi::Expand(const CMyStr& text) {
    if (text.IsEmpty()) return text;
    return IncludePass(MainPass(text));
}

// The placeholders of condition and expression tags stay sealed through the
// pass: they are filled, encoded for SQL, only when their tag is evaluated.
CMyStr CSqlCgi::MainPass(const CMyStr& text) {
    CMyStr result = ScriptPlaceholders(SealBlockValues(text));
    result = LinkPlaceholders(result);
    result = FixedPlaceholders(result);
    if (StrCompareI(m_tableName, "address") != 0) result = ProfilePlaceholders(result);
    result = result.StrTran("-COOKIES-", Int64ToText(m_cookieValues.GetCount()));
    result = ConfigPlaceholders(result);
    result = TableListPass(result);
    return UnsealBlockValues(ProfilePlaceholders(result));
}

CMyStr CSqlCgi::IncludePass(const CMyStr& text) { return IncludeTags(ExpandFeatureLists(text)); }

CMyStr CSqlCgi::ScriptPlaceholders(const CMyStr& text) {
    LogTrace("Preparing Scripts ...");
    CMyStr result = ReplaceTokens(text, "-SCRIPT-", &CSqlCgi::ScriptValue);
    LogTrace("Preparing Secure Scripts ...");
    result = ReplaceTokens(result, "-SECURE_SCRIPT-", &CSqlCgi::SecureScriptValue);
    LogTrace("Preparing API Scripts ...");
    return ReplaceTokens(result, "-API_SCRIPT-", &CSqlCgi::ApiScriptValue);
}

CMyStr CSqlCgi::LinkPlaceholders(const CMyStr& text) {
    LogTrace("Preparing Links ...");
    CMyStr result = ReplaceTokens(text, "-SHOWNEXT-", &CSqlCgi::NextLinkValue);
    result = ReplaceTokens(result, "-SHOWPREV-", &CSqlCgi::PrevLinkValue);
    return ReplaceTokens(result, "-SHOW-", &CSqlCgi::ShowLinkValue);
}

// A family token is the tag, a name and a closing "-". Each token found is
// replaced and the search goes on after the text put in its place, so a
// value that brings back a tag never makes the pass start over; a tag
// without a closing "-" ends the pass.
CMyStr CSqlCgi::ReplaceTokens(const CMyStr& text, const char* tag, TokenValue value) {
    const int tagLength = Length(tag);
    CMyStr result = text;
    for (int p = result.Find(tag); p >= 0;) {
        int close = result.Find('-', p + tagLength);
        if (close < 0) break;
        CMyStr replacement = (this->*value)(Slice(result, p + tagLength, close));
        result = Slice(result, 0, p) + replacement + Tail(result, close + 1);
        p = result.Find(tag, p + replacement.GetLength());
    }
    return result;
}

// The SCRIPTS entry of a script token without blanks; a name without entry
// leaves an empty query, so the link still leads to the script.
CMyStr CSqlCgi::ScriptEntry(const CMyStr& name) {
    CMyStr entry = m_config.ReadValue(name, "SCRIPTS");
    if (entry.IsEmpty()) LogFormat("Script '%s' has no entry in section SCRIPTS", name.c_str());
    return entry.StrTran(" ", "");
}

CMyStr CSqlCgi::ScriptValue(const CMyStr& name) { return "-SCRIPT_NAME-?" + ScriptEntry(name); }

CMyStr CSqlCgi::SecureScriptValue(const CMyStr& name) {
    return "-SSCRIPT_NAME-?" + ScriptEntry(name);
}

CMyStr CSqlCgi::ApiScriptValue(const CMyStr& name) { return ScriptEntry(name); }

CMyStr CSqlCgi::LinkValue(const char* key, const CMyStr& name) {
    CMyStr entry = m_config.ReadValue(key, "SCRIPTS");
    if (entry.IsEmpty()) return "-SCRIPT_NAME-";
    return "-SCRIPT_NAME-?" + entry + "&response=" + name;
}

CMyStr CSqlCgi::NextLinkValue(const CMyStr& name) { return LinkValue("PAGENEXT", name); }

CMyStr CSqlCgi::PrevLinkValue(const CMyStr& name) { return LinkValue("PAGEPREV", name); }

CMyStr CSqlCgi::ShowLinkValue(const CMyStr& name) { return LinkValue("LINK", name); }

// -GOBACK_LINK-, -HOME_LINK-, -SCRIPT_NAME-, -SSCRIPT_NAME- and -TABLECOMMENT-.
// The links go in as literals: the Referer and the Host header are the
// client's, and an address such as "[::1]" must not read as mark-up.
CMyStr CSqlCgi::FixedPlaceholders(const CMyStr& text) {
    const CMyStr referer = GetEnv("HTTP_REFERER").HtmlEscape();
    CMyStr result = ReplaceByLiteral(
        text, "-GOBACK_LINK-", referer.IsEmpty() ? CMyStr("javascript:history.go(-1)") : referer);
    result = ReplaceByLiteral(result, "-HOME_LINK-",
                              m_baseUrl + m_config.ReadValue("home", "DIRECTORIES"));
    result = ReplaceByLiteral(result, "-SCRIPT_NAME-", m_scriptUrl);
    result = ReplaceByLiteral(result, "-SSCRIPT_NAME-", m_secureScriptUrl);
    if (result.Find("-TABLECOMMENT-") >= 0) {
        result = result.StrTran("-TABLECOMMENT-", IsTableOpen() ? m_table->GetComment() : CMyStr());
    }
    return result;
}

// "-" SECTION "::" KEY "-". The search goes on after each value put in, so
// a "::" inside a value is never taken for another placeholder; a "::"
// without a "-" before or after it ends the pass.
CMyStr CSqlCgi::ConfigPlaceholders(const CMyStr& text) {
    CMyStr result = text;
    for (int colons = result.Find("::"); colons >= 0;) {
        int open = LastDashBefore(result, colons);
        int close = result.Find('-', colons + 2);
        if (open < 0 || close < 0) break;
        CMyStr section = Slice(result, open + 1, colons);
        CMyStr key = Slice(result, colons + 2, close);
        CMyStr token = Slice(result, open, close + 1);
        CMyStr value = ConfigValue(section, key);
        if (value.IsEmpty()) value = token.StrTran("::", ".");
        if (m_logLevel > 2) LogFormat("Replacing '%s' by '%s'", token.c_str(), value.c_str());
        result = Slice(result, 0, open) + value + Tail(result, close + 1);
        colons = result.Find("::", open + value.GetLength());
    }
    return result;
}

// The configuration value; for section ENVIRONMENT the process environment
// answers missing keys, escaped because the client sets some of it.
CMyStr CSqlCgi::ConfigValue(const CMyStr& section, const CMyStr& key) const {
    CMyStr value = m_config.ReadValue(key, section);
    if (value.IsEmpty() && StrCompareI(section, "ENVIRONMENT") == 0)
        value = VisitorLiteral(GetEnv(key));
    return value;
}

CMyStr CSqlCgi::Conditionals(const CMyStr& text) {
    PropertyValues();
    CMyStr result = ConditionalBlocks(text);
    result = PropertyLists(result);
    return DateTimePlaceholders(result);
}

CMyStr CSqlCgi::DateTimePlaceholders(const CMyStr& text) const {
    CMyStr result = text;
    if (result.Find("-DATE-") >= 0) result = result.StrTran("-DATE-", CMyTime::DateOfNow());
    if (result.Find("-TIME-") >= 0) result = result.StrTran("-TIME-", CMyTime::TimeOfNow());
    return result.StrTran("-RECORDMAX-", Int64ToText(m_recordLimit));
}

// ---- hooks of the later constructs ----

CMyStr CSqlCgi::ProfilePlaceholders(const CMyStr& text) {
    if (m_profile == nullptr) return text;
    CMyStr result = text;
    m_profile->ExpandPlaceholders(result);
    return result;
}

// ---- shop statements ----

CMyStr CSqlCgi::FormatStatement(int index, std::initializer_list<CStatementArg> args) {
    return OwnStatement(CStatements::Get(index), args);
}

bool CSqlCgi::ExecuteStatement(int index, std::initializer_list<CStatementArg> args) {
    return ExecuteOwn(CStatements::Get(index), args);
}

CMyStr CSqlCgi::StatementValue(int index, std::initializer_list<CStatementArg> args) {
    return OwnValue(CStatements::Get(index), args);
}

CMyStr CSqlCgi::OwnStatement(const char* format, std::initializer_list<CStatementArg> args) {
    const CMyStr sql = CStatements::FormatText(format, args, SqlEscaper());
    if (sql.IsEmpty()) LogFormat("Statement refused: an argument cannot stand there: %s", format);
    return sql;
}

bool CSqlCgi::ExecuteOwn(const char* format, std::initializer_list<CStatementArg> args) {
    const CMyStr sql = OwnStatement(format, args);
    return !sql.IsEmpty() && m_db.Execute(sql);
}

CMyStr CSqlCgi::OwnValue(const char* format, std::initializer_list<CStatementArg> args) {
    const CMyStr sql = OwnStatement(format, args);
    return sql.IsEmpty() ? sql : m_db.QueryValue(sql);
}

std::vector<CMyStr> CSqlCgi::OwnRow(const char* format, std::initializer_list<CStatementArg> args) {
    const CMyStr sql = OwnStatement(format, args);
    return sql.IsEmpty() ? std::vector<CMyStr>() : m_db.QueryRow(sql);
}

// ---- table provisioning ----

// An IMPORT entry names the operator's own script; without one, an engine
// table is created from the engine's schema, any other table from its dBASE
// file.
bool CSqlCgi::ProvisionTable(const char* table) {
    if (m_db.TableExists(table)) return Provisioned(table);
    LogFormat("Creating table '%s'", table);
    if (!m_config.ReadValue(table, "IMPORT").IsEmpty()) {
        if (ImportSqlFile(table)) return Provisioned(table);
    } else {
        LogFormat("No IMPORT entry for table '%s'", table);
        const CMyStr create = CEngineTables::CreateStatement(table, UserTable());
        if (!create.IsEmpty()) return CreateEngineTable(table, create) && Provisioned(table);
    }
    return ConvertDbaseFile(m_config.ReadValue("DBFPATH", "IMPORT") + "/" + table + ".dbf",
                            table) &&
           Provisioned(table);
}

bool CSqlCgi::ProvisionEngineTable(const char* table, const char* create) {
    if (!m_config.ReadValue(table, "IMPORT").IsEmpty()) return ProvisionTable(table);
    return (m_db.TableExists(table) || CreateEngineTable(table, create)) && Provisioned(table);
}

bool CSqlCgi::CreateEngineTable(const char* table, const CMyStr& create) {
    if (!m_db.Execute(create)) {
        LogFormat("Error creating table '%s' from the engine's schema: %s", table, m_db.GetError());
        return false;
    }
    LogFormat("Table '%s' created from the engine's schema", table);
    return true;
}

// The check asks the server's catalogue, so it is made once per table and
// process (a serving process asks once, not on every request), and kept out
// of the statement log, which shows what the request asked for.
bool CSqlCgi::Provisioned(const char* table) {
    static std::set<std::string> checked;
    const std::string key = (m_db.GetDatabase() + "." + CMyStr(table).MakeLower()).c_str();
    if (!checked.insert(key).second) return true;
    const int logging = m_db.SetSqlLogging(0);
    const bool replicable = m_db.IsReplicable(table);
    m_db.SetSqlLogging(logging);
    if (!replicable)
        LogFormat(
            "Warning: table '%s' is not InnoDB with a primary key; a database cluster "
            "cannot replicate it safely",
            table);
    return true;
}

// Runs the script named by IMPORT for the table; false when there is none or
// it fails.
bool CSqlCgi::ImportSqlFile(const char* table) {
    const CMyStr path = m_config.ReadValue(table, "IMPORT");
    if (!FileExists(path)) {
        LogFormat("File '%s' missing!", path.c_str());
        return false;
    }
    CMyStr script;
    script.LoadFile(path, false);
    return m_db.ExecuteScript(script, false);
}
