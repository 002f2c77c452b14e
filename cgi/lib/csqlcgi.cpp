#include "csqlcgi.h"

#include <algorithm>
#include <string>

#include "csqlguard.h"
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

// The 0-based position of the last '-' before `end`, -1 when there is none.
int LastDashBefore(const CMyStr& text, int end) {
    for (int i = end - 1; i >= 0; --i) {
        if (text[i] == '-') return i;
    }
    return -1;
}

// Whether a condition holds OR at the top of its words, so that joining it
// with AND would change what it selects.
bool NeedsParentheses(const CMyStr& condition) {
    CMyStr padded = " " + condition + " ";
    padded.MakeUpper();
    return padded.Find(" OR ") >= 0 || padded.Find(")OR ") >= 0 || padded.Find(" OR(") >= 0;
}

CMyStr JoinCondition(const CMyStr& list, const CMyStr& condition) {
    if (condition.IsEmpty()) return list;
    return list.IsEmpty() ? condition : list + " AND " + condition;
}

CMyStr Decimal(int64_t value) { return Int64ToText(value); }

}  // namespace

// ---- construction ----

CSqlCgi::CSqlCgi(FILE* input) : CStdCgi(input), m_table(std::make_unique<CSqlTab>()) {
    // Cookies count only where the configuration asks for them.
    if (m_config.ReadValue("cookies", "ENVIRONMENT").ToInt() == 0) m_cookieValues.RemoveAll();
    m_language = m_config.ReadValue("language", "ENVIRONMENT", "ger");
    m_baseUrl = BaseUrl();
    m_documentRoot += m_config.ReadValue("htm", "DIRECTORIES");
    CMyStr scriptName = GetEnv("SCRIPT_NAME");
    if (!scriptName.IsEmpty()) {
        m_scriptUrl = m_baseUrl + scriptName;
        m_secureScriptUrl = m_scriptUrl.StrTran("http", "https");
    }
    m_properties = m_config.GetSection("PROPERTIES");
}

CSqlCgi::~CSqlCgi() = default;

CMyStr CSqlCgi::VersionText() const { return CMyStr(); }

double CSqlCgi::TotalMultiplier(const char*) { return 0.0; }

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
    if (m_db.Connect(host, database, user, password, port, socket, flags, timeout)) return true;
    m_errorMessage.Format("%d - %s", static_cast<int>(m_db.GetErrno()),
                          CMyStr(m_db.GetError()).HtmlEscape().c_str());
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
    m_tableName = name;
    if (limit == 0) limit = m_recordLimit;
    CMyStr sql = BuildSelect(name);
    bool opened = !sql.IsEmpty() && m_table->Open(&m_db, name, sql, limit, std::max(startRecord, 1));
    if (!opened) {
        CMyStr reason = sql.IsEmpty() ? CMyStr("no such table") : CMyStr(m_db.GetError());
        m_errorMessage.Format("Error opening table '%s': %s", m_tableName.HtmlEscape().c_str(),
                              reason.HtmlEscape().c_str());
        LogLine(m_errorMessage);
        return false;
    }
    if (m_recordLimit == 0) m_recordLimit = static_cast<int>(m_table->GetRecordCount());
    if (m_recordLimit == 0) m_recordLimit = 10;
    if (m_getValues.FindName("optimize") == 0) SetQuietFromDebug();
    return true;
}

void CSqlCgi::SetQuietFromDebug() {
    m_table->SetQuiet(m_config.ReadValue("debug", "ENVIRONMENT").ToInt() == 0 ? 1 : 0);
}

CMyStr CSqlCgi::MySqlVersion() { return m_db.IsConnected() ? m_db.QueryValue("Version()") : CMyStr(); }

// ---- the SELECT statement ----

CMyStr CSqlCgi::BuildSelect(const char* table) {
    CMyStr sql = m_config.ReadValue(table, "SELECT");
    if (sql.IsEmpty()) {
        if (!CSqlGuard::IsTableName(table)) {
            LogFormat("Table name '%s' refused", table);
            return CMyStr();
        }
        ProvisionTable(table);
        sql.Format("SELECT * FROM %s ", table);
    }
    CMyStr conditions = JoinCondition(ScopeConditions(), SearchCondition(table));
    if (!conditions.IsEmpty()) sql += (sql.AtI("WHERE") > 0 ? " AND " : " WHERE ") + conditions;
    sql += ClauseOf("group", "-GROUP-", " GROUP BY ", "GROUP");
    sql += ClauseOf("order", "-ORDER-", " ORDER BY ", "ORDER");
    return ProfileStatementValues(ReplaceStatementValues(sql));
}

// A request value that names a key of its section is that configured
// condition; any other value counts only as a simple condition.
CMyStr CSqlCgi::ResolveScope(const char* name) const {
    CMyStr value = GetValue(name);
    if (value.IsEmpty() || StrCompareI(value, "-SCOPE", true) == 0) return CMyStr();
    CMyStr named = m_config.ReadValue(value, name);
    if (!named.IsEmpty()) return named;
    if (!CSqlGuard::IsSimpleCondition(value)) {
        LogFormat("%s '%s' refused: not a simple condition", name, value.c_str());
        return CMyStr();
    }
    return NeedsParentheses(value) ? "(" + value + ")" : value;
}

CMyStr CSqlCgi::ScopeConditions() const {
    CMyStr condition = ResolveScope("SCOPE");
    if (condition.IsEmpty()) condition = ResolveScope("SCOPE1");
    CMyStr list;
    for (int n = 2; !condition.IsEmpty(); ++n) {
        list = JoinCondition(list, condition);
        condition = ResolveScope(CMyStr().Format("SCOPE%d", n));
    }
    return list;
}

// Every column of the table LIKE the escaped search text, in parentheses so
// that the alternatives stay inside the other conditions.
CMyStr CSqlCgi::SearchCondition(const char* table) {
    CMyStr search = GetValue("search");
    if (search.IsEmpty() || StrCompareI(search, "-SEARCH-") == 0) return CMyStr();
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
                         const char* section) const {
    CMyStr value = GetValue(name);
    if (value.IsEmpty() || StrCompareI(value, placeholder) == 0) return CMyStr();
    CMyStr configured = m_config.ReadValue(value, section);
    if (!configured.IsEmpty()) return keyword + configured;
    if (CSqlGuard::IsColumnList(value)) return keyword + value;
    LogFormat("%s '%s' refused: not a list of columns", name, value.c_str());
    return CMyStr();
}

// The request values go into the statement encoded for SQL at each place.
CMyStr CSqlCgi::ReplaceStatementValues(const CMyStr& sql) {
    CSqlGuard::Escaper escape = [this](const CMyStr& value) {
        return m_db.Escape(value, value.GetLength());
    };
    CMyStr result = sql;
    for (const CArray* store : {&m_postValues, &m_getValues, &m_scriptValues}) {
        for (int i = 1; i <= store->GetCount(); ++i) {
            CMyStr name = store->GetName(i);
            if (name.IsEmpty()) continue;
            CMyStr token = "-" + name.MakeUpper() + "-";
            result = CSqlGuard::Replace(result, token, store->GetText(i),
                                        CSqlGuard::Place::kStatement, escape);
        }
    }
    return result;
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
    m_prices = m_responseText.Find("-BRUTTO-") >= 0 || m_responseText.Find("-NETTO-") >= 0 ||
               m_responseText.Find("-TAX-") >= 0;
}

const CMyStr& CSqlCgi::GetResponse() {
    if (m_responseText.IsEmpty()) LoadResponse();
    return m_responseText;
}

const CMyStr& CSqlCgi::ResponseOrError() {
    if (m_responseText.IsEmpty()) {
        m_errorMessage.Format("Response File '%s' not found!", GetValue("Response").HtmlEscape().c_str());
        LogLine(m_errorMessage);
        m_responseText = MessagePage(m_errorMessage, "Error");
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

CMyStr CSqlCgi::MainPass(const CMyStr& text) {
    CMyStr result = ScriptPlaceholders(text);
    result = LinkPlaceholders(result);
    result = FixedPlaceholders(result);
    if (StrCompareI(m_tableName, "address") != 0) result = ProfilePlaceholders(result);
    result = result.StrTran("-COOKIES-", Decimal(m_cookieValues.GetCount()));
    result = ConfigPlaceholders(result);
    result = TableListPass(result);
    return ProfilePlaceholders(result);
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
CMyStr CSqlCgi::FixedPlaceholders(const CMyStr& text) {
    CMyStr referer = GetEnv("HTTP_REFERER").HtmlEscape();
    if (referer.IsEmpty()) referer = "javascript:history.go(-1)";
    CMyStr result = text.StrTran("-GOBACK_LINK-", referer);
    result = result.StrTran("-HOME_LINK-", m_baseUrl + m_config.ReadValue("home", "DIRECTORIES"));
    result = result.StrTran("-SCRIPT_NAME-", m_scriptUrl).StrTran("-SSCRIPT_NAME-", m_secureScriptUrl);
    if (IsTableOpen() && result.Find("-TABLECOMMENT-") >= 0) {
        result = result.StrTran("-TABLECOMMENT-", m_table->GetComment());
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
    if (value.IsEmpty() && StrCompareI(section, "ENVIRONMENT") == 0) value = GetEnv(key).HtmlEscape();
    return value;
}

CMyStr CSqlCgi::ReplacePageValues(const CMyStr& text) const {
    CMyStr result = ReplaceValues(text, m_postValues);
    result = ReplaceValues(result, m_getValues);
    return ReplaceValues(result, m_scriptValues, [](const CMyStr& value) { return value; });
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
    return result.StrTran("-RECORDMAX-", Decimal(m_recordLimit));
}

// ---- hooks of the later constructs ----

CMyStr CSqlCgi::ProfilePlaceholders(const CMyStr& text) { return text; }

CMyStr CSqlCgi::ProfileStatementValues(const CMyStr& sql) { return sql; }

void CSqlCgi::PropertyValues() {}

CMyStr CSqlCgi::ConditionalBlocks(const CMyStr& text) { return text; }

CMyStr CSqlCgi::PropertyLists(const CMyStr& text) { return text; }

CMyStr CSqlCgi::ExpressionBlocks(const CMyStr& text) { return text; }

CMyStr CSqlCgi::IncludeTags(const CMyStr& text) { return text; }

CTotalList CSqlCgi::CollectTotals(const CMyStr&) { return CTotalList(); }

void CSqlCgi::AddToTotals(CTotalList&) {}

CMyStr CSqlCgi::ReplaceTotals(const CMyStr& text, const CTotalList&) { return text; }

bool CSqlCgi::ProvisionTable(const char* table) { return m_db.TableExists(table); }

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
        CMyStr step = ended ? CMyStr() : RecordExpansion(Slice(result, p + Length(kStartStep), end));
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
        result = m_table->ReplaceMarkers(result, m_prices != 0, rate);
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
        page = m_recordLimit > 0 ? static_cast<int>(position / m_recordLimit + 1) : 1;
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
            result += copy.StrTran("-RECNO-", Decimal((i - 1) * m_recordLimit + 1))
                          .StrTran("-PAGE-", Decimal(i));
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

int CSqlCgi::DbaseImportRun() { return 0; }
