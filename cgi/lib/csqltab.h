// CSqlTab: a record set over one SELECT statement, fetched a page at a time,
// with a 1-based record cursor across pages, field access by number (1-based)
// or name, a list of pending changes written back as one UPDATE, and the
// replacement of record markers in template text. It owns its stored result
// and its field descriptors; the connection is borrowed and must outlive the
// table (closing or destroying the table writes pending changes through it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "carray.h"
#include "cmysql.h"
#include "cmystr.h"
#include "cmytime.h"
#include "csqlfield.h"

class CSqlTab {
public:
    // The tax rate for a price column, by column name (0: no price variants).
    using TaxRate = std::function<double(const char* column)>;

    CSqlTab();
    CSqlTab(const CSqlTab&) = delete;
    CSqlTab& operator=(const CSqlTab&) = delete;
    ~CSqlTab();

    // Runs the selection: `sql` null or empty means "SELECT * FROM <table> ";
    // `pageSize` 0 fetches everything, otherwise one page from record
    // `pageStart` (0 means 1). True when the statement gave a result set, even
    // an empty one; false without a connection (nothing sent) or when the
    // statement failed (the table then has no rows).
    bool Open(CMySql* db, const char* table, const char* sql = nullptr, int pageSize = 0,
              int pageStart = 1);
    // Writes pending changes and runs the selection again with the page
    // starting at `recno` (0 means 1); the known total is kept.
    bool Requery(uint64_t recno = 1);
    // Writes pending changes, frees the result and the fields. Safe twice.
    void Close();
    // Whether the last selection gave a result set (even an empty one): false
    // before one ran and after it failed.
    bool IsOpen() const { return m_result != nullptr; }

    // Moves to record `recno` (1-based across pages), fetching another page
    // when needed; beyond the last record the cursor stands at total + 1 with
    // no current row. Pending changes are written first. False without a
    // result set or when a new page cannot be fetched.
    bool GoTo(uint64_t recno);
    // Relative move; a move before record 1 stops at record 1.
    bool Skip(int64_t count);
    bool GoFirst() { return GoTo(1); }
    bool GoLast() { return GoTo(m_total); }
    // No current row, or the cursor stands past the last record.
    bool IsEof() const { return m_row == nullptr || m_recno > m_total; }

    // Total records of the whole selection, the current record number, the
    // rows of the current page and the number of columns.
    uint64_t GetRecordCount() const { return m_total; }
    uint64_t GetRecordNumber() const { return m_recno; }
    uint64_t GetRowCount() const { return m_rows; }
    unsigned GetFieldCount() const { return m_columns; }
    int GetPageSize() const { return m_pageSize; }
    int GetPageStart() const { return m_pageStart; }
    const CMyStr& GetTableName() const { return m_table; }
    // The statement last sent for the selection (base statement and LIMIT).
    const CMyStr& GetSql() const { return m_sql; }
    const CMyStr& GetBaseSql() const { return m_baseSql; }
    CMySql* GetConnection() const { return m_db; }

    // 1-based field number of a column name or "table.column" (any case);
    // 0 when unknown.
    int FindField(const char* name) const;
    // The descriptor of field `field`; null when out of range.
    const CSqlField* GetField(int field) const;
    CMyStr GetFieldName(int field) const;
    CMyStr GetQualifiedName(int field) const;
    // The MySQL type code; -1 when out of range.
    int GetFieldType(int field) const;
    bool IsDecimal(int field) const;

    // The raw text of the current row; null for no row, a field out of range
    // or SQL NULL. Owned by the table, valid until the cursor moves.
    const char* GetValue(int field) const;
    const char* GetValue(const char* name) const { return GetValue(FindField(name)); }
    // Whether there was a value; `text` is left unchanged when not. DATE
    // columns come in the current date format.
    bool GetString(int field, CMyStr& text) const;
    bool GetString(const char* name, CMyStr& text) const;
    bool GetInt(int field, int& value) const;
    bool GetInt(const char* name, int& value) const;
    bool GetDouble(int field, double& value) const;
    bool GetDouble(const char* name, double& value) const;

    // Records an assignment for the next Update when the value differs from
    // the current row's (letter case alone is no difference); returns whether
    // it was recorded. DATE columns take the current date format; password
    // columns are scrambled. Nothing is recorded without a current row.
    bool SetValue(int field, const char* text);
    bool SetValue(const char* name, const char* text);
    bool SetValue(int field, int value);
    bool SetValue(const char* name, int value);
    bool SetValue(int field, const CMyTime& time);
    bool SetValue(const char* name, const CMyTime& time);
    // The assignments waiting for Update, comma-separated.
    const CMyStr& GetPendingChanges() const { return m_changes; }
    // Writes the pending changes to the current record and clears them.
    // False without a current row or when the statement fails; true when
    // nothing was pending.
    bool Update();
    // Update, then fetch the page again and return to the same record.
    bool UpdateAndRequery();
    // The WHERE clause that names the current record: its primary key, or
    // all its columns and " LIMIT 1" when there is no key column.
    CMyStr RecordCondition() const;

    // The primary-key value of the current row as an integer; 0 without a
    // key column or a current row.
    int GetRecno() const;

    // Replaces "-COLUMN-" and "-TABLE.COLUMN-" (upper case) by the values of
    // the current row, then "-RECNO-" and "-POSITION-". With `prices` and a
    // tax rate, decimal columns also fill "-COLUMN-BRUTTO-", "-NETTO-" and
    // "-TAX-".
    CMyStr ReplaceMarkers(const CMyStr& text, bool prices, const TaxRate& taxRate = {}) const;
    // Turns a column's value into the text that ReplaceMarkers writes; none
    // after construction. Stored values are sealed by it, so that the
    // template passes after them never read them as mark-up.
    using ValueFilter = std::function<CMyStr(const char* column, const CMyStr& value)>;
    void SetValueFilter(const ValueFilter& filter) { m_filter = filter; }
    // Replaces "+COLUMN+" and "+TABLE.COLUMN+" (upper case) by the values.
    CMyStr ReplacePlusMarkers(const CMyStr& text) const;
    // For every item whose flag is a field number (1-based, not 0), sets the
    // item's value to that field's raw text (empty for SQL NULL or no row).
    void FillItems(CArray& items) const;

    // The table comment, fetched once and cached.
    const CMyStr& GetComment();
    // Stores the quiet flag and switches the connection's SQL logging to the
    // opposite; returns the previous quiet flag (1 after construction).
    int SetQuiet(int quiet);
    CMyStr Escape(const char* text) const;
    bool Execute(const char* sql);

    // Statement texts, built without a connection.
    // `sql` when given, else "SELECT * FROM <table> ".
    static CMyStr BaseStatement(const char* table, const char* sql);
    // `base` with " LIMIT start-1, size" (" LIMIT size" for start 0); `base`
    // alone for size 0.
    static CMyStr PagedStatement(const CMyStr& base, int pageSize, int pageStart);
    // The statement counting the records of `base`, by the key column when
    // `keyColumn` is not empty; empty when `base` has no FROM.
    static CMyStr CountStatement(const CMyStr& base, const CMyStr& keyColumn);

private:
    void Reset();
    void FreeResult();
    bool RunSelection(uint64_t pageStart);
    void ReadFields();
    void CountRecords();
    void Fetch();
    void SeekRow(uint64_t recno);
    void MovePastEnd();
    bool ValueText(int field, CMyStr& text) const;
    CMyStr StorageForm(const CSqlField& field, const char* text) const;
    CMyStr Assignment(const CSqlField& field, const CMyStr& value) const;
    CMyStr ColumnCondition(int field) const;
    bool ColumnMarker(const CMyStr& text, const CMyStr& name, int position, const TaxRate& taxRate,
                      CMyStr& replacement) const;

    CMySql* m_db = nullptr;
    MysqlResult m_result;
    uint64_t m_rows = 0;
    uint64_t m_total = 0;
    uint64_t m_recno = 0;
    unsigned m_columns = 0;
    CMyStr m_sql;
    CMyStr m_comment;
    CMyStr m_baseSql;
    CMyStr m_table;
    MYSQL_ROW m_row = nullptr;
    unsigned long* m_lengths = nullptr;
    std::vector<std::unique_ptr<CSqlField>> m_fields;
    // The 1-based column of each name and qualified name in lower case, the
    // first column that bears it: a page looks columns up for every
    // placeholder of every record.
    std::unordered_map<std::string, int> m_fieldIndex;
    CMyStr m_changes;
    int m_keyField = 0;
    int m_keyColumns = 0;
    int m_pageSize = 0;
    int m_pageStart = 1;
    int m_quiet = 1;
    ValueFilter m_filter;
};
