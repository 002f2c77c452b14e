// The product search of the shop engine: the token index of the quick search
// (built by "/tokenize" or on the first quick search), the quick search that
// looks every word up in it, and the text search that turns every word into
// the section's SEARCHTEXT condition. Both share the word splitting and the
// trash table of words that are never indexed or searched.
#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

#include "cselectbuilder.h"
#include "cvendaro.h"
#include "general.h"
#include "placeholder.h"

namespace {

// Where a column value is split into index words.
constexpr const char kSeparators[] = " ;()\"<>:{}[]+-=&*#.,/\\~!\t\n\r";
constexpr int kProgressRows = 100;
// Token rows per INSERT: large enough that the statements cost little,
// small enough to stay far below the server's packet limit.
constexpr size_t kRowsPerInsert = 2000;
// Rows of one load from memory: a few MiB of text.
constexpr size_t kRowsPerLoad = 200000;
// The search condition of a failed text search: the listing shows no
// article rather than all of them.
constexpr const char kNoMatch[] = "1 = 0";

std::string Lower(const char* text, int length) {
    std::string lower(text, static_cast<size_t>(length));
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The length in bytes of the first count characters of a UTF-8 text.
int CharacterPrefix(const char* text, int length, int count) {
    int end = 0;
    for (int characters = 0; end < length; ++end) {
        const bool continuation = (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;
        if (!continuation && characters++ == count) break;
    }
    return end;
}

CMyStr CutWord(const char* word, int length) {
    return CMyStr(word, CharacterPrefix(word, length, CVendaro::kTokenWidth));
}

// The 0-based position of the quote that opens the literal around position,
// -1 outside quotes.
int OpeningQuote(const CMyStr& sql, int position) {
    int from = 0;
    int opening = -1;
    char quote = 0;
    while (from < position) {
        const int at = from;
        const char next = CSqlGuard::QuoteAfter(sql, from, at + 1, quote);
        if (quote == 0 && next != 0) opening = at;
        quote = next;
    }
    return quote != 0 ? opening : -1;
}

// Whether position lies in the pattern of a LIKE: a literal right after it.
bool IsLikePattern(const CMyStr& sql, int position) {
    int before = OpeningQuote(sql, position);
    if (before < 0) return false;
    while (before > 0 && std::isspace(static_cast<unsigned char>(sql[before - 1]))) --before;
    return before >= 4 && CSelectBuilder::WordAt(sql, before - 4, "LIKE");
}

// The engine's own statement text, its quoted arguments escaped for db.
CMyStr SqlText(const CMySql& db, const char* format, std::initializer_list<CStatementArg> args) {
    return CStatements::FormatText(
        format, args, [&db](const CMyStr& text) { return db.Escape(text, text.GetLength()); });
}

// Token rows of one index table. A bulk batch hands its rows to the server
// from memory in large loads, the fastest way in; when the server refuses
// local loads, and for batches whose rows must be visible at once, they go
// as multi-row INSERTs.
class TokenBatch {
public:
    TokenBatch(CMySql& db, const CMyStr& table, bool bulk)
        : m_db(db), m_table(table), m_bulk(bulk) {}
    TokenBatch(const TokenBatch&) = delete;
    TokenBatch& operator=(const TokenBatch&) = delete;

    void Add(const CMyStr& prodNo, const CMyStr& word) {
        m_rows.emplace_back(prodNo, word);
        if (m_rows.size() >= (m_bulk ? kRowsPerLoad : kRowsPerInsert)) Flush();
    }

    // Sends the collected rows; false when the server refused them.
    bool Flush() {
        bool stored = m_rows.empty() || (m_bulk && Load());
        if (!stored) stored = Insert();
        m_rows.clear();
        return stored;
    }

private:
    bool Load() {
        CMyStr text;
        for (const auto& [prodNo, word] : m_rows)
            text += CMySql::LoadField(prodNo) + "\t" + CMySql::LoadField(word) + "\n";
        m_bulk = m_db.LoadRows(m_table, "(PROD_NO, CAPTION)", text);
        return m_bulk;
    }

    bool Insert() {
        bool stored = true;
        CMyStr values;
        for (size_t i = 0; i < m_rows.size(); ++i) {
            const auto& [prodNo, word] = m_rows[i];
            values +=
                (values.IsEmpty() ? "('" : ",('") + Escaped(prodNo) + "','" + Escaped(word) + "')";
            if ((i + 1) % kRowsPerInsert == 0 || i + 1 == m_rows.size()) {
                stored = m_db.Execute(
                             SqlText(m_db, "INSERT INTO %s (PROD_NO, CAPTION) VALUES ", {m_table}) +
                             values) &&
                         stored;
                values.Empty();
            }
        }
        return stored;
    }

    CMyStr Escaped(const CMyStr& text) const { return m_db.Escape(text, text.GetLength()); }

    CMySql& m_db;
    CMyStr m_table;
    bool m_bulk;
    std::vector<std::pair<CMyStr, CMyStr>> m_rows;
};

}  // namespace

// ---- words ----

std::vector<CMyStr> CVendaro::SearchWords(const CMyStr& text) {
    const char separator = text.Find(' ') >= 0 ? ' ' : '+';
    std::vector<CMyStr> words;
    for (int from = 0; from <= text.GetLength() && words.size() < kMaxSearchWords;) {
        int end = text.Find(separator, from);
        if (end < 0) end = text.GetLength();
        CMyStr word(text.c_str() + from, end - from);
        word.AllTrim();
        if (!word.IsEmpty()) words.push_back(CutWord(word, word.GetLength()));
        from = end + 1;
    }
    return words;
}

void CVendaro::AddTokens(const char* value, const std::set<std::string>& trash,
                         std::set<std::string>& seen, std::vector<CMyStr>& words) {
    for (const char* p = value; *p != '\0';) {
        const size_t length = std::strcspn(p, kSeparators);
        if (length > 0) {
            const CMyStr word = CutWord(p, static_cast<int>(length));
            const std::string full = Lower(p, static_cast<int>(length));
            if (trash.count(full) == 0 && seen.insert(Lower(word, word.GetLength())).second)
                words.push_back(word);
        }
        p += length;
        if (*p != '\0') ++p;
    }
}

// ---- the trash table ----

CMyStr CVendaro::TrashTable() const {
    return m_config.ReadValue("trashtable", m_section.IsEmpty() ? "QSEARCH" : m_section.c_str(),
                              "trash");
}

std::set<std::string> CVendaro::TrashList() {
    std::set<std::string> trash;
    const CMyStr table = TrashTable();
    if (!m_db.TableExists(table)) return trash;
    const CMyStr sql = table == "trash" ? CMyStr(CStatements::Get(34))
                                        : SqlText(m_db, "SELECT token FROM %s", {table});
    CSqlTab words;
    if (sql.IsEmpty() || !words.Open(&m_db, table, sql)) return trash;
    for (words.GoFirst(); !words.IsEof(); words.Skip(1)) {
        const char* word = words.GetValue(1);
        if (word != nullptr) trash.insert(Lower(word, static_cast<int>(std::strlen(word))));
    }
    return trash;
}

bool CVendaro::IsTrashWord(const CMyStr& word) {
    const CMyStr table = TrashTable();
    return m_db.OptionalTableExists(table) && StatementValue(36, {table, word}).ToInt() > 0;
}

// ---- the token index ----

CMyStr CVendaro::IndexTable() const { return m_config.ReadValue("TABLE", "QSEARCH", "qsearch"); }

void CVendaro::ConsoleLine(const CMyStr& line) const {
    if (m_scriptUrl.IsEmpty()) Write(line + "\r\n");
}

int CVendaro::BuildIndex(const char* table, bool rebuild) {
    if (m_db.TableExists(table)) {
        if (!rebuild) return 1;
        m_db.DropTable(table);
    }
    if (!ExecuteStatement(32, {table})) return 0;
    const std::set<std::string> trash = TrashList();
    ConsoleLine("PASS 1: Creating search tokens from 'PRODUCT' table!");
    // The word key is built once, by sorting, after the first pass instead
    // of row by row; the foreign pass needs it for its checks.
    m_db.Execute(SqlText(m_db, "ALTER TABLE %s DROP KEY CAPTION", {table}));
    int rows =
        TokenizePass(table, m_config.ReadValue("token_base_product", "QSEARCH"), false, trash);
    m_db.Execute(SqlText(m_db, "ALTER TABLE %s ADD KEY CAPTION (CAPTION,PROD_NO)", {table}));
    const CMyStr foreign = m_config.ReadValue("token_base_foreign", "QSEARCH");
    if (!foreign.IsEmpty()) {
        ConsoleLine("PASS 2: Creating search tokens from foreign tables!");
        rows = TokenizePass(table, foreign, true, trash);
    }
    return rows > 0 ? 1 : 0;
}

// The rows go in inside one transaction, in large loads from memory; in the
// foreign pass each row's words are sent before the next row is checked, so
// that the check sees every word added before it.
int CVendaro::TokenizePass(const CMyStr& table, const CMyStr& query, bool foreign,
                           const std::set<std::string>& trash) {
    const int logging = m_db.SetSqlLogging(0);
    CSqlTab source;
    int rows = 0;
    const int prodNo = source.Open(&m_db, "product", query) ? source.FindField("prod_no") : 0;
    if (prodNo == 0) LogFormat("No rows with a prod_no column to tokenize: %s", m_db.GetError());
    TokenBatch batch(m_db, table, !foreign);
    m_db.Execute("START TRANSACTION");
    for (source.GoFirst(); prodNo != 0 && !source.IsEof(); source.Skip(1)) {
        const char* article = source.GetValue(prodNo);
        const CMyStr number = article != nullptr ? article : "";
        std::set<std::string> seen;
        std::vector<CMyStr> words;
        for (int field = 1; field <= static_cast<int>(source.GetFieldCount()); ++field) {
            const char* value = source.GetValue(field);
            if (value != nullptr) AddTokens(value, trash, seen, words);
        }
        for (const CMyStr& word : words) {
            if (!foreign || StatementValue(35, {table, number, word}).ToInt() == 0)
                batch.Add(number, word);
        }
        if (foreign && !batch.Flush()) LogFormat("Tokens not stored: %s", m_db.GetError());
        if (++rows % kProgressRows == 0) {
            LogFormat("%d Records tokenized ... ", rows);
            ConsoleLine(CMyStr().Format("%d Records tokenized ... ", rows));
        }
    }
    if (!batch.Flush()) LogFormat("Tokens not stored: %s", m_db.GetError());
    m_db.Execute("COMMIT");
    m_db.SetSqlLogging(logging);
    return rows;
}

// ---- the searches ----

int CVendaro::QuickSearch(const char* result, const CMyStr& text) {
    const CMyStr table = IndexTable();
    BuildIndex(table, false);
    const std::vector<CMyStr> words = SearchWords(text);
    CMyStr tables;
    CMyStr condition;
    for (int n = 1; n <= static_cast<int>(words.size()); ++n) {
        const CMyStr& word = words[n - 1];
        if (IsTrashWord(word)) {
            m_errorMessage = GetMessage("MSG_SEARCH_INVALID_TOKEN");
            return 0;
        }
        tables += (n > 1 ? "," : "") + SqlText(m_db, "%s AS t%d", {table, n});
        if (n > 1) condition += SqlText(m_db, " AND t1.prod_no=t%d.prod_no AND ", {n});
        condition += SqlText(m_db, "t%d.caption='%s'", {n, word});
    }
    const CMyStr create =
        SqlText(m_db, "CREATE TEMPORARY TABLE %s SELECT DISTINCT t1.prod_no ", {result});
    const int found =
        !words.empty() && m_db.Execute(create + " FROM " + tables + " WHERE " + condition)
            ? static_cast<int>(m_db.GetAffectedRows())
            : 0;
    if (found == 0) m_errorMessage = GetMessage("MSG_SEARCH_NOT_FOUND");
    return found;
}

int CVendaro::RunQuickSearch(const CMyStr& text) {
    const int found = QuickSearch("found", text);
    if (found != 0) {
        // The result pages follow PAGE as every listing does.
        PrepareResponse();
        const int64_t page = GetValueInt("PAGE");
        if (page != 0) m_startRecord = StartOfPage(page);
    } else {
        SetValue("SELECT", "", 1, kVisitor);
        FinishAction(0);
    }
    return found;
}

int CVendaro::TextSearch(const CMyStr& text) {
    const CMyStr pattern = m_config.ReadValue("SEARCHTEXT", m_section);
    const std::vector<CMyStr> words = SearchWords(text);
    m_searchCondition = kNoMatch;
    if (!words.empty() && pattern.IsEmpty()) {
        LogFormat("No SEARCHTEXT in section '%s'", m_section.c_str());
        return 0;
    }
    CMyStr condition;
    for (const CMyStr& word : words) {
        if (IsTrashWord(word)) {
            m_errorMessage = GetMessage("MSG_SEARCH_INVALID_TOKEN");
            return 0;
        }
        condition += (condition.IsEmpty() ? "(" : " AND (") + WordCondition(pattern, word) + ")";
    }
    m_searchCondition = condition;
    return 1;
}

int CVendaro::SectionSearch(const CMyStr& text) {
    m_section = GetValue("SECTION");
    m_section.MakeLower();
    if (m_section == "qsearch") return RunQuickSearch(text);
    const int result = TextSearch(text);
    if (result == 0) UseFailResponse();
    PrepareResponse();
    return result;
}

// One pass over the template, so that nothing a value brings is read again.
CMyStr CVendaro::WordCondition(const CMyStr& pattern, const CMyStr& word) {
    const CSqlGuard::Escaper escape = [this](const CMyStr& text) {
        return m_db.Escape(text, text.GetLength());
    };
    int scanned = 0;
    char quote = 0;
    auto fill = [&](const CMyStr& name, int position, CMyStr& replacement) {
        CMyStr value = word;
        if (name != "SEARCHTEXT" && !FormValue(name, value)) return false;
        quote = CSqlGuard::QuoteAfter(pattern, scanned, position, quote);
        if (quote != 0 && IsLikePattern(pattern, position))
            value = CSelectBuilder::LikeLiteral(value);
        replacement = CSqlGuard::Encode(value, quote, CSqlGuard::Place::kStatement, escape);
        return true;
    };
    return FillPlaceholders(pattern, fill);
}

// The request's query value of name, else its form value; names in upper
// case only, as placeholders are written.
bool CVendaro::FormValue(const CMyStr& name, CMyStr& value) const {
    if (!name.IsUpper()) return false;
    for (const CArray* store : {&m_getValues, &m_postValues}) {
        const int index = store->FindName(name);
        if (index == 0) continue;
        value = store->GetText(index);
        return true;
    }
    return false;
}
