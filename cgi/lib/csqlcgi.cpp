#include "csqlcgi.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "general.h"

namespace {

const char kStartList[] = "<!---startlist--->";
const char kEndList[] = "<!---endlist--->";
const char kStartStep[] = "<!---startstep--->";
const char kEndStep[] = "<!---endstep--->";
const char kStartPageList[] = "<!---start_pagelist--->";
const char kEndPageList[] = "<!---end_pagelist--->";
const char kLoopTag[] = "<!---loop=";
const char kTagEnd[] = "--->";

constexpr int Length(const char* text) {
    return static_cast<int>(std::char_traits<char>::length(text));
}

// The text between two 0-based positions.
CMyStr Slice(const CMyStr& text, int from, int to) {
    return CMyStr(text.c_str() + from, std::max(0, to - from));
}

// The text from a 0-based position to the end.
CMyStr Tail(const CMyStr& text, int from) { return Slice(text, from, text.GetLength()); }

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

// A statement that already has a WHERE takes the condition after AND.
void AppendCondition(CMyStr& sql, const CMyStr& condition) {
    if (!condition.IsEmpty()) sql += (sql.AtI("WHERE") > 0 ? " AND " : " WHERE ") + condition;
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

CSqlCgi::~CSqlCgi() = default;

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
    // A kept connection is used again; the engine's own connects anew.
    const bool connected =
        m_ownDb != nullptr
            ? m_db.Connect(host, database, user, password, port, socket, flags, timeout)
            : m_db.KeepOrConnect(host, database, user, password, port, socket, flags, timeout);
    if (connected) return true;
    m_errorMessage.Format("%d - %s", static_cast<int>(m_db.GetErrno()),
                          VisitorLiteral(m_db.GetError()).c_str());
    LogFormat("Error to connect to '%s': %s", database.c_str(), m_errorMessage.c_str());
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
    m_table->SetValueFilter(VisitorFilter(name));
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

bool CSqlCgi::IsVisitorTable(const char* table) const {
    const CMyStr users = m_config.ReadValue("USERTABLE", "SECURITY", "user");
    for (const char* name : {users.c_str(), "address", "basket", "tracking"}) {
        if (StrCompareI(table, name) == 0) return true;
    }
    return false;
}

CSqlTab::ValueFilter CSqlCgi::VisitorFilter(const char* table) const {
    if (!IsVisitorTable(table)) return {};
    return [this](const CMyStr& value) { return VisitorLiteral(value); };
}

bool CSqlCgi::IsPrivateTable(const char* table) const {
    if (IsVisitorTable(table)) return true;
    const CMyStr connection = m_config.ReadValue("datasource", "DIRECTORIES", "MYSQL");
    const CMyStr names[] = {m_config.ReadValue("configtable", connection),
                            m_config.ReadValue("TABLE", "QSEARCH", "qsearch"),
                            m_config.ReadValue("trashtable", "QSEARCH", "trash"),
                            "trash",
                            "counter",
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
    for (int from = 0; from <= listed.GetLength();) {
        int comma = listed.Find(',', from);
        if (comma < 0) comma = listed.GetLength();
        CMyStr name = Slice(listed, from, comma);
        if (StrCompareI(name.AllTrim(), table) == 0) return true;
        from = comma + 1;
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
    AppendCondition(sql, JoinCondition(ScopeConditions(raw), raw ? SearchCondition(table) : ""));
    sql += ClauseOf("group", "-GROUP-", " GROUP BY ", "GROUP", raw);
    sql += ClauseOf("order", "-ORDER-", " ORDER BY ", "ORDER", raw);
    return FillStatement(sql, false);
}

// The configured SELECT of the table, or all of it once it is provisioned;
// empty for a name that cannot be a table.
CMyStr CSqlCgi::BaseSelect(const char* table) {
    CMyStr sql = m_config.ReadValue(table, "SELECT");
    if (!sql.IsEmpty()) {
        ProvisionStatementTables(sql);
        return sql;
    }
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
    const char* refusal = !raw                                  ? "the table is private"
                          : value.GetLength() > kMaxRawLength   ? "too long"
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
    CMyStr pattern = "'%" + m_db.Escape(search, search.GetLength()) + "%'";
    CMyStr chain;
    for (unsigned i = 0; i < mysql_num_fields(result.get()); ++i) {
        if (i > 0) chain += " OR ";
        chain += CMyStr(mysql_fetch_field_direct(result.get(), i)->name) + " LIKE " + pattern;
    }
    return chain.IsEmpty() ? chain : "(" + chain + ")";
}

// The GROUP BY or ORDER BY clause of a request value: a configured name, or a
// plain list of columns; anything else is dropped.
CMyStr CSqlCgi::ClauseOf(const char* name, const char* placeholder, const char* keyword,
                         const char* section, bool raw) const {
    CMyStr value = GetValue(name);
    if (value.IsEmpty() || StrCompareI(value, placeholder) == 0) return CMyStr();
    CMyStr configured = m_config.ReadValue(value, section);
    if (!configured.IsEmpty()) return keyword + configured;
    if (raw && CSqlGuard::IsColumnList(value)) return keyword + value;
    LogFormat("%s '%s' refused: not a list of columns", name, value.c_str());
    return CMyStr();
}

// One pass over the statement: a placeholder takes the request value (POST,
// GET, script-specific), else the profile's, else, with withRecord, the
// current record's column, encoded for SQL at its place.
CMyStr CSqlCgi::FillStatement(const CMyStr& sql, bool withRecord) {
    auto lookup = [&](const CMyStr& name, CMyStr& value) {
        if (CMyStr(name).MakeUpper() != name) return false;
        for (const CArray* store : {&m_postValues, &m_getValues, &m_scriptValues}) {
            const int index = store->FindName(name);
            if (index == 0) continue;
            value = store->GetText(index);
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

void CSqlCgi::Redirect(const char* name) {
    m_responseName = name;
    if (m_responseName.IsEmpty()) return;
    CMyStr script = m_config.ReadValue(name, "SCRIPTS");
    AddHeaderLine(script.IsEmpty() ? CMyStr() : "Location: -SCRIPT_NAME-?" + script);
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

CMyStr CSqlCgi::ReplacePageValues(const CMyStr& text) const {
    return ReplaceValues(text, {&m_postValues, &m_getValues, &m_scriptValues});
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

// ---- the table list pass ----

CMyStr CSqlCgi::TableListPass(const CMyStr& text) {
    LogTrace(" ... Preparing Table list");
    CMyStr result = PageListPass(text);
    if (IsTableOpen() && result.Find(kStartList) >= 0) {
        if (!ExpandListBlock(result)) return result;
    } else {
        result = StepExpansion(result, 0);
    }
    result = ReplacePageValues(result);
    result = ExpressionBlocks(result);
    result = Conditionals(result);
    LogLine(" ... Table list created");
    return result;
}

// Replaces the first list block by one row per record of the page and fills
// the rest of the text from the record the table stood on. False, with the
// text unchanged, when the block has no end tag.
bool CSqlCgi::ExpandListBlock(CMyStr& text) {
    const uint64_t position = m_table->GetRecordNumber();
    CTotalList totals = CollectTotals(text);
    const int start = text.Find(kStartList);
    const int end = text.Find(kEndList, start + Length(kStartList));
    if (end < 0) {
        LogLine("<!---endlist---> missing");
        return false;
    }
    CMyStr block = ListExpansion(Slice(text, start + Length(kStartList), end), totals);
    m_table->GoTo(position);
    CMyStr before = ReplaceTotals(Slice(text, 0, start), totals);
    CMyStr after = ReplaceTotals(Tail(text, end + Length(kEndList)), totals);
    text = StepExpansion(before + block + after, 0);
    return true;
}

CMyStr CSqlCgi::ListExpansion(const CMyStr& block, CTotalList& totals) {
    CMyStr result;
    const int steps = block.Occurs(kStartStep);
    const int perRow = steps == 0 ? 1 : steps;
    if (!IsTableOpen()) return result;
    for (int64_t remaining = m_recordLimit; !m_table->IsEof();) {
        result += StepExpansion(block, steps);
        AddToTotals(totals);
        remaining -= perRow;
        if (remaining < 1) break;
        AdvanceCursor();
    }
    return result;
}

CMyStr CSqlCgi::StepExpansion(const CMyStr& text, int steps) {
    if (!IsTableOpen() || m_table->IsEof() || steps == 0) return RecordExpansion(text);
    CMyStr result = text;
    bool ended = false;
    for (int n = 1, p = result.Find(kStartStep); p >= 0; ++n) {
        const int end = result.Find(kEndStep, p + Length(kStartStep));
        if (end < 0) break;
        CMyStr step =
            ended ? CMyStr() : RecordExpansion(Slice(result, p + Length(kStartStep), end));
        result = Slice(result, 0, p) + step + Tail(result, end + Length(kEndStep));
        if (n >= steps) break;
        AdvanceCursor();
        ended = ended || m_table->IsEof();
        p = result.Find(kStartStep, p + step.GetLength());
    }
    return result;
}

CMyStr CSqlCgi::RecordExpansion(const CMyStr& text) {
    CMyStr result = text;
    if (!m_table->IsEof() && m_table->GetFieldCount() > 0) {
        CSqlTab::TaxRate rate;
        if (m_prices) rate = [this](const char* column) { return TaxValue(column); };
        result = m_table->ReplaceMarkers(RecordBlockValues(result), m_prices != 0, rate);
        if (m_table->FindField("PRICE_RECM") > 0 && m_table->FindField("PRICE") == 0) {
            PriceCurrentRecord(1);
        }
    }
    return ReplacePageValues(Conditionals(result));
}

// ---- page lists ----

CMyStr CSqlCgi::PageListPass(const CMyStr& text) {
    LogTrace(" ... Preparing Page List");
    LogFormat("MAXLOOP : %d", m_recordLimit);
    SetValue("RECORDMAX", m_recordLimit);
    uint64_t count = 0;
    if (IsTableOpen()) {
        LogLine(" ...... Calculating Order Key count");
        count = m_table->GetRecordCount();
        LogFormat("RECCOUNT: %d", static_cast<int>(count));
        SetValue("RECCOUNT", static_cast<int>(count));
    }
    CMyStr result = text;
    const int start = result.Find(kStartPageList);
    if (start >= 0) {
        const int end = result.Find(kEndPageList, start + Length(kStartPageList));
        if (end < 0) {
            LogLine("<!---end_pagelist---> missing");
            return result;
        }
        LogLine(" ...... Replicating Page List");
        CMyStr block = Slice(result, start + Length(kStartPageList), end);
        result = Slice(result, 0, start) + PageReplication(block) +
                 Tail(result, end + Length(kEndPageList));
    }
    int page = 0;
    int maxPage = 0;
    if (IsTableOpen()) {
        const uint64_t position = m_table->GetRecordNumber();
        LogFormat(" ...... Position: %d", static_cast<int>(position));
        // Counted from the page's first record, so that with one record per
        // page record n is page n.
        page = m_recordLimit > 0 && position > 0
                   ? static_cast<int>((position - 1) / m_recordLimit + 1)
                   : 1;
        maxPage = PageCount(count);
        LogFormat("MAXPAGE : %d", maxPage);
        LogFormat("PAGE    : %d", page);
    }
    SetPageValues(page, maxPage);
    result = ReplaceValue(ReplaceValue(result, "MAXPAGE", maxPage), "PAGE", page);
    LogLine(" ... Page list created");
    return result;
}

int CSqlCgi::PageCount(uint64_t records) const {
    if (m_recordLimit <= 0) return 0;
    return static_cast<int>((records + m_recordLimit - 1) / m_recordLimit);
}

void CSqlCgi::SetPageValues(int page, int maxPage) {
    SetValue("MAXPAGE", maxPage);
    SetValue("PAGE", page);
}

CMyStr CSqlCgi::PageReplication(const CMyStr& block) {
    const CMyStr copy = RemoveLoopTag(block);
    CMyStr result;
    uint64_t count = 0;
    if (IsTableOpen()) {
        count = m_table->GetRecordCount();
        const int pages = PageCount(count);
        SetValue("MAXPAGE", pages);
        for (int64_t i = 1; i <= pages; ++i) {
            result += copy.StrTran("-RECNO-", Int64ToText((i - 1) * m_recordLimit + 1))
                          .StrTran("-PAGE-", Int64ToText(i));
        }
    }
    if (GetValueInt("RECCOUNT") == 0) {
        LogFormat("... Setting RecCount to %d", static_cast<int>(count));
        SetValue("RECCOUNT", static_cast<int>(count));
    }
    return result;
}

int CSqlCgi::LoopValue(const CMyStr& text) {
    const int start = text.Find(kLoopTag);
    if (start < 0) return 0;
    const int end = text.Find(kTagEnd, start + Length(kLoopTag));
    if (end < 0) return 0;
    const int value = Slice(text, start + Length(kLoopTag), end).ToInt();
    return value < 0 ? kUnlimitedLoop : value;
}

CMyStr CSqlCgi::RemoveLoopTag(const CMyStr& text) {
    const int start = text.Find(kLoopTag);
    if (start < 0) return text;
    const int end = text.Find(kTagEnd, start + Length(kLoopTag));
    if (end < 0) return text;
    return text.StrTran(Slice(text, start, end + Length(kTagEnd)), "");
}

CMyStr CSqlCgi::PageMove(int direction) {
    CMyStr text = ResponseOrError();
    if (IsTableOpen()) MoveByPages(direction);
    return Expand(text);
}

// Moves from the page of the request value PAGE by one page; a move past the
// last page stays on the last page, one before the first on the first.
void CSqlCgi::MoveByPages(int direction) {
    const int64_t size = m_table->GetPageSize();
    const int64_t page = std::max(1, GetValueInt("PAGE"));
    const int64_t first = (page - 1) * size + 1;
    const int64_t count = static_cast<int64_t>(m_table->GetRecordCount());
    const int64_t step = direction * size;
    if (step > 0) {
        const int64_t last = count > 0 ? (count - 1) / size * size + 1 : 1;
        m_table->GoTo(first + step > count ? last : first + step);
    } else {
        m_table->GoTo(first + step > 0 ? first + step : 1);
    }
}

// ---- conditionals, includes, database blocks, property lists, totals,
// expressions, counters ----

namespace {

const char kIfTag[] = "<!---if(";
const char kElseTag[] = "<!---else(";
const char kEndIfTag[] = "<!---endif(";
const char kExpressionTag[] = "<!---(";
const char kBlockEnd[] = ")--->";
const char kPropertyListTag[] = "<!---startlist(";
const char kPropertyListEnd[] = "<!---endlist(";
const char kIncludeTag[] = "<!---INCLUDE-";
const char kDatabaseTag[] = "<!---DATABASE-";
const char kTotalTag[] = "-TOTAL(";
const char kTotalEnd[] = ")-";
// A sealed placeholder is the name between these two bytes, which page text
// does not hold: no replacement of "-NAME-" tokens finds it.
const char kSealOpen = '\x02';
const char kSealClose = '\x03';

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

// The length of a placeholder name ("-" name "-") at position 0-based p of
// text, 0 when none starts there.
int PlaceholderNameLength(const CMyStr& text, int p) {
    if (text[p] != '-' || p + 1 >= text.GetLength() || !IsNameStart(text[p + 1])) return 0;
    int n = 1;
    while (p + 1 + n < text.GetLength() && IsNameChar(text[p + 1 + n])) ++n;
    return p + 1 + n < text.GetLength() && text[p + 1 + n] == '-' ? n : 0;
}

CMyStr SealPlaceholders(const CMyStr& text) {
    CMyStr result;
    int from = 0;
    for (int p = text.Find('-'); p >= 0; p = text.Find('-', from)) {
        const int n = PlaceholderNameLength(text, p);
        if (n == 0) {
            result += Slice(text, from, p + 1);
            from = p + 1;
            continue;
        }
        result += Slice(text, from, p) + kSealOpen + Slice(text, p + 1, p + 1 + n) + kSealClose;
        from = p + n + 2;
    }
    return result + Tail(text, from);
}

// Values never carry the seal bytes, so they cannot pose as placeholders.
CMyStr WithoutSeals(const CMyStr& value) {
    return value.StrTran(CMyStr(kSealOpen), "").StrTran(CMyStr(kSealClose), "");
}

// The tag at 0-based position p that opens SQL of the page's own mark-up,
// empty when none does.
const char* SqlTagAt(const CMyStr& text, int p) {
    for (const char* tag : {kIfTag, kElseTag, kEndIfTag, kExpressionTag}) {
        if (std::strncmp(text.c_str() + p, tag, Length(tag)) == 0) return tag;
    }
    return "";
}

// The truth of a found value: "" and "0" are false, and "NULL" in any case.
int Truth(const CMyStr& value) {
    if (value.IsEmpty()) return 0;
    if (value.GetLength() == 1) return value != "0";
    return StrCompareI(value, "NULL") != 0;
}

// An expression value goes into the page as text: it never opens mark-up.
CMyStr InertValue(const CMyStr& value) { return WithoutSeals(value).StrTran("<!---", "&lt;!---"); }

}  // namespace

CMyStr CSqlCgi::SealBlockValues(const CMyStr& text) {
    CMyStr result;
    int from = 0;
    for (int p = text.Find("<!---"); p >= 0; p = text.Find("<!---", from)) {
        const int open = p + Length(SqlTagAt(text, p));
        const int close = open > p ? text.Find(kBlockEnd, open) : -1;
        if (close < 0) {
            result += Slice(text, from, p + 1);
            from = p + 1;
            continue;
        }
        result += Slice(text, from, open) + SealPlaceholders(Slice(text, open, close));
        from = close;
    }
    return result + Tail(text, from);
}

CMyStr CSqlCgi::UnsealBlockValues(const CMyStr& text) {
    CMyStr result = text;
    return result.ReplaceChar(kSealOpen, '-').ReplaceChar(kSealClose, '-');
}

CMyStr CSqlCgi::RecordBlockValues(const CMyStr& text) {
    CMyStr result = text;
    for (int p = result.Find(kExpressionTag); p >= 0; p = result.Find(kExpressionTag, p + 1)) {
        const int open = p + Length(kExpressionTag);
        const int close = result.Find(kBlockEnd, open);
        if (close < 0) break;
        result = Slice(result, 0, open) + FillSealed(Slice(result, open, close), Fill::kColumns) +
                 Tail(result, close);
    }
    return result;
}

CMyStr CSqlCgi::FillSealed(const CMyStr& text, Fill fill) {
    CMyStr result;
    int from = 0;
    int scanned = 0;
    char quote = 0;
    for (int open = text.Find(kSealOpen); open >= 0; open = text.Find(kSealOpen, from)) {
        const int close = text.Find(kSealClose, open + 1);
        if (close < 0) break;
        const CMyStr name = Slice(text, open + 1, close);
        quote = CSqlGuard::QuoteAfter(text, scanned, open, quote);
        result += Slice(text, from, open) + FilledValue(name, quote, fill);
        from = close + 1;
    }
    return result + Tail(text, from);
}

CMyStr CSqlCgi::FilledValue(const CMyStr& name, char quote, Fill fill) {
    CMyStr value;
    if (fill == Fill::kColumns) {
        if (!IsTableOpen() || m_table->FindField(name) == 0)
            return CMyStr(kSealOpen) + name + kSealClose;
        m_table->GetString(name, value);
        return EncodeForMarkup(value, quote);
    }
    const Source source = Lookup(name, value);
    if (fill == Fill::kCondition) {
        if (source == Source::kNone) return name;
        return value.IsEmpty() ? CMyStr("0") : EncodeForMarkup(value, quote);
    }
    if (source == Source::kNone) return "-" + name + "-";
    if (fill == Fill::kPlain) return WithoutSeals(value);
    // A visitor's value can reach the page through the expression's result,
    // so it goes in HTML-escaped, as it would into page text.
    const bool visitors = source == Source::kRequest || source == Source::kProfile;
    return EncodeForMarkup(visitors ? value.HtmlEscape() : value, quote);
}

// Inside quotes escaped, with "<" and ">" kept from forming mark-up; outside
// quotes a plain number as it is, anything else as a quoted string, which
// compares like the text it is (a hexadecimal literal would count as the
// number of its bytes).
CMyStr CSqlCgi::EncodeForMarkup(const CMyStr& value, char quote) const {
    const CSqlGuard::Escaper escape = SqlEscaper();
    const CMyStr text = WithoutSeals(value);
    if (quote != 0 || CSqlGuard::IsDecimalNumber(text)) {
        return CSqlGuard::Encode(text, quote, CSqlGuard::Place::kMarkup, escape);
    }
    return "'" + CSqlGuard::Encode(text, '\'', CSqlGuard::Place::kMarkup, escape) + "'";
}

// The first column of the first row of the expression run as a SELECT;
// empty without a connection or when MySQL rejects it (logged there).
CMyStr CSqlCgi::SqlValue(const CMyStr& expression) {
    if (!m_db.IsConnected() || expression.IsEmpty()) return CMyStr();
    if (StrCompareI(expression, "SELECT", true) == 0) {
        return m_db.QueryValue("SELECT" + Tail(expression, Length("SELECT")));
    }
    return m_db.QueryValue("SELECT " + expression);
}

bool CSqlCgi::ProfileValue(const char* name, CMyStr& value) {
    return m_profile != nullptr && m_profile->GetVariable(name, value);
}

bool CSqlCgi::Eval(const char* name, CMyStr& value) { return Lookup(name, value) != Source::kNone; }

CSqlCgi::Source CSqlCgi::Lookup(const char* name, CMyStr& value) {
    if (name == nullptr || *name == '\0') return Source::kNone;
    LogFormat("Eval('%s')", name);
    if (IsTableOpen() && m_table->FindField(name) > 0) {
        value.Empty();
        m_table->GetString(name, value);
        return Source::kRecord;
    }
    for (const CArray* store : {&m_getValues, &m_postValues, &m_scriptValues, &m_cookieValues}) {
        const int index = store->FindName(name);
        if (index == 0) continue;
        value = store->GetText(index);
        return store == &m_scriptValues ? Source::kScript : Source::kRequest;
    }
    return ProfileValue(name, value) ? Source::kProfile : Source::kNone;
}

int CSqlCgi::FeatureValue(const char* condition) {
    CMyStr text = condition;
    if (StrCompareI(text, "sqlversion") == 0 || StrCompareI(text, "T") == 0) return 1;
    if (StrCompareI(text, "F") == 0) return 0;
    if (text.GetLength() > 2) text = FillSealed(SealPlaceholders(text), Fill::kCondition);
    CMyStr value;
    if (Eval(text, value)) return Truth(value);
    return SqlValue(text).ToInt();
}

// Blocks are taken from the first "<!---if(" on; the text before it holds
// no more of them, so each search starts there.
CMyStr CSqlCgi::ConditionalBlocks(const CMyStr& text) {
    CMyStr result = text;
    for (int p = result.Find(kIfTag); p >= 0; p = result.Find(kIfTag, p)) {
        if (!ChooseBranch(result, p)) break;
    }
    return result;
}

// Replaces the conditional block at 0-based start by its body or its else
// part; false, with the text unchanged, when the block is not complete.
bool CSqlCgi::ChooseBranch(CMyStr& text, int start) {
    const int open = start + Length(kIfTag);
    const int close = text.Find(kBlockEnd, open);
    if (close < 0) {
        LogLine(" ) missing in  <!---if(...)---> construct ");
        return false;
    }
    const CMyStr condition = Slice(text, open, close);
    const CMyStr endTag = kEndIfTag + condition + kBlockEnd;
    const int end = text.Find(endTag, close + Length(kBlockEnd));
    if (end < 0) {
        LogFormat("<!---endif(%s)---> missing", UnsealBlockValues(condition).c_str());
        return false;
    }
    CMyStr body = Slice(text, close + Length(kBlockEnd), end);
    const CMyStr elseTag = kElseTag + condition + kBlockEnd;
    CMyStr otherwise;
    const int split = body.Find(elseTag);
    if (split >= 0) {
        otherwise = Tail(body, split + elseTag.GetLength());
        body = Slice(body, 0, split);
    }
    const CMyStr& chosen = FeatureValue(condition) != 0 ? body : otherwise;
    text = Slice(text, 0, start) + chosen + Tail(text, end + endTag.GetLength());
    return true;
}

// Each block's value goes into the page as text, so the search goes on
// after it and a value never forms another block.
CMyStr CSqlCgi::ExpressionBlocks(const CMyStr& text) {
    CMyStr result = text;
    for (int p = result.Find(kExpressionTag); p >= 0;) {
        const int open = p + Length(kExpressionTag);
        const int close = result.Find(kBlockEnd, open);
        if (close < 0) {
            LogLine(")---> missing");
            break;
        }
        const CMyStr value = Literal(InertValue(ExpressionValue(Slice(result, open, close))));
        result = Slice(result, 0, p) + value + Tail(result, close + Length(kBlockEnd));
        p = result.Find(kExpressionTag, p + value.GetLength());
    }
    return result;
}

CMyStr CSqlCgi::ExpressionValue(const CMyStr& expression) {
    if (expression.AtI("HITCOUNTER") > 0) return HitCounter(expression);
    const int crypt = expression.AtI("XCRYPT");
    if (crypt > 0) return ScrambleArgument(expression, crypt, Length("XCRYPT(")).XCrypt();
    const int decrypt = expression.AtI("XDECRYPT");
    // The plain text of a scrambled value may be anything a visitor stored.
    if (decrypt > 0) {
        return ScrambleArgument(expression, decrypt, Length("XDECRYPT(")).XDecrypt().HtmlEscape();
    }
    return SqlValue(FillSealed(SealPlaceholders(expression), Fill::kSql));
}

// The argument of XCRYPT(...) or XDECRYPT(...) at 1-based position: the text
// from skip characters after it without its last character.
CMyStr CSqlCgi::ScrambleArgument(const CMyStr& expression, int position, int skip) {
    const int from = position - 1 + skip;
    const CMyStr argument =
        Slice(expression, std::min(from, expression.GetLength()), expression.GetLength() - 1);
    return FillSealed(SealPlaceholders(argument), Fill::kPlain);
}

// ---- property values and lists ----

void CSqlCgi::PropertyValues() {
    for (int i = 1; i <= m_properties.GetCount(); ++i) {
        const CMyStr property = m_properties.GetName(i);
        const CMyStr column = m_config.ReadValue("name", property);
        if (property.IsEmpty() || column.IsEmpty()) continue;
        const CMyStr value = PropertyColumnValue(column);
        // The column may be a request value's name, so the path counts as a
        // visitor's.
        SetScriptValue(property, value.IsEmpty() ? value : FileLookup(value, property, true),
                       kVisitor);
    }
}

// The current record's column, or the request value when the table has no
// such column.
CMyStr CSqlCgi::PropertyColumnValue(const CMyStr& column) const {
    CMyStr value;
    if (IsTableOpen() && m_table->FindField(column) > 0) {
        m_table->GetString(column, value);
        return value;
    }
    return GetValue(column);
}

CMyStr CSqlCgi::FileLookup(const CMyStr& value, const char* property, bool useDefault) {
    const CMyStr path = m_config.ReadValue("path", property);
    const CMyStr extensions = m_config.ReadValue("extension", property);
    const CMyStr relative = path + "/" + value;
    const CMyStr base = m_documentPath + relative;
    const bool several = extensions.Find(',') >= 0;
    for (int from = 0;;) {
        const int comma = extensions.Find(',', from);
        const CMyStr extension =
            comma < 0 ? Tail(extensions, from) : Slice(extensions, from, comma);
        const CMyStr candidate = base + extension;
        const bool exists = PropertyFileExists(candidate);
        if (several && comma >= 0) {
            LogFormat(exists ? "File '%s' for property '%s' found"
                             : "File '%s' for property '%s' missing",
                      candidate.c_str(), property);
        }
        if (exists) return relative + extension;
        if (comma < 0) break;
        from = comma + 1;
    }
    return useDefault ? DefaultPropertyFile(property, path) : CMyStr();
}

// A property file is a regular file inside the document root: record and
// request values name it, and they must not reach outside.
bool CSqlCgi::PropertyFileExists(const CMyStr& path) const {
    struct stat status;
    return IsInside(m_documentPath, path) && stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

CMyStr CSqlCgi::DefaultPropertyFile(const char* property, const CMyStr& path) {
    const CMyStr name = m_config.ReadValue("default", property);
    if (name.IsEmpty()) return name;
    const CMyStr file = name.Find('/') >= 0 ? name : path + "/" + name;
    if (PropertyFileExists(m_documentPath + file)) return file;
    LogFormat("Default file '%s' for property '%s' missing", (m_documentPath + file).c_str(),
              property);
    return CMyStr();
}

CMyStr CSqlCgi::PropertyLists(const CMyStr& text) {
    CMyStr result = text;
    for (int p = result.Find(kPropertyListTag); p >= 0; p = result.Find(kPropertyListTag, p)) {
        if (!ReplicateFirstList(result, p)) break;
    }
    return result;
}

// Replaces the property list at 0-based start by its copies; false, with the
// text unchanged, when its tags are not complete.
bool CSqlCgi::ReplicateFirstList(CMyStr& text, int start) {
    const int open = start + Length(kPropertyListTag);
    const int close = text.Find(')', open);
    if (close < 0) {
        LogLine(" ) missing in  <!---startlist(...)---> construct ");
        return false;
    }
    const CMyStr property = Slice(text, open, close);
    LogFormat("!!!Property to replicate: %s", property.c_str());
    int body = close + 1;
    if (std::strncmp(text.c_str() + body, kTagEnd, Length(kTagEnd)) == 0) body += Length(kTagEnd);
    const CMyStr endTag = kPropertyListEnd + property + kBlockEnd;
    const int end = text.Find(endTag, body);
    if (end < 0) {
        LogLine("<!---endlist---> missing");
        return false;
    }
    const CMyStr copies = PropertyListReplication(property, Slice(text, body, end));
    text = Slice(text, 0, start) + copies + Tail(text, end + endTag.GetLength());
    return true;
}

// One copy of the block per numbered file of the record ("4711_1.jpg",
// "4711_2.jpg", ...) up to the first missing number; the property's default
// file never counts as found here, so the list always ends.
CMyStr CSqlCgi::PropertyListReplication(const CMyStr& property, const CMyStr& block) {
    const CMyStr column = m_config.ReadValue("name", property);
    if (column.IsEmpty() || !IsTableOpen() || m_table->FindField(column) == 0) return CMyStr();
    CMyStr prefix;
    m_table->GetString(column, prefix);
    prefix += "_";
    const CMyStr token = "-" + property + "-";
    CMyStr result;
    for (int i = 1;; ++i) {
        const CMyStr file = FileLookup(prefix + Int64ToText(i), property, false);
        if (file.IsEmpty()) break;
        result += block.StrTran(token, file);
    }
    return result;
}

// ---- includes and database blocks ----

CMyStr CSqlCgi::IncludeTags(const CMyStr& text) {
    m_includeCount = 0;
    return ExpandIncludes(text, 0);
}

// Each included text has its own includes expanded before the search goes
// on after it, which bounds the nesting of a file that includes itself.
CMyStr CSqlCgi::ExpandIncludes(const CMyStr& text, int depth) {
    CMyStr result = text;
    for (int p = result.Find(kIncludeTag); p >= 0;) {
        const int open = p + Length(kIncludeTag);
        const int close = result.Find(kTagEnd, open);
        if (close < 0) {
            LogLine(" ---> missing in  <!---INCLUDE-...---> construct ");
            break;
        }
        const CMyStr content = NestedInclude(Slice(result, open, close), depth);
        result = Slice(result, 0, p) + content + Tail(result, close + Length(kTagEnd));
        p = result.Find(kIncludeTag, p + content.GetLength());
    }
    return result;
}

CMyStr CSqlCgi::NestedInclude(const CMyStr& name, int depth) {
    if (depth >= kMaxIncludeDepth || m_includeCount >= kMaxIncludes) {
        LogFormat("Include file %s not expanded: more than %d nested or %d included files",
                  name.c_str(), kMaxIncludeDepth, kMaxIncludes);
        return CMyStr();
    }
    ++m_includeCount;
    return ExpandIncludes(IncludeFile(name, ""), depth + 1);
}

CMyStr CSqlCgi::IncludeFile(const char* name, const char* scope) {
    const bool inTemplates = CMyStr(name).Find(".inc") >= 0;
    const CMyStr& root = inTemplates ? m_documentRoot : m_documentPath;
    const CMyStr path = inTemplates ? root + "/" + name : root + name;
    struct stat status;
    if (!IsInside(root, path)) {
        LogFormat("File '%s' refused: outside of '%s'", path.c_str(), root.c_str());
    } else if (stat(path, &status) == 0 && S_ISREG(status.st_mode)) {
        LogFormat(" ... Processing include file %s ...", name);
        CMyStr content;
        content.LoadFile(path, false);
        return DatabaseBlock(content, scope);
    }
    LogFormat("Missing include file %s !", path.c_str());
    return CMyStr();
}

CMyStr CSqlCgi::DatabaseBlock(const CMyStr& text, const char* scope) {
    if (text.IsEmpty()) return text;
    CMyStr result = SealBlockValues(text);
    if (!m_table->IsEof() && m_table->GetFieldCount() > 0) {
        CSqlTab::TaxRate rate;
        if (m_prices) rate = [this](const char* column) { return TaxValue(column); };
        result = m_table->ReplaceMarkers(RecordBlockValues(result), m_prices != 0, rate);
    }
    result = ProfilePlaceholders(result);
    const int tag = result.Find(kDatabaseTag);
    const int close = tag < 0 ? -1 : result.Find(kTagEnd, tag + Length(kDatabaseTag));
    if (close < 0) return UnsealBlockValues(result);
    const CMyStr table = Slice(result, tag + Length(kDatabaseTag), close);
    return UnsealBlockValues(RunDatabaseBlock(result, table, DatabaseStatement(table, scope)));
}

// The base SELECT of the table with the scope's condition; the request,
// profile and outer record values go in encoded for SQL. Empty for a name
// that cannot be a table.
CMyStr CSqlCgi::DatabaseStatement(const CMyStr& table, const char* scope) {
    CMyStr sql = BaseSelect(table);
    if (sql.IsEmpty()) return sql;
    AppendCondition(sql, ScopeCondition(scope, "SCOPE", false, true));
    return FillStatement(sql, true);
}

// The text runs through the main pass against the table of the block, which
// is the current table meanwhile; the outer table is current again after.
CMyStr CSqlCgi::RunDatabaseBlock(const CMyStr& text, const CMyStr& table, const CMyStr& sql) {
    std::unique_ptr<CSqlTab> outer = std::move(m_table);
    m_table = std::make_unique<CSqlTab>();
    CMyStr result(" ");
    if (!sql.IsEmpty() && m_table->Open(&m_db, table, sql, 0, 1) && m_table->GetRecordCount() > 0) {
        const int limit = m_recordLimit;
        m_recordLimit = static_cast<int>(m_table->GetRecordCount());
        result = MainPass(text);
        m_recordLimit = limit;
    }
    m_table = std::move(outer);
    return result;
}

// ---- totals ----

CTotalList CSqlCgi::CollectTotals(const CMyStr& text) {
    CTotalList totals;
    for (int p = text.Find(kTotalTag); p >= 0;) {
        const int close = text.Find(kTotalEnd, p + Length(kTotalTag));
        if (close < 0) break;
        CTotalItem item;
        item.token = Slice(text, p, close + Length(kTotalEnd));
        item.field = Slice(text, p + Length(kTotalTag), close);
        // The multiplier takes a price marker off the field, leaving the column.
        item.taxRate = TotalMultiplier(item.field);
        item.column = IsTableOpen() ? m_table->FindField(item.field) : 0;
        LogFormat("Total template: %s", item.token.c_str());
        LogFormat("Field:          %s", item.field.c_str());
        totals.push_back(item);
        p = text.Find(kTotalTag, close + Length(kTotalEnd));
    }
    return totals;
}

// With a tax rate each value's share is cut to cents before it is added.
void CSqlCgi::AddToTotals(CTotalList& totals) {
    for (CTotalItem& item : totals) {
        if (item.column == 0) continue;
        const CMyStr raw = m_table->GetValue(item.column);
        double number = raw.Find('.') >= 0 ? raw.ToDouble() : raw.ToInt();
        if (item.taxRate > 0) number = CMyStr().Format("%.2f", item.taxRate * number).ToDouble();
        item.sum += number;
    }
}

CMyStr CSqlCgi::ReplaceTotals(const CMyStr& text, const CTotalList& totals) {
    CMyStr result = text;
    for (const CTotalItem& item : totals) {
        const CMyStr sum = CMyStr().Format("%.2f", item.sum);
        result = result.StrTran(item.token, sum);
        if (StrCompareI(item.field, "BRUTTO") == 0) SetScriptValue("TOTAL_BRUTTO", sum);
    }
    return result;
}

// ---- hit counter ----

CMyStr CSqlCgi::HitCounter(const CMyStr& expression) {
    const CMyStr page = CounterKey();
    const int hits = !page.IsEmpty() && ProvisionTable("counter") ? CountHit(page) : 0;
    return expression.AtI("TEMP_HITCOUNTER_DISPLAY") > 0 ? Int64ToText(hits) : CMyStr();
}

// The response file's path below the template directory, with ".", ".." and
// links followed, in lower case: every spelling of one file counts on one
// row. Empty when the response is no file.
CMyStr CSqlCgi::CounterKey() const {
    const CMyStr root = CanonicalPath(m_documentRoot);
    const CMyStr path = CanonicalPath(
        m_documentRoot + (m_responseName.Left(1) == "/" ? "" : "/") + m_responseName);
    if (root.IsEmpty() || path.IsEmpty() || !FileExists(path)) return CMyStr();
    CMyStr key = path.Left(root.GetLength() + 1) == root + "/" ? Tail(path, root.GetLength() + 1)
                                                               : path;
    return key.MakeLower();
}

// The page's count after this hit. The first hit and every later one are
// the same single statement on the counter's key, so requests counting at
// the same time neither lose nor double a hit.
int CSqlCgi::CountHit(const CMyStr& page) {
    const CMyStr key = m_db.Escape(page, page.GetLength());
    CMyStr sql;
    sql.Format(
        "INSERT INTO counter SET hits = 1, html = '%s' ON DUPLICATE KEY UPDATE hits = hits + 1",
        key.c_str());
    if (!m_db.Execute(sql)) return 0;
    return m_db.QueryValue(CMyStr().Format("hits FROM counter WHERE html = '%s'", key.c_str()))
        .ToInt();
}

// ---- shop statements ----

CMyStr CSqlCgi::FormatStatement(int index, std::initializer_list<CStatementArg> args) {
    const CMyStr sql = CStatements::Format(index, args, SqlEscaper());
    if (sql.IsEmpty()) LogFormat("Statement %d refused: an argument cannot stand there", index);
    return sql;
}

bool CSqlCgi::ExecuteStatement(int index, std::initializer_list<CStatementArg> args) {
    const CMyStr sql = FormatStatement(index, args);
    return !sql.IsEmpty() && m_db.Execute(sql);
}

CMyStr CSqlCgi::StatementValue(int index, std::initializer_list<CStatementArg> args) {
    const CMyStr sql = FormatStatement(index, args);
    return sql.IsEmpty() ? sql : m_db.QueryValue(sql);
}

// ---- table provisioning ----

bool CSqlCgi::ProvisionTable(const char* table) {
    if (m_db.TableExists(table)) return true;
    LogFormat("Creating table '%s'", table);
    if (ImportSqlFile(table)) return true;
    return ConvertDbaseFile(m_config.ReadValue("DBFPATH", "IMPORT") + "/" + table + ".dbf", table);
}

// A configured statement is sent as written, so the tables it reads from
// are provisioned here: every table of section IMPORT that it names as a
// word (the key DBFPATH names the dBASE folder, not a table).
void CSqlCgi::ProvisionStatementTables(const CMyStr& sql) {
    const CArray imports = m_config.GetSection("IMPORT");
    for (int i = 1; i <= imports.GetCount(); ++i) {
        const CMyStr table = imports.GetName(i);
        if (StrCompareI(table, "DBFPATH") != 0 && CSqlGuard::IsTableName(table) &&
            NamesWord(sql, table))
            ProvisionTable(table);
    }
}

// Runs the script named by IMPORT for the table; false when there is none or
// it fails.
bool CSqlCgi::ImportSqlFile(const char* table) {
    const CMyStr path = m_config.ReadValue(table, "IMPORT");
    if (path.IsEmpty() || !FileExists(path)) {
        LogFormat("File '%s' missing!", path.c_str());
        return false;
    }
    CMyStr script;
    script.LoadFile(path, false);
    return m_db.ExecuteScript(script, false);
}
