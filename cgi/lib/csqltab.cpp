/*
 * Runs one SELECT a page at a time and keeps a 1-based record cursor across pages. Open resets the
 * state and builds the base statement; RunSelection adds LIMIT, stores the result, indexes the
 * fields, fetches the first row and counts the records. GoTo runs the selection again whenever the
 * target record lies outside the current page. SetValue collects assignments in m_changes, and
 * Update writes them to the current row before any move, requery or close. ReplaceMarkers fills
 * template placeholders through a lookup over the current row.
 */
#include "csqltab.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "clogfile.h"
#include "general.h"
#include "placeholder.h"

namespace {

// Column names compare without regard to case.
std::string LowerKey(const char* name) {
    // The copy is lowered in place, so the index and every lookup build the same key.
    std::string key(name);
    StrLower(&key[0]);
    return key;
}

// Optional sign, digits, at most one decimal point, at least one digit: the
// only values written into a statement without quotes.
bool IsPlainNumber(const CMyStr& text) {
    // A leading sign is skipped. "-1.5" passes; "1.2.3" fails at the second point; "-" and "" fail
    // because no digit was seen.
    int i = text.GetLength() > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    bool digits = false;
    bool point = false;
    for (; i < text.GetLength(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}

// Marker('+', "price") gives "+PRICE+".
CMyStr Marker(char frame, const CMyStr& name) {
    CMyStr upper = name;
    upper.MakeUpper();
    return CMyStr(frame) + upper + CMyStr(frame);
}

// The position is clamped to the length, so a marker at the very end reads the terminator and
// matches nothing.
bool IsPriceVariantAt(const CMyStr& text, int position) {
    const char* rest = text.c_str() + std::min(position, text.GetLength());
    for (const char* variant : {"BRUTTO-", "NETTO-", "TAX-"}) {
        if (strncmp(rest, variant, strlen(variant)) == 0) return true;
    }
    return false;
}

// With rate 1.19 and a stored net 100: NETTO 100, TAX 19, BRUTTO 119. With rate 0.19 and a stored
// gross 119: net is 119 / 1.19 = 100, TAX 100 * 0.19 = 19, BRUTTO 119 as stored.
double PriceVariant(double value, double rate, const CMyStr& variant) {
    const double net = rate >= 1 ? value : value / (rate + 1);
    if (variant == "NETTO") return net;
    if (variant == "TAX") return RoundTo(rate >= 1 ? value * (rate - 1) : net * rate, 2);
    return rate >= 1 ? RoundTo(value * rate, 2) : value;
}

CMyStr Amount(double value) {
    CMyStr text;
    text.Format("%.2f", value);
    return text;
}

}  // namespace

CSqlTab::CSqlTab() = default;

CSqlTab::~CSqlTab() { Close(); }

// A null table gives "SELECT * FROM  " with nothing between the spaces.
CMyStr CSqlTab::BaseStatement(const char* table, const char* sql) {
    if (sql != nullptr && *sql != '\0') return CMyStr(sql);
    CMyStr base;
    base.Format("SELECT * FROM %s ", table != nullptr ? table : "");
    return base;
}

// Size 20 and start 41 give " LIMIT 40, 20"; size 0 adds nothing, whatever the start.
CMyStr CSqlTab::PagedStatement(const CMyStr& base, int pageSize, int pageStart) {
    CMyStr limit;
    if (pageSize != 0 && pageStart != 0) {
        limit.Format(" LIMIT %d, %d", pageStart - 1, pageSize);
    } else if (pageSize != 0) {
        limit.Format(" LIMIT %d", pageSize);
    }
    return base + limit;
}

// For base "SELECT a FROM t WHERE x" and key "id" this gives "SELECT COUNT(id) FROM t WHERE x".
CMyStr CSqlTab::CountStatement(const CMyStr& base, const CMyStr& keyColumn) {
    CMyStr counted = "SELECT COUNT(*) FROM (" + base + ") AS counted";
    // A COUNT inside a grouped selection counts the rows of each group.
    if (base.AtI("GROUP BY") > 0) return counted;
    CMyStr head = "SELECT COUNT(*) ";
    if (!keyColumn.IsEmpty()) {
        head = "SELECT COUNT(" + keyColumn + ") ";
    } else if (base.Find("SELECT DISTINCT") >= 0) {
        // COUNT(*) would count the rows before DISTINCT removes duplicates.
        return counted;
    }
    int from = base.Find(" FROM ");
    // When " FROM " is not found as written, AtI is tried and its result shifted by one; a result
    // below 0 means there is no FROM.
    if (from < 0) from = base.AtI(" FROM ") - 1;
    if (from < 0) return CMyStr();
    // SubStr drops the space in front of FROM, because head already ends with one.
    return head + base.SubStr(from + 1);
}

// Called after Close in Open, so the pending changes were already written while the old table name
// and row still stood.
void CSqlTab::Reset() {
    FreeResult();
    m_total = 0;
    m_recno = 0;
    m_sql.Empty();
    m_comment.Empty();
    m_baseSql.Empty();
    m_table.Empty();
    m_changes.Empty();
    m_pageSize = 0;
    m_pageStart = 1;
    m_quiet = 1;
}

// m_row and m_lengths point into the stored result, so they are cleared together with it.
void CSqlTab::FreeResult() {
    m_row = nullptr;
    m_lengths = nullptr;
    m_fields.clear();
    m_fieldIndex.clear();
    m_result.reset();
    m_rows = 0;
    m_columns = 0;
    m_keyField = 0;
    m_keyColumns = 0;
}

bool CSqlTab::Open(CMySql* db, const char* table, const char* sql, int pageSize, int pageStart) {
    // Close runs before m_db is replaced, so changes pending on the previous selection go through
    // the previous connection.
    Close();
    Reset();
    m_db = db;
    m_table = table;
    m_baseSql = BaseStatement(table, sql);
    // A negative page size counts as unpaged, and an unpaged table ignores pageStart.
    m_pageSize = pageSize > 0 ? pageSize : 0;
    if (db == nullptr || !db->IsConnected()) return false;
    return RunSelection(m_pageSize != 0 && pageStart > 0 ? pageStart : 1);
}

bool CSqlTab::Requery(uint64_t recno) {
    if (m_db == nullptr) return false;
    // Update must run before RunSelection frees the row that RecordCondition reads.
    Update();
    return RunSelection(m_pageSize != 0 && recno > 0 ? recno : 1);
}

void CSqlTab::Close() {
    Update();
    FreeResult();
}

bool CSqlTab::RunSelection(uint64_t pageStart) {
    FreeResult();
    m_pageStart = static_cast<int>(pageStart);
    m_sql = PagedStatement(m_baseSql, m_pageSize, m_pageStart);
    m_result = m_db->Query(m_sql);
    // On failure FreeResult has already emptied the fields and rows, while m_sql keeps the failed
    // statement.
    if (!m_result) return false;
    m_rows = mysql_num_rows(m_result.get());
    m_columns = mysql_num_fields(m_result.get());
    // The fields are read before CountRecords, which needs m_keyField.
    ReadFields();
    // Fetch adds one, so the cursor lands on pageStart. With start 41 and 7 rows, CountRecords
    // then gives 41 + 7 - 1 = 47.
    m_recno = pageStart - 1;
    Fetch();
    CountRecords();
    if (CLogFile* log = m_db->GetLogFile()) {
        log->WriteFormat("Selected Records: %d",
                         static_cast<int>(std::min<uint64_t>(m_total, INT_MAX)));
    }
    return true;
}

void CSqlTab::ReadFields() {
    const MYSQL_FIELD* fields = mysql_fetch_fields(m_result.get());
    for (unsigned i = 0; i < m_columns; ++i) {
        // Each column is indexed under both its name and its qualified name. emplace keeps the
        // first entry, so a duplicate name finds the earlier column.
        m_fields.push_back(std::make_unique<CSqlField>(fields[i]));
        for (const char* name : {m_fields.back()->GetName(), m_fields.back()->GetQualifiedName()})
            m_fieldIndex.emplace(LowerKey(name), static_cast<int>(i) + 1);
        // m_keyField ends on the last primary-key column, and m_keyColumns counts all of them.
        if (m_fields.back()->IsPrimaryKey()) {
            m_keyField = static_cast<int>(i) + 1;
            ++m_keyColumns;
        }
    }
}

// A full page, or an empty page after the first record, says nothing about
// how many records follow or precede it: those are counted by the server.
void CSqlTab::CountRecords() {
    // With page size 20, a page of 20 rows needs a count query, and so does a page of 0 rows that
    // starts at record 41.
    bool unknown = m_pageSize != 0 && (m_rows == static_cast<uint64_t>(m_pageSize) ||
                                       (m_rows == 0 && m_pageStart > 1));
    if (unknown) {
        CMyStr key = m_keyField != 0 ? GetFieldName(m_keyField) : CMyStr();
        CMyStr sql = CountStatement(m_baseSql, key);
        // An empty count statement or a failed query falls through to the arithmetic below.
        MysqlResult result = sql.IsEmpty() ? nullptr : m_db->Query(sql);
        MYSQL_ROW row = result ? mysql_fetch_row(result.get()) : nullptr;
        if (row != nullptr && row[0] != nullptr) {
            m_total = std::strtoull(row[0], nullptr, 10);
            return;
        }
    }
    // An unpaged empty result leaves m_recno at 1 after Fetch, so the total is 1 + 0 - 1 = 0.
    m_total = m_recno + m_rows - 1;
}

void CSqlTab::Fetch() {
    m_row = mysql_fetch_row(m_result.get());
    m_lengths = m_row != nullptr ? mysql_fetch_lengths(m_result.get()) : nullptr;
    // The record number advances even when no row came back, which is how the cursor passes the
    // end.
    ++m_recno;
}

// The stored result's cursor stands after the current row, so the next record
// is fetched without a seek, which walks the page from its start.
void CSqlTab::SeekRow(uint64_t recno) {
    if (m_row == nullptr || recno != m_recno + 1) {
        // The seek offset is relative to the page: record 45 on a page starting at 41 is row 4.
        mysql_data_seek(m_result.get(), recno - static_cast<uint64_t>(m_pageStart));
    }
    Fetch();
    // Set explicitly because Fetch only added one to whatever the number was before.
    m_recno = recno;
}

void CSqlTab::MovePastEnd() {
    // Seeking to m_rows leaves no row to fetch. m_recno becomes total, and Fetch raises it to
    // total + 1.
    mysql_data_seek(m_result.get(), m_rows);
    m_recno = m_total;
    Fetch();
}

bool CSqlTab::GoTo(uint64_t recno) {
    if (!m_result) return false;
    // Pending changes go to the row they were made on, before it is replaced. GoTo(0) only writes
    // them.
    Update();
    if (recno == 0) return true;
    bool outsidePage =
        m_pageSize != 0 && (recno < static_cast<uint64_t>(m_pageStart) ||
                            recno >= static_cast<uint64_t>(m_pageStart) + m_pageSize);
    // Records past the known end need no page of their own.
    if (recno <= m_total && outsidePage && !RunSelection(recno)) return false;
    if (recno > m_total) {
        MovePastEnd();
    } else {
        SeekRow(recno);
    }
    return true;
}

bool CSqlTab::Skip(int64_t count) {
    if (count >= 1) return GoTo(m_recno + static_cast<uint64_t>(count));
    // Skip(0) also lands here, where back is 0, and it seeks the current record again. From record
    // 3, Skip(-5) goes to record 1.
    uint64_t back = static_cast<uint64_t>(-count);
    return GoTo(m_recno > back ? m_recno - back : 1);
}

int CSqlTab::FindField(const char* name) const {
    if (name == nullptr) return 0;
    const auto found = m_fieldIndex.find(LowerKey(name));
    return found != m_fieldIndex.end() ? found->second : 0;
}

const CSqlField* CSqlTab::GetField(int field) const {
    // Field numbers run from 1 to m_columns; 0 and anything larger yield null.
    if (field < 1 || static_cast<unsigned>(field) > m_columns) return nullptr;
    return m_fields[field - 1].get();
}

CMyStr CSqlTab::GetFieldName(int field) const {
    const CSqlField* f = GetField(field);
    return f != nullptr ? f->GetName() : CMyStr();
}

CMyStr CSqlTab::GetQualifiedName(int field) const {
    const CSqlField* f = GetField(field);
    return f != nullptr ? f->GetQualifiedName() : CMyStr();
}

int CSqlTab::GetFieldType(int field) const {
    const CSqlField* f = GetField(field);
    return f != nullptr ? f->GetType() : -1;
}

bool CSqlTab::IsDecimal(int field) const {
    const CSqlField* f = GetField(field);
    return f != nullptr && f->IsDecimal();
}

const char* CSqlTab::GetValue(int field) const {
    if (m_row == nullptr || GetField(field) == nullptr) return nullptr;
    // A SQL NULL column holds a null pointer, which is passed on as it is.
    return m_row[field - 1];
}

bool CSqlTab::ValueText(int field, CMyStr& text) const {
    const char* raw = GetValue(field);
    if (raw == nullptr) return false;
    // The length is taken from the row's lengths rather than from a terminator, so bytes after an
    // embedded NUL are kept.
    text.Assign(raw, static_cast<int>(m_lengths[field - 1]));
    // Rows hold what visitors and suppliers stored: never the engine's markers.
    if (HasMarkers(text)) text = WithoutMarkers(text);
    return true;
}

bool CSqlTab::GetString(int field, CMyStr& text) const {
    CMyStr value;
    if (!ValueText(field, value)) return false;
    CMyTime date;
    // A date the calendar cannot hold (such as 0000-00-00) stays as stored.
    if (GetField(field)->IsDate() && date.Parse(value, nullptr, true)) value = date.DateText();
    text = value;
    return true;
}

bool CSqlTab::GetString(const char* name, CMyStr& text) const {
    return GetString(FindField(name), text);
}

bool CSqlTab::GetInt(int field, int& value) const {
    const char* raw = GetValue(field);
    if (raw == nullptr) return false;
    // Text that is not a number gives 0, and the call still reports a value.
    value = std::atoi(raw);
    return true;
}

bool CSqlTab::GetInt(const char* name, int& value) const { return GetInt(FindField(name), value); }

bool CSqlTab::GetDouble(int field, double& value) const {
    const char* raw = GetValue(field);
    if (raw == nullptr) return false;
    value = std::atof(raw);
    return true;
}

bool CSqlTab::GetDouble(const char* name, double& value) const {
    return GetDouble(FindField(name), value);
}

CMyStr CSqlTab::StorageForm(const CSqlField& field, const char* text) const {
    CMyStr value = text;
    CMyTime date;
    // The date is converted before the value is scrambled, so a scrambled date column stores the
    // scrambled ISO form.
    if (field.IsDate() && date.Parse(value)) value = date.IsoDate();
    if (field.IsScrambled()) value.XCrypt();
    return value;
}

// Quoted columns always take a quoted, escaped value; other columns take a
// value as it is only when it is a plain number, so no value becomes SQL.
CMyStr CSqlTab::Assignment(const CSqlField& field, const CMyStr& value) const {
    // A plain numeric column gets "qty=12". A value such as "12 OR 1" fails IsPlainNumber and is
    // quoted and escaped instead.
    if (!field.IsQuoted() && IsPlainNumber(value)) return field.GetName() + "=" + value;
    return field.GetName() + "='" + m_db->Escape(value, value.GetLength()) + "' ";
}

bool CSqlTab::SetValue(int field, const char* text) {
    const CSqlField* f = GetField(field);
    if (f == nullptr || m_row == nullptr) return false;
    CMyStr value = StorageForm(*f, text);
    const char* current = m_row[field - 1];
    // The comparison uses the storage form. A change in letter case alone is not recorded, while a
    // NULL column records any value.
    if (current != nullptr && value.CompareNoCase(current) == 0) return false;
    if (!m_changes.IsEmpty()) m_changes += ", ";
    m_changes += Assignment(*f, value);
    return true;
}

bool CSqlTab::SetValue(const char* name, const char* text) {
    return SetValue(FindField(name), text);
}

bool CSqlTab::SetValue(int field, int value) { return SetValue(field, CMyStr::Str(value)); }

bool CSqlTab::SetValue(const char* name, int value) { return SetValue(FindField(name), value); }

bool CSqlTab::SetValue(int field, const CMyTime& time) {
    return SetValue(field, time.IsoTimestamp());
}

bool CSqlTab::SetValue(const char* name, const CMyTime& time) {
    return SetValue(FindField(name), time);
}

CMyStr CSqlTab::ColumnCondition(int field) const {
    // Callers pass only field numbers that exist, so the descriptor is dereferenced without a
    // check.
    const CSqlField& f = *GetField(field);
    CMyStr value;
    // NULL is matched with IS NULL; otherwise Assignment's "name=value" form serves as the
    // comparison.
    if (!ValueText(field, value)) return f.GetName() + " IS NULL";
    return Assignment(f, value);
}

CMyStr CSqlTab::RecordCondition() const {
    if (m_row == nullptr) return CMyStr();
    // One column of a key made of several would match every row sharing its
    // value; such a record is matched on all its columns, one row at most.
    if (m_keyColumns == 1) return " WHERE " + ColumnCondition(m_keyField);
    CMyStr condition = " WHERE ";
    for (unsigned i = 1; i <= m_columns; ++i) {
        if (i > 1) condition += " AND ";
        condition += ColumnCondition(static_cast<int>(i));
    }
    return condition + " LIMIT 1";
}

bool CSqlTab::Update() {
    if (m_row == nullptr) {
        // Without a current row there is nothing to name in WHERE, so the pending changes are
        // dropped.
        m_changes.Empty();
        return false;
    }
    if (m_changes.IsEmpty()) return true;
    CMyStr sql;
    sql.Format("UPDATE %s SET ", m_table.c_str());
    sql += m_changes + RecordCondition();
    // The changes are cleared before the statement runs, so a failed UPDATE is not sent again by
    // the next move or Close.
    m_changes.Empty();
    return m_db->Execute(sql);
}

bool CSqlTab::UpdateAndRequery() {
    // The record number is saved first, because RunSelection moves the cursor back to the start of
    // the page.
    uint64_t recno = m_recno;
    if (!Update() || !RunSelection(static_cast<uint64_t>(m_pageStart))) return false;
    return GoTo(recno);
}

int CSqlTab::GetRecno() const {
    const char* key = GetValue(m_keyField);
    // With several key columns this reads the last one; with none, m_keyField 0 makes GetValue
    // return null.
    return key != nullptr ? std::atoi(key) : 0;
}

// One pass over the text, so that the work stays linear in it and a value
// put in is never searched again.
CMyStr CSqlTab::ReplaceMarkers(const CMyStr& text, bool prices, const TaxRate& taxRate) const {
    // Without prices the rate function is empty, so ColumnMarker finds no rate and writes plain
    // values only.
    const TaxRate rates = prices ? taxRate : TaxRate();
    auto lookup = [&](const CMyStr& name, int position, CMyStr& replacement) {
        if (!name.IsUpper()) return false;
        // Column names are tried before RECNO and POSITION, so a column with either name takes
        // precedence.
        if (ColumnMarker(text, name, position, rates, replacement)) return true;
        if (name == "RECNO") {
            replacement = CMyStr::Str(GetRecno());
        } else if (name == "POSITION") {
            replacement = CMyStr::Str(static_cast<int>(m_recno));
        } else {
            return false;
        }
        return true;
    };
    return FillPlaceholders(text, lookup, true);
}

// A column's value; for a decimal column with a tax rate above 0 the amount,
// and with "BRUTTO", "NETTO" or "TAX" after its name the price variant:
// a rate of at least 1 is the factor onto net prices, a rate below 1 the
// tax share of gross prices.
bool CSqlTab::ColumnMarker(const CMyStr& text, const CMyStr& name, int position,
                           const TaxRate& taxRate, CMyStr& replacement) const {
    const int dash = name.ReverseFind('-');
    // The name is split at its last dash: "PRICE-BRUTTO" gives field "PRICE" and variant "BRUTTO".
    // A dash at index 0 does not split.
    const CMyStr variant = dash > 0 ? name.Right(name.GetLength() - dash - 1) : CMyStr();
    const bool isVariant = variant == "BRUTTO" || variant == "NETTO" || variant == "TAX";
    const int field = FindField(isVariant ? name.Left(dash) : name);
    if (field == 0) return false;
    const double rate =
        GetField(field)->IsDecimal() && taxRate ? taxRate(GetField(field)->GetName()) : 0.0;
    if (rate <= 0) {
        // Without a rate a variant marker is refused and stays in the text; a plain marker gets
        // the formatted value through the filter.
        if (isVariant) return false;
        GetString(field, replacement);
        if (m_filter) replacement = m_filter(GetField(field)->GetName(), replacement);
        return true;
    }
    // "-PRICE-BRUTTO-" is the variant, which the next, longer name tried finds.
    const int after = position + name.GetLength() + 2;
    if (!isVariant && IsPriceVariantAt(text, after)) return false;
    const char* raw = GetValue(field);
    const double value = raw != nullptr ? std::atof(raw) : 0.0;
    // Priced amounts come from the raw value, formatted with two decimals, and do not pass through
    // the filter.
    replacement = Amount(isVariant ? PriceVariant(value, rate, variant) : value);
    return true;
}

CMyStr CSqlTab::ReplacePlusMarkers(const CMyStr& text) const {
    CMyStr result = text;
    for (unsigned i = 1; i <= m_columns; ++i) {
        int field = static_cast<int>(i);
        const CSqlField& f = *GetField(field);
        CMyStr value;
        // A NULL or a missing value leaves value empty, so its markers are replaced by nothing.
        GetString(field, value);
        // Each column runs StrTran over the whole text, first on the plain name and then on the
        // qualified one.
        result = result.StrTran(Marker('+', f.GetName()), value)
                     .StrTran(Marker('+', f.GetQualifiedName()), value);
    }
    return result;
}

void CSqlTab::FillItems(CArray& items) const {
    for (int i = 1; i <= items.GetCount(); ++i) {
        int field = items.GetFlag(i);
        if (field == 0) continue;
        const char* raw = GetValue(field);
        // Items get raw text, without the date formatting that GetString applies, but with the
        // markers removed.
        items.GetValue(i).SetText(raw != nullptr ? WithoutMarkers(raw) : CMyStr());
    }
}

const CMyStr& CSqlTab::GetComment() {
    // Only a non-empty comment is cached, so an empty one is fetched again on every call.
    if (m_comment.IsEmpty() && m_db != nullptr) m_comment = m_db->GetTableComment(m_table);
    return m_comment;
}

int CSqlTab::SetQuiet(int quiet) {
    int previous = m_quiet;
    m_quiet = quiet;
    // Quiet 0 turns SQL logging on; any other value turns it off.
    if (m_db != nullptr) m_db->SetSqlLogging(quiet == 0 ? 1 : 0);
    return previous;
}

CMyStr CSqlTab::Escape(const char* text) const {
    MY_ASSERT(m_db != nullptr, "cgi/lib/csqltab");
    return m_db->Escape(text);
}

// Without a connection nothing is sent and false is returned.
bool CSqlTab::Execute(const char* sql) { return m_db != nullptr && m_db->Execute(sql); }
