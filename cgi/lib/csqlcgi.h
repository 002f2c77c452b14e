// CSqlCgi: the database-driven template engine over the standard engine. It
// owns the one MySQL connection, the current table and the response template
// of the request, and interprets the template mark-up: script, link and
// configuration placeholders, the table list pass with its lists, steps and
// page lists, and the value replacement. The shop replaces the virtual hooks
// through which the passes ask it for prices, features and cursor moves.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "cmysql.h"
#include "cprofile.h"
#include "csqlguard.h"
#include "csqltab.h"
#include "cstatements.h"
#include "cstdcgi.h"

class CDbf;

// One "-TOTAL(" token of a response text and the sum it collects over a list.
struct CTotalItem {
    CMyStr token;
    CMyStr field;
    int column = 0;
    double sum = 0.0;
    double taxRate = 0.0;
};
using CTotalList = std::vector<CTotalItem>;

class CSqlCgi : public CStdCgi {
public:
    // Records per page that a negative loop tag asks for: no practical limit.
    static constexpr int kUnlimitedLoop = 268435454;
    // Records per page a request's "limit" may ask for without SECURITY "MAXLIMIT".
    static constexpr int kDefaultMaxLimit = 1000;
    // Longest raw SCOPE condition or search text of a request that is used.
    static constexpr int kMaxRawLength = 256;
    // The setup table that the setup import writes.
    static constexpr const char* kSetupTable = "vendaro";

    // A lent connection (from a process that serves many requests) is used
    // instead of one of the engine's own; the engine never closes it, and it
    // must outlive the engine.
    explicit CSqlCgi(FILE* input = stdin, CConfigCache* configs = nullptr,
                     CMySql* connection = nullptr);
    ~CSqlCgi() override;

    CMyStr VersionText() const override;

    // Template hooks; the answers here are the engine's neutral ones.
    // The factor of a total; the hook may reduce field to its column name.
    virtual double TotalMultiplier(CMyStr& field);
    virtual int PriceCurrentRecord(int flag);
    virtual double TaxValue(const char* field);
    // -1: no such feature.
    virtual int HasFeatureCount(const char* name);
    virtual CMyStr ExpandFeatureLists(const CMyStr& text);
    // Moves the current table one record forward; 1 when it moved.
    virtual int AdvanceCursor();
    // The SELECT statement for a table or SELECT key; empty when the name
    // can be neither (it is then logged).
    virtual CMyStr BuildSelect(const char* table);

    // Connects with the settings of the configuration's connection section;
    // on failure the error message says why.
    bool Connect();
    // Opens the current table for a SELECT key from record startRecord
    // (1-based, 0 counts as 1) with limit records per page (0: the record
    // limit). On failure the error message says why. A table the request may
    // not name opens as a selection without records.
    bool OpenTable(const char* name, int startRecord, int limit);
    // Whether visitors write the rows of table: the user table (SECURITY
    // "USERTABLE", "user" when not set), address, basket, tracking and the
    // order lines (orditems). Their record values reach pages HTML-escaped.
    bool IsVisitorTable(const char* table) const;
    // SECURITY "USERTABLE", "user" when not set.
    CMyStr UserTable() const;
    // Tables of visitors' or the shop's private data: the visitor tables and
    // the setup, counter, token, trash, order, password reset and failed
    // login tables.
    bool IsPrivateTable(const char* table) const;
    // Whether the request may open table: a key of section SELECT, or else a
    // plain name of the shop's database, listed in SECURITY "TABLES" when
    // that is set, and for a private table only with named scopes. A
    // refusal is logged.
    bool IsRequestTableAllowed(const char* table) const;
    // The catalogue statement of index with its arguments (see CStatements);
    // empty, and logged, when an argument cannot stand in its place.
    CMyStr FormatStatement(int index, std::initializer_list<CStatementArg> args);
    bool ExecuteStatement(int index, std::initializer_list<CStatementArg> args);
    // The first column of the statement's first row, empty when none.
    CMyStr StatementValue(int index, std::initializer_list<CStatementArg> args);
    // The same for a statement of the engine's own beside the catalogue.
    CMyStr OwnStatement(const char* format, std::initializer_list<CStatementArg> args);
    bool ExecuteOwn(const char* format, std::initializer_list<CStatementArg> args);
    CMyStr OwnValue(const char* format, std::initializer_list<CStatementArg> args);
    // The first row's columns (see CMySql::QueryRow); empty when refused.
    std::vector<CMyStr> OwnRow(const char* format, std::initializer_list<CStatementArg> args);
    // Makes sure the table exists, creating it from section IMPORT when it
    // is missing; true when it does. A table that a cluster cannot replicate
    // safely (not InnoDB with a primary key) is logged, once per process.
    bool ProvisionTable(const char* table);
    // The same for a table of the engine's own: without an IMPORT entry for
    // it, create (a CREATE TABLE IF NOT EXISTS) makes it.
    bool ProvisionEngineTable(const char* table, const char* create);
    // The visitor of the request; null until the shop prepared one.
    CProfile* GetProfile() const { return m_profile.get(); }
    // The first column of "SELECT Version()", empty without a connection.
    CMyStr MySqlVersion();

    // Loads the template named by the request value Response, or redirects
    // to the request value Location. The template's loop tag sets the
    // records per page, which are rounded up to whole rows of its first
    // list's step blocks.
    void LoadResponse();
    // The response text, loaded on first use.
    const CMyStr& GetResponse();
    // The response text, or the "Error" page with status 404 when there is
    // none.
    const CMyStr& ResponseOrError();
    // Answers with a Location header to the SCRIPTS entry of name.
    void Redirect(const char* name);

    // The main pass, then the include pass; an empty text stays empty.
    CMyStr Expand(const CMyStr& text);
    CMyStr MainPass(const CMyStr& text);
    CMyStr IncludePass(const CMyStr& text);
    // Moves the current table one page (+1) or back (-1) from the request
    // value PAGE and expands the response.
    CMyStr PageMove(int direction);

    // The table list pass and its parts.
    CMyStr TableListPass(const CMyStr& text);
    CMyStr PageListPass(const CMyStr& text);
    CMyStr PageReplication(const CMyStr& block);
    CMyStr ListExpansion(const CMyStr& block, CTotalList& totals);
    // With steps 0 the whole text is one record; otherwise each of the first
    // `steps` step blocks takes the next record.
    CMyStr StepExpansion(const CMyStr& text, int steps);
    CMyStr RecordExpansion(const CMyStr& text);
    // The value of the first loop tag: 0 when there is none or it is not a
    // number, kUnlimitedLoop for a negative value.
    static int LoopValue(const CMyStr& text);
    static CMyStr RemoveLoopTag(const CMyStr& text);

    CMySql& GetDb() { return m_db; }
    // Never null; not open until OpenTable succeeded.
    CSqlTab& GetTable() { return *m_table; }
    bool IsTableOpen() const { return m_table->GetFieldCount() > 0; }
    const CMyStr& GetTableName() const { return m_tableName; }
    int GetRecordLimit() const { return m_recordLimit; }
    void SetRecordLimit(int limit) { m_recordLimit = limit; }
    int GetStartRecord() const { return m_startRecord; }
    void SetStartRecord(int start) { m_startRecord = start; }
    const CMyStr& GetErrorMessage() const { return m_errorMessage; }
    void SetErrorMessage(const CMyStr& message) { m_errorMessage = message; }
    const CMyStr& GetLanguage() const { return m_language; }
    const CMyStr& GetResponseName() const { return m_responseName; }
    const CMyStr& GetResponseText() const { return m_responseText; }
    void SetResponseText(const CMyStr& text) { m_responseText = text; }
    bool GetPricesFlag() const { return m_prices; }

    // Empty when the program does not run under a web server.
    const CMyStr& GetScriptUrl() const { return m_scriptUrl; }
    const CMyStr& GetSecureScriptUrl() const { return m_secureScriptUrl; }
    const CMyStr& GetBaseUrl() const { return m_baseUrl; }

protected:
    // The visitor's placeholders in page text (unchanged without a profile);
    // in statements and conditions the profile answers through ProfileValue.
    CMyStr ProfilePlaceholders(const CMyStr& text);
    void PropertyValues();
    CMyStr ConditionalBlocks(const CMyStr& text);
    CMyStr PropertyLists(const CMyStr& text);
    CMyStr ExpressionBlocks(const CMyStr& text);
    CMyStr IncludeTags(const CMyStr& text);
    CTotalList CollectTotals(const CMyStr& text);
    void AddToTotals(CTotalList& totals);
    CMyStr ReplaceTotals(const CMyStr& text, const CTotalList& totals);

    // Converts the dBASE files waiting in the import directory (IMPORT
    // "DBFPATH") when its trigger file is there and its problem file is not;
    // 1 when the last conversion succeeded. Why a run failed, or why it did
    // not start although its trigger is there, is then ImportFailure();
    // that stays empty when no trigger asked for a run.
    int DbaseImportRun();
    const CMyStr& ImportFailure() const { return m_importFailure; }
    // Converts the dBASE file at path into table, which is dropped first
    // when it exists; true when every statement succeeded.
    bool ConvertDbaseFile(const char* path, const char* table);

    // Property values, conditional blocks, property lists, then -DATE-,
    // -TIME- and -RECORDMAX-.
    CMyStr Conditionals(const CMyStr& text);

    CMyStr m_scriptUrl;
    CMyStr m_secureScriptUrl;
    CMyStr m_baseUrl;
    // The engine's own connection; null when one is lent.
    std::unique_ptr<CMySql> m_ownDb;
    CMySql& m_db;
    std::unique_ptr<CSqlTab> m_table;
    CMyStr m_language;
    CArray m_properties;
    int m_recordLimit = 0;
    int m_startRecord = 0;
    int m_prices = 0;
    // Conversion progress also goes to standard output (a run from the shell).
    bool m_reportToConsole = false;
    CMyStr m_importFailure;
    CMyStr m_tableName;
    CMyStr m_responseText;
    CMyStr m_errorMessage;
    CMyStr m_responseName;
    std::unique_ptr<CProfile> m_profile;

private:
    using TokenValue = CMyStr (CSqlCgi::*)(const CMyStr& name);

    CMyStr ConfiguredBaseUrl() const;
    bool OpenEmptySelection();
    int RequestLimit(int configured) const;
    CSqlTab::ValueFilter RecordFilter(const char* table) const;
    bool IsVisitorSelection(const char* name) const;
    // The user table (SECURITY "USERTABLE", "user" when not set), address,
    // basket, tracking and the order lines.
    std::vector<CMyStr> VisitorTables() const;
    // Whether markup, the list of SECURITY "MARKUP", names table.column as
    // trusted with mark-up.
    static bool IsMarkupColumn(const std::vector<CMyStr>& markup, const char* table,
                               const char* column);
    bool IsListedTable(const char* table) const;
    bool HasOnlyNamedScopes() const;
    void StayOnLastPage(int limit);
    void LogConnection(const CMyStr& database, const CMyStr& host, const CMyStr& socket, int port,
                       int flags) const;
    void SetQuietFromDebug();

    // Statement building.
    CMyStr BaseSelect(const char* table);
    // Raw (not configured) values count only with raw.
    CMyStr ScopeCondition(const CMyStr& value, const char* section, bool enclose, bool raw) const;
    CMyStr ResolveScope(const char* name, bool raw) const;
    CMyStr ScopeConditions(bool raw) const;
    CMyStr SearchCondition(const char* table);
    CMyStr ColumnsOf(const char* name, const char* placeholder, const char* section,
                     bool raw) const;
    CMyStr FillStatement(const CMyStr& sql, bool withRecord);
    bool RecordValue(const CMyStr& name, CMyStr& value) const;
    // The connection's escaping call, lent to the SQL encoders.
    CSqlGuard::Escaper SqlEscaper() const {
        return [this](const CMyStr& text) { return m_db.Escape(text, text.GetLength()); };
    }

    // Main pass constructs.
    CMyStr ReplaceTokens(const CMyStr& text, const char* tag, TokenValue value);
    CMyStr ScriptValue(const CMyStr& name);
    CMyStr SecureScriptValue(const CMyStr& name);
    CMyStr ApiScriptValue(const CMyStr& name);
    CMyStr ScriptEntry(const CMyStr& name);
    CMyStr LinkValue(const char* key, const CMyStr& name);
    CMyStr NextLinkValue(const CMyStr& name);
    CMyStr PrevLinkValue(const CMyStr& name);
    CMyStr ShowLinkValue(const CMyStr& name);
    CMyStr ScriptPlaceholders(const CMyStr& text);
    CMyStr LinkPlaceholders(const CMyStr& text);
    CMyStr FixedPlaceholders(const CMyStr& text);
    CMyStr ConfigPlaceholders(const CMyStr& text);
    CMyStr ConfigValue(const CMyStr& section, const CMyStr& key) const;
    CMyStr DateTimePlaceholders(const CMyStr& text) const;

    // List constructs.
    bool ExpandListBlock(CMyStr& text);
    int PageCount(uint64_t records) const;
    void SetPageValues(int page, int maxPage);
    void MoveByPages(int direction);
    void LogTrace(const char* text) const;

    // ---- Conditionals, includes, database blocks, property lists, totals,
    // expressions, counters ----
public:
    // Include files nested deeper than this, or more include files than
    // kMaxIncludes in one include pass, are not expanded (logged).
    static constexpr int kMaxIncludeDepth = 16;
    static constexpr int kMaxIncludes = 256;

    // The truth of a condition text: "T" and "sqlversion" hold, "F" does not;
    // its placeholders are filled with SQL-encoded values; a value that Eval
    // finds counts by its text ("", "0" and "NULL" are false), anything else
    // is asked of MySQL (0 when MySQL rejects it).
    virtual int FeatureValue(const char* condition);
    // The value of name: a column of the current record, else a request value
    // (GET, POST, script-specific, cookies; also an empty one), else the
    // profile's. False, with value unchanged, when none has it.
    bool Eval(const char* name, CMyStr& value);
    // The include file (".inc" names in the template directory, others below
    // the document root) passed through DatabaseBlock; empty when it is
    // missing or lies outside its root.
    CMyStr IncludeFile(const char* name, const char* scope);
    // Fills an included text from the current record and the profile; a
    // "<!---DATABASE-" table tag runs the text through the main pass against
    // that table (one blank when it yields no record).
    CMyStr DatabaseBlock(const CMyStr& text, const char* scope);
    // The file of property for value below the document root, as a path
    // below it; the property's default file only with useDefault; empty
    // when none exists.
    CMyStr FileLookup(const CMyStr& value, const char* property, bool useDefault);
    // Counts a hit for the response in table "counter"; the count when the
    // expression asks for TEMP_HITCOUNTER_DISPLAY, else empty.
    CMyStr HitCounter(const CMyStr& expression);

protected:
    // The visitor profile's answer to Eval; false without a profile.
    bool ProfileValue(const char* name, CMyStr& value);
    // Placeholders inside condition and expression tags are sealed so that
    // no replacement of page, record or profile values reaches them: they
    // get SQL-encoded values only when their tag is evaluated. Unsealing
    // gives the placeholders of tags left unevaluated their dashes back.
    static CMyStr SealBlockValues(const CMyStr& text);
    static CMyStr UnsealBlockValues(const CMyStr& text);
    // The current record's columns into the sealed placeholders of
    // expression blocks, SQL-encoded: each list row keeps its own values.
    CMyStr RecordBlockValues(const CMyStr& text);

private:
    // How a sealed placeholder is filled: with a condition's rules (empty
    // value "0", unknown name bare), as an SQL value, as plain text, or only
    // from the current record's columns.
    enum class Fill { kCondition, kSql, kPlain, kColumns };
    // Where a value that Eval finds comes from.
    enum class Source { kNone, kRecord, kRequest, kScript, kProfile };

    Source Lookup(const char* name, CMyStr& value);

    CMyStr FillSealed(const CMyStr& text, Fill fill);
    CMyStr FilledValue(const CMyStr& name, char quote, Fill fill);
    CMyStr EncodeForMarkup(const CMyStr& value, char quote) const;
    CMyStr SqlValue(const CMyStr& expression);
    bool ChooseBranch(CMyStr& text, int start);
    CMyStr ExpressionValue(const CMyStr& expression);
    CMyStr ScrambleArgument(const CMyStr& expression, int position, int skip);
    CMyStr PropertyColumnValue(const CMyStr& column) const;
    bool PropertyFileExists(const CMyStr& path) const;
    CMyStr DefaultPropertyFile(const char* property, const CMyStr& path);
    bool ReplicateFirstList(CMyStr& text, int start);
    CMyStr PropertyListReplication(const CMyStr& property, const CMyStr& block);
    CMyStr ExpandIncludes(const CMyStr& text, int depth);
    CMyStr NestedInclude(const CMyStr& name, int depth);
    CMyStr DatabaseStatement(const CMyStr& table, const char* scope);
    CMyStr RunDatabaseBlock(const CMyStr& text, const CMyStr& table, const CMyStr& sql);
    CMyStr CounterKey() const;
    int CountHit(const CMyStr& page);
    bool ImportSqlFile(const char* table);
    bool CreateEngineTable(const char* table, const CMyStr& create);
    // Sets the connection's character set (MYSQL "charset"); false, with
    // the reason in the error message, when the server refuses it.
    bool UseCharacterSet(const CMyStr& charset);
    // A log line, also written to standard output in a run from the shell.
    void ReportProgress(const CMyStr& line);
    bool ExecuteLogged(const CMyStr& sql);
    bool InsertRecords(CDbf& dbf);
    int ConvertWaitingFiles(const CMyStr& folder);
    bool ConvertDroppedFile(const CMyStr& folder, const CMyStr& name);
    void RemoveImported(const CMyStr& path);
    void WriteProblemFile(const CMyStr& path);
    // The table found or made by provisioning; true.
    bool Provisioned(const char* table);

    int m_includeCount = 0;

    // ---- administration: setup table and page, uploads, mails ----
public:
    // Stores the whole configuration in the setup table "vendaro", which is
    // provisioned, or else created, when missing; the number of keys stored.
    int ImportSetup();
    // The page that edits the configuration section named by the request
    // value "section".
    CMyStr SetupPage();
    // Stores the posted values of keys of section "section" (a password
    // scrambled) in the setup table, or in the INI file when there is none;
    // answers with the response page, whose -ERRORMSG- says what happened.
    CMyStr WriteSetup();
    CArray AcceptedSetupValues(const CMyStr& section);
    // Saves every uploaded file and sets the script-specific value of its
    // field to its public name (empty when not saved); the result of the
    // last one, 1 when it was saved.
    int SaveUploads();
    // Saves one upload below the folder of request value REMOTE + field;
    // publicName gets request value NAME + field with the base name. 1 when
    // written.
    virtual int SaveUploadedFile(const char* field, const char* clientName, CMyStr& publicName,
                                 const CMyStr& content);
    // For every upload whose field is a column of the current table and
    // names a file there already: checks the old file and takes the new name.
    void ReplaceContentFiles();
    // Only logs what it finds wrong with replacing oldName by newName.
    virtual void CheckOldContentFile(const char* oldName, const char* newName);
    // Sends the mail configured by section (its sender, server, time-out
    // and DESTINATION) about the user of a login name or mail address; the
    // send result, 0 when there is no such user.
    int SendConfiguredMail(const char* section, const char* user);
    // Mails the whole log file to EMAIL "ADMINISTRATOR" when there is one.
    void AlertMail();

private:
    CMyStr SetupHeading(const CMyStr& section) const;
    CMyStr SetupRow(const CMyStr& key, const CMyStr& value) const;
    CMyStr SetupFooter() const;
    static CMyStr WithSlash(const CMyStr& folder);
};
