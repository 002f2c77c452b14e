// CSqlCgi, continued: the constructs inside a page: conditions, expression
// blocks and the sealing of their placeholders, property values and lists,
// include files and database blocks, totals and the hit counter.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "cliteralcomparison.h"
#include "cselectbuilder.h"
#include "csqlcgi.h"
#include "general.h"
#include "markup.h"

using namespace markup;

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

// The current record's columns answer first (a list row asks about its own
// record), then the resolver (the engine's own values before the request's),
// then the profile.
CSqlCgi::Source CSqlCgi::Lookup(const char* name, CMyStr& value) {
    if (name == nullptr || *name == '\0') return Source::kNone;
    LogFormat("Eval('%s')", name);
    if (IsTableOpen() && m_table->FindField(name) > 0) {
        value.Empty();
        m_table->GetString(name, value);
        return Source::kRecord;
    }
    CValueResolver::Value found;
    if (m_resolver.Find(name, found)) {
        value = found.text;
        return found.origin == CValueResolver::Origin::kEngine ? Source::kScript : Source::kRequest;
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
    // Two literals compared, as filled templates often ask: no round trip.
    int truth = 0;
    if (CLiteralComparison::Decide(text, truth)) return truth;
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
    return IsInsideRoot(m_documentPath, path) && stat(path, &status) == 0 &&
           S_ISREG(status.st_mode);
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
    if (!IsInsideRoot(root, path)) {
        LogFormat("File '%s' refused: outside of '%s'", path.c_str(), root.c_str());
    } else if (stat(path, &status) == 0 && S_ISREG(status.st_mode)) {
        LogFormat(" ... Processing include file %s ...", name);
        CMyStr content;
        content.LoadFile(path, false);
        return DatabaseBlock(WithoutMarkers(content), scope);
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
    CSelectBuilder builder(sql);
    builder.AddCondition(ScopeCondition(scope, "SCOPE", false, true));
    return FillStatement(builder.Text(), true);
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
    const int hits = !page.IsEmpty() ? CountHit(page) : 0;
    return expression.AtI("TEMP_HITCOUNTER_DISPLAY") > 0 ? Int64ToText(hits) : CMyStr();
}

// The response file's path below the template directory, with ".", ".." and
// links followed, in lower case: every spelling of one file counts on one
// row. Empty when the response is no file.
CMyStr CSqlCgi::CounterKey() const {
    const CMyStr root = CanonicalPath(m_documentRoot);
    const CMyStr path =
        CanonicalPath(m_documentRoot + (m_responseName.Left(1) == "/" ? "" : "/") + m_responseName);
    if (root.IsEmpty() || path.IsEmpty() || !FileExists(path)) return CMyStr();
    CMyStr key =
        path.Left(root.GetLength() + 1) == root + "/" ? Tail(path, root.GetLength() + 1) : path;
    return key.MakeLower();
}

// The page's count after this hit. A hit is one atomic increment of the
// page's row; only when no row changed is a row inserted. Where a key on
// html exists, two first hits arriving together collide on it, so the insert
// then counts on the row the other one made. A table with no key (just the
// columns html and hits) keeps one row per page too. Each statement stands
// alone: in one transaction, first hits arriving together would lock each
// other's inserts out and deadlock. The count comes back with the statement
// itself (as LAST_INSERT_ID of the session): read afterwards, it could
// already hold a hit of another request, on another cluster node too.
int CSqlCgi::CountHit(const CMyStr& page) {
    const CMyStr key = m_db.Escape(page, page.GetLength());
    const CMyStr update = CMyStr().Format(
        "UPDATE counter SET hits = LAST_INSERT_ID(hits + 1) WHERE html = '%s'", key.c_str());
    if (!m_db.Execute(update)) return 0;
    if (m_db.GetAffectedRows() == 0 &&
        !m_db.Execute(CMyStr().Format("INSERT INTO counter SET hits = LAST_INSERT_ID(1), html = "
                                      "'%s' ON DUPLICATE KEY UPDATE hits = LAST_INSERT_ID(hits + 1)",
                                      key.c_str())))
        return 0;
    return static_cast<int>(m_db.GetInsertId());
}
