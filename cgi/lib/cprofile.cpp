#include "cprofile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <ctime>

#include "csqlcgi.h"
#include "csqltransaction.h"
#include "general.h"
#include "markup.h"
#include "placeholder.h"

using markup::Length;
using markup::Tail;

namespace {

constexpr int kSecondsPerMinute = 60;
constexpr int kSecondsPerDay = 86400;
// Idle rows tried when two new visitors compete for them.
constexpr int kRecycleCandidates = 5;
// A fresh tracking row's date is refreshed once a tenth of the timeout has
// passed (at most a minute).
constexpr int kFreshShare = 10;

// The engine's own statements beside the catalogue: claiming an idle row is
// one conditional UPDATE, so that of two visitors arriving at once only one
// gets it. A row is written whole when it is made or claimed (anonymous, in
// the default language, with the date and address of the request), so that
// no refresh follows; its date keeps it from being claimed at once by
// another. A renewed id takes the tracking row and the visit's basket along.
// The rows a new visitor may claim: idle, and with a date (a row whose
// visit never wrote one cannot be claimed and is not offered). Every new
// visitor asks, so the condition is a range of DATE, which its key answers
// without reading every row.
const char kIdleRows[] = "SELECT * FROM tracking WHERE DATE > 0 AND DATE < UNIX_TIMESTAMP() - %d";
const char kClaimRow[] =
    "UPDATE tracking SET TRACKING='%s', USER=0, LANGUAGE='%s', DATE=%d, REMOTE_ADDR='%s' WHERE "
    "TRACKING='%s' AND DATE > 0 AND UNIX_TIMESTAMP() - DATE > %d";
const char kNewRow[] =
    "INSERT INTO tracking SET TRACKING='%s', USER=0, LANGUAGE='%s', DATE=%d, REMOTE_ADDR='%s'";
// The tracking row with the count and gross sum of the basket rows of its
// user, so that a page view needs no statement of its own for them.
const char kTrackingWithBasket[] =
    "SELECT t.*, IFNULL(b.ROWCOUNT, 0) AS BASKET_ROWS, CAST(IFNULL(b.GROSS, 0) AS DECIMAL(10,2)) "
    "AS BASKET_GROSS FROM tracking t LEFT JOIN (SELECT USER, COUNT(*) AS ROWCOUNT, SUM(BRUTTO) AS "
    "GROSS FROM basket WHERE TRACKING='%s' GROUP BY USER) b ON b.USER = t.USER WHERE "
    "t.TRACKING='%s'";
const char kBasketGross[] =
    "SELECT CAST(IFNULL(SUM(BRUTTO), 0) AS DECIMAL(10,2)) FROM basket WHERE TRACKING='%s' AND "
    "USER=%d";
// The login's one write of the tracking row: the new id with the user, the
// language and the address.
const char kRenewTracking[] =
    "UPDATE tracking SET TRACKING='%s', USER=%d, LANGUAGE='%s', REMOTE_ADDR='%s' WHERE "
    "TRACKING='%s'";
const char kRenewBasket[] = "UPDATE basket SET TRACKING='%s' WHERE TRACKING='%s'";
// Article rows of one article, colour and size that a login brought
// together become the first of them with the summed amount, at most the
// largest amount a row may hold.
const char kFoldAmounts[] =
    "UPDATE basket b JOIN (SELECT MIN(RECNO) AS KEEP, SUM(AMOUNT) AS TOTAL FROM basket WHERE "
    "TRACKING='%s' AND USER=%d AND ENTRYTYPE='PRODUCT' GROUP BY PROD_NO, COLOR, SIZE HAVING "
    "COUNT(*) > 1) f ON b.RECNO = f.KEEP SET b.AMOUNT = LEAST(f.TOTAL, %d)";
const char kFoldRows[] =
    "DELETE b FROM basket b JOIN (SELECT MIN(RECNO) AS KEEP, PROD_NO, COLOR, SIZE FROM basket "
    "WHERE TRACKING='%s' AND USER=%d AND ENTRYTYPE='PRODUCT' GROUP BY PROD_NO, COLOR, SIZE) f ON "
    "b.PROD_NO = f.PROD_NO AND b.COLOR = f.COLOR AND b.SIZE = f.SIZE AND b.RECNO <> f.KEEP WHERE "
    "b.TRACKING='%s' AND b.USER=%d AND b.ENTRYTYPE='PRODUCT'";
// A user row with its country's columns (COUNTRY, CAPTION, one caption
// per language, VAT), read as "c.<column>"; the user's columns come first,
// so that a plain name finds the user's. The country code is compared as a
// number, as the code stands unquoted in the country's own statement.
const char kUserWithCountry[] =
    "SELECT u.*, c.* FROM %s u LEFT JOIN country c ON c.COUNTRY = u.COUNTRY + 0 WHERE ";
const char kUserByLogin[] = "LOWER(u.LOGIN) = '%s'";
const char kUserByEmail[] = "LOWER(u.EMAIL) = '%s'";
const char kUserById[] = "u.USER=%d";
const char kDropOrderRows[] =
    "DELETE FROM basket WHERE TRACKING='%s' AND ENTRYTYPE IN ('PAYMENT', 'DELIVERY')";
const char kJoinBaskets[] =
    "UPDATE basket SET TRACKING='%s', USER=%d WHERE USER=%d OR TRACKING='%s'";
const char kSetPermission[] = "UPDATE %s SET PERMISSION='%s' WHERE USER=%d";
const char kAddFilter[] = "ALTER TABLE tracking ADD FILTER TEXT NOT NULL AFTER LANGUAGE";
const char kSetPassword[] = "UPDATE %s SET PASSWORD='%s' WHERE USER=%d";
const char kPasswordWidth[] =
    "CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
    "TABLE_NAME = '%s' AND COLUMN_NAME = 'PASSWORD'";
const char kWidenPassword[] = "ALTER TABLE %s MODIFY PASSWORD VARCHAR(255) NOT NULL DEFAULT ''";
const char kEndVisits[] = "UPDATE tracking SET USER=0 WHERE USER=%d";

int Now() { return static_cast<int>(time(nullptr)); }

CMyStr Column(const CSqlTab& table, const char* name) {
    CMyStr value;
    table.GetString(name, value);
    return value;
}

int IntColumn(const CSqlTab& table, const char* name) { return Column(table, name).ToInt(); }

CMyStr Remote() { return CHttpCgi::GetEnv("REMOTE_ADDR"); }

// Hashes unless the operator keeps the reversible form.
bool HashesPasswords(CIniFile& config) {
    return StrCompareI(config.ReadValue("PASSWORDS", "SECURITY", "hash"), "scramble") != 0;
}

}  // namespace

CProfile::CProfile(CSqlCgi& engine)
    : m_engine(engine), m_passwords(HashesPasswords(engine.GetConfig())) {
    CIniFile& config = engine.GetConfig();
    const int minutes = config.ReadValue("TIMEOUT", "SECURITY").ToInt();
    m_timeout = minutes > 0 ? minutes * kSecondsPerMinute : 600;
    const int days = config.ReadValue("TRACKINGTIMEFRAME", "SECURITY").ToInt();
    m_timeFrame = days > 0 ? days * kSecondsPerDay : kSecondsPerDay;
    m_defaultLanguage = config.ReadValue("language", "ENVIRONMENT", "ger");
    m_language = m_defaultLanguage;
    m_user.country = config.ReadValue("country", "ENVIRONMENT", "0049");
}

CProfile::~CProfile() = default;

// ---- statements ----

CMyStr CProfile::Statement(int index, std::initializer_list<CStatementArg> args) const {
    return m_engine.FormatStatement(index, args);
}

bool CProfile::Execute(int index, std::initializer_list<CStatementArg> args) {
    return m_engine.ExecuteStatement(index, args);
}

CMyStr CProfile::Value(int index, std::initializer_list<CStatementArg> args) {
    return m_engine.StatementValue(index, args);
}

bool CProfile::OpenTracking(const CMyStr& sql) {
    m_tracking = std::make_unique<CSqlTab>();
    return !sql.IsEmpty() && m_tracking->Open(&m_engine.GetDb(), "tracking", sql) &&
           m_tracking->GetRecordCount() > 0;
}

// With basket handling the basket's totals come along. Where they cannot
// (no basket table yet, or one without the engine's price columns), the row
// is read alone and the basket asked about by itself.
bool CProfile::OpenTrackingRow() {
    m_basket = Basket();
    if (m_basketHandling && m_engine.GetDb().TableExists("basket")) {
        if (OpenTracking(
                m_engine.OwnStatement(kTrackingWithBasket, {m_trackingId, m_trackingId}))) {
            ReadBasketTotals(*m_tracking, IntColumn(*m_tracking, "user"));
            return true;
        }
        if (m_engine.GetDb().GetErrno() == 0) return false;
    }
    return OpenTracking(Statement(21, {m_trackingId}));
}

void CProfile::LogFormat(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    CMyStr text;
    text.FormatV(format, args);
    va_end(args);
    m_engine.LogLine(text);
}

// ---- the tracking row ----

bool CProfile::Start(const char* id, bool basketHandling) {
    m_trackingId = id;
    m_basketHandling = basketHandling;
    if (OpenTrackingRow()) {
        LogFormat("Entry for ID '%s' found in table 'TRACKING'", id);
        CheckTimeout();
    } else if (!m_tracking->IsOpen()) {
        // A read that failed (a database node leaving the cluster, say) is
        // no visit unknown: a new row would hide the visitor's own one.
        LogFormat("Entry for ID '%s' could not be read", id);
        return false;
    } else if (!RecycleIdleRow() && !CreateRow()) {
        return false;
    }
    m_remoteAddress = Column(*m_tracking, "remote_addr");
    const int user = m_timedOut ? 0 : IntColumn(*m_tracking, "user");
    const CMyStr language = Column(*m_tracking, "language");
    if (!language.IsEmpty()) m_language = language;
    if (user != 0) LoadUserById(user);
    if (!RowIsCurrent()) WriteTrackingRow();
    if (m_basketHandling) UpdateBasketPresent();
    return true;
}

// A row that holds the visit's user, language and address needs no write
// while its date is fresh: the date of the last request is then at most
// DateTolerance seconds old, and a visitor is timed out that much early at
// worst. A date ahead of the clock (a visitor change moves it on by a
// second) counts as fresh within the same bound.
bool CProfile::RowIsCurrent() const {
    const int age = Now() - IntColumn(*m_tracking, "date");
    return IntColumn(*m_tracking, "user") == m_user.id &&
           Column(*m_tracking, "language") == m_language &&
           Column(*m_tracking, "remote_addr") == Remote() && std::abs(age) < DateTolerance();
}

int CProfile::DateTolerance() const {
    return std::min(m_timeout / kFreshShare, kSecondsPerMinute);
}

void CProfile::CheckTimeout() {
    int date = 0;
    if (!m_tracking->GetInt("date", date) || Now() - date <= m_timeout) return;
    LogFormat("Entry for ID '%s' timed out, resetting ... ", m_trackingId.c_str());
    m_timedOut = true;
}

// One of the rows idle longer than the time frame is claimed for this
// visitor, the old visitor's anonymous basket going with it. The claim logs
// the row out; an idle row that is not claimed keeps its user until its own
// visitor comes back, whom the timeout logs out.
bool CProfile::RecycleIdleRow() {
    CSqlTab idle;
    const CMyStr sql = m_engine.OwnStatement(kIdleRows, {m_timeFrame});
    if (sql.IsEmpty() || !idle.Open(&m_engine.GetDb(), "tracking", sql, kRecycleCandidates))
        return false;
    // One page of candidates: when others claimed them all, a new row is
    // made rather than the whole table walked.
    for (int tried = 0; tried < kRecycleCandidates && !idle.IsEof(); ++tried, idle.Skip(1)) {
        const CMyStr oldId = Column(idle, "tracking");
        if (!ClaimRow(oldId)) continue;
        LogFormat("Recycling old entry '%s' for ID '%s' in table 'TRACKING'", oldId.c_str(),
                  m_trackingId.c_str());
        if (m_basketHandling) Execute(2, {oldId, 0});
        return OpenTrackingRow();
    }
    return false;
}

bool CProfile::ClaimRow(const CMyStr& oldId) {
    return m_engine.ExecuteOwn(kClaimRow, {m_trackingId, m_defaultLanguage, Now(), Remote(), oldId,
                                           m_timeFrame}) &&
           m_engine.GetDb().GetAffectedRows() > 0;
}

bool CProfile::CreateRow() {
    m_engine.ExecuteOwn(kNewRow, {m_trackingId, m_defaultLanguage, Now(), Remote()});
    // Read back rather than taken as written: the id may own anonymous
    // basket rows already (its tracking row deleted by hand, say), whose
    // totals come with the row.
    if (!OpenTrackingRow()) return false;
    LogFormat("New entry for ID '%s' in table 'TRACKING' created", m_trackingId.c_str());
    return true;
}

// The tracking row holds no basket row: basket totals read before stay
// current.
void CProfile::WriteTrackingRow() {
    CMySql& db = m_engine.GetDb();
    const bool current = m_basket.writes == db.GetWrites();
    Execute(80, {m_language, m_user.id, Now(), Remote(), m_trackingId});
    if (current) m_basket.writes = db.GetWrites();
}

void CProfile::ReadBasketTotals(const CSqlTab& row, int user) {
    m_basket = {user, IntColumn(row, "basket_rows"), Column(row, "basket_gross"),
                m_engine.GetDb().GetWrites()};
}

void CProfile::SetBasketTotals(int rows, const CMyStr& gross) {
    m_basket = {m_user.id, rows, gross, m_engine.GetDb().GetWrites()};
}

// The totals the tracking row brought serve while they are the current
// user's and no statement since may have changed the basket.
bool CProfile::HasBasketTotals() const {
    return m_basket.user == m_user.id && m_basket.writes == m_engine.GetDb().GetWrites();
}

// A shop whose visitors have not filled a basket yet has no basket table.
void CProfile::UpdateBasketPresent() {
    m_basketPresent = HasBasketTotals() ? m_basket.rows > 0
                                        : m_engine.GetDb().TableExists("basket") &&
                                              Value(26, {m_trackingId, m_user.id}).ToInt() > 0;
}

CMyStr CProfile::BasketGross() {
    if (HasBasketTotals()) return m_basket.gross;
    return m_engine.OwnValue(kBasketGross, {m_trackingId, m_user.id});
}

bool CProfile::RenewTrackingId(const char* id) {
    if (!m_engine.ExecuteOwn(kRenewTracking, {id, m_user.id, m_language, Remote(), m_trackingId}))
        return false;
    // A visit whose basket is known to be empty has no rows to take along.
    if ((!m_basketHandling || m_basketPresent) && m_engine.ProvisionTable("basket"))
        m_engine.ExecuteOwn(kRenewBasket, {id, m_trackingId});
    LogFormat("Tracking ID '%s' renewed as '%s'", m_trackingId.c_str(), id);
    m_trackingId = id;
    return true;
}

// ---- the user ----

// Read with the country's columns; without a readable country table the
// user is read alone and the country asked about by itself.
bool CProfile::ReadUser(int index, const char* condition,
                        std::initializer_list<CStatementArg> args, User& user) {
    if (!m_engine.ProvisionTable(m_userTable)) return false;
    const CMyStr joined = CMyStr(kUserWithCountry) + condition;
    if (const std::unique_ptr<CSqlTab> row = OpenUserRow(m_engine.OwnStatement(joined, args))) {
        ReadUserColumns(*row, user);
        ReadCountryColumns(*row, "c.", user);
        return true;
    }
    if (m_engine.GetDb().GetErrno() == 0) return false;
    const std::unique_ptr<CSqlTab> row = OpenUserRow(Statement(index, args));
    if (row == nullptr) return false;
    ReadUserColumns(*row, user);
    LoadCountry(user);
    return true;
}

std::unique_ptr<CSqlTab> CProfile::OpenUserRow(const CMyStr& sql) {
    auto row = std::make_unique<CSqlTab>();
    if (sql.IsEmpty() || !row->Open(&m_engine.GetDb(), m_userTable, sql) ||
        row->GetRecordCount() == 0)
        return nullptr;
    return row;
}

void CProfile::ReadUserColumns(const CSqlTab& row, User& user) const {
    user.admin = Column(row, "admin").Left(1) == "T";
    user.id = IntColumn(row, "user");
    user.rights = IntColumn(row, "rights");
    user.country = Column(row, "country");
    user.first = Column(row, "first");
    user.last = Column(row, "last");
    user.street = Column(row, "street");
    user.city = Column(row, "city");
    user.zip = Column(row, "zip");
    user.email = Column(row, "email");
    user.language = Column(row, "language");
    user.permission = Column(row, "permission");
    user.phone = Column(row, "phone");
    user.fax = Column(row, "fax");
    user.company = Column(row, "company");
    user.address = IntColumn(row, "address");
    user.cardInfo = IntColumn(row, "cc_info");
    user.bankInfo = IntColumn(row, "bank_info");
    const CMyStr pricing = Column(row, "pricing");
    user.priceField =
        pricing.IsEmpty() || StrCompareI(pricing, "NULL") == 0 ? "PRICE_RECM" : pricing;
    user.storedPassword = Column(row, "password");
    if (!m_passwords.IsHashing()) user.password = ClearPassword(user.storedPassword);
}

// The caption is the column of the language the user will see: the user's
// own, else the visit's.
void CProfile::ReadCountryColumns(const CSqlTab& row, const CMyStr& prefix, User& user) const {
    user.hasCountry = !Column(row, prefix + "country").IsEmpty();
    if (!user.hasCountry) return;
    const CMyStr& language = user.language.IsEmpty() ? m_language : user.language;
    user.countryCaption = Column(row, prefix + (language.IsEmpty() ? CMyStr("caption") : language));
    user.vat = Column(row, prefix + "vat") == "T";
}

void CProfile::LoadCountry(User& user) {
    CSqlTab country;
    const CMyStr sql = Statement(20, {user.country});
    if (!sql.IsEmpty() && country.Open(&m_engine.GetDb(), "country", sql) &&
        country.GetRecordCount() > 0)
        ReadCountryColumns(country, "", user);
}

void CProfile::LoadUserById(int id) {
    User user;
    if (!ReadUser(19, kUserById, {m_userTable, id}, user)) {
        m_user = User();
        m_user.country = m_engine.GetConfig().ReadValue("country", "ENVIRONMENT", "0049");
        return;
    }
    LogFormat("Entry for User '%d' found in table '%s'", id, m_userTable.c_str());
    AdoptUser(user);
}

// A user without a country row shows no country caption and keeps the tax
// status the visit had.
void CProfile::AdoptUser(const User& user) {
    m_user = user;
    if (!m_user.language.IsEmpty()) m_language = m_user.language;
    m_countryCaption = m_user.countryCaption;
    if (m_user.hasCountry) m_vat = m_user.vat;
}

bool CProfile::ReloadUser() {
    if (m_user.id == 0) return false;
    LoadUserById(m_user.id);
    return m_user.id != 0;
}

bool CProfile::FindUser(const char* name, User& user) {
    CMyStr value = name;
    value.MakeLower();
    const bool email = value.Find('@') >= 0;
    return ReadUser(email ? 18 : 17, email ? kUserByEmail : kUserByLogin, {m_userTable, value},
                    user);
}

// The candidate's row is taken over only when the password matches: a
// failed attempt leaves nothing of the other account in the page. An
// account without a password cannot be entered at all.
int CProfile::Login(const char* name, const char* password) {
    User candidate;
    if (!FindUser(name, candidate)) return m_user.id;
    LogFormat("Entry for Login-ID '%s' found in table '%s'", CMyStr(name).MakeLower().c_str(),
              m_userTable.c_str());
    const int id = LoginAs(candidate, password);
    if (id != 0) WriteTrackingRow();
    return id;
}

int CProfile::LoginAs(const User& candidate, const char* password) {
    const CPasswordHasher::Verdict verdict = m_passwords.Check(candidate.storedPassword, password);
    if (verdict == CPasswordHasher::Verdict::kWrong) {
        m_user = User();
        m_user.country = m_engine.GetConfig().ReadValue("country", "ENVIRONMENT", "0049");
        return 0;
    }
    if (verdict == CPasswordHasher::Verdict::kRightLegacy && StorePassword(candidate.id, password))
        LogFormat("Password of user %d now stored as a hash", candidate.id);
    AdoptUser(candidate);
    if (m_basketHandling) MoveBasketToUser();
    return m_user.id;
}

// The visit's delivery and payment rows go (the user's own come along and
// are set anew); the user's rows of earlier visits join the visit's rows.
// The rows the join matched are the visit's basket rows then, and a fold
// keeps one of every kind: they tell whether the basket holds any.
void CProfile::MoveBasketToUser() {
    m_engine.ExecuteOwn(kDropOrderRows, {m_trackingId});
    CMySql& db = m_engine.GetDb();
    const bool joined =
        m_engine.ExecuteOwn(kJoinBaskets, {m_trackingId, m_user.id, m_user.id, m_trackingId});
    m_basketPresent = joined && db.GetMatchedRows() > 0;
    if (joined && db.GetAffectedRows() > 0) FoldBasket();
}

// Both steps or neither: summed amounts beside the rows they summed would
// count those articles twice. The prices of the folded rows are the
// engine's to renew: they depend on the user's price list and tax.
void CProfile::FoldBasket() {
    CSqlTransaction transaction(m_engine.GetDb());
    if (transaction.IsOpen() &&
        m_engine.ExecuteOwn(kFoldAmounts, {m_trackingId, m_user.id, MaxAmount()}) &&
        m_engine.ExecuteOwn(kFoldRows, {m_trackingId, m_user.id, m_trackingId, m_user.id}))
        transaction.Commit();
}

int CProfile::MaxAmount() const {
    const int limit = m_engine.GetConfig().ReadValue("MAXAMOUNT", "SECURITY").ToInt();
    return limit > 0 ? limit : 9999;
}

bool CProfile::VerifyPassword(const char* password) const {
    return m_user.id != 0 &&
           m_passwords.Check(m_user.storedPassword, password) != CPasswordHasher::Verdict::kWrong;
}

// The statement stays out of the SQL log: it holds the stored form.
bool CProfile::StorePassword(int user, const CMyStr& password) {
    const CMyStr stored = m_passwords.StoredForm(password);
    if (stored.IsEmpty() || !FitPasswordColumn(stored.GetLength())) return false;
    CMySql& db = m_engine.GetDb();
    const int logging = db.SetSqlLogging(0);
    const bool done = m_engine.ExecuteOwn(kSetPassword, {m_userTable, stored, user});
    db.SetSqlLogging(logging);
    LogFormat("Password of user %d %s", user, done ? "stored" : "not stored");
    return done;
}

// A column whose width cannot be read is taken as wide enough.
bool CProfile::FitPasswordColumn(int length) {
    const int width = m_engine.OwnValue(kPasswordWidth, {m_userTable}).ToInt();
    if (width == 0 || width >= length) return true;
    if (!m_engine.ExecuteOwn(kWidenPassword, {m_userTable})) return false;
    LogFormat("Column PASSWORD of table '%s' widened to VARCHAR(255) for password hashes",
              m_userTable.c_str());
    return true;
}

bool CProfile::EndVisitsOf(int user) { return m_engine.ExecuteOwn(kEndVisits, {user}); }

// Registration asks this first, so the user table is provisioned here before
// the first account is stored.
int CProfile::UserIdByEmail(const char* email) {
    if (!m_engine.ProvisionTable(m_userTable)) return 0;
    return Value(27, {m_userTable, email}).ToInt();
}

void CProfile::SetLanguage(const char* language) {
    m_language = language;
    WriteTrackingRow();
    if (m_user.id == 0) return;
    CSqlTab row;
    const CMyStr sql = Statement(19, {m_userTable, m_user.id});
    if (sql.IsEmpty() || !row.Open(&m_engine.GetDb(), m_userTable, sql) ||
        row.GetRecordCount() == 0)
        return;
    row.SetValue("language", language);
    row.Update();
    m_user.language = language;
}

bool CProfile::StoreCardInfo(bool stored) {
    const int time = stored ? Now() : 0;
    if (!Execute(43, {m_userTable, time, m_user.id})) return false;
    m_user.cardInfo = time;
    return true;
}

bool CProfile::StoreBankInfo(bool stored) {
    const int time = stored ? Now() : 0;
    if (!Execute(44, {m_userTable, time, m_user.id})) return false;
    m_user.bankInfo = time;
    return true;
}

bool CProfile::AddFilterColumn() {
    CMySql& db = m_engine.GetDb();
    return db.FieldExists("tracking", "FILTER") || db.Execute(kAddFilter);
}

bool CProfile::StoreFilter(const char* filter) {
    return AddFilterColumn() && Execute(81, {filter, m_trackingId});
}

CMyStr CProfile::ReadFilter() { return AddFilterColumn() ? Value(82, {m_trackingId}) : CMyStr(); }

bool CProfile::SetPermission(const char* permission) {
    if (!m_engine.ExecuteOwn(kSetPermission, {m_userTable, permission, m_user.id})) return false;
    m_user.permission = permission;
    return true;
}

CMyStr CProfile::ClearPassword(const CMyStr& password) {
    CMyStr clear = password;
    return clear.XDecrypt();
}

// ---- placeholders ----

bool CProfile::GetVariable(const char* name, CMyStr& value) const {
    if (StrCompareI(name, "USER") == 0 || StrCompareI(name, "USER.USER") == 0) {
        value = CMyStr::Str(m_user.id);
        return true;
    }
    if (StrCompareI(name, "PRICING") == 0 || StrCompareI(name, "USER.PRICING") == 0) {
        value = m_user.priceField;
        return true;
    }
    return false;
}

// One pass over the text, so that a value put in is never read again; the
// address row is read at the first address placeholder only.
void CProfile::ExpandPlaceholders(CMyStr& text) {
    if (text.Find('-') < 0) return;
    std::unique_ptr<CSqlTab> address;
    text = FillPlaceholders(text, [&](const CMyStr& name, int, CMyStr& replacement) {
        // Every name known here is in capitals: the words between the dashes
        // of the page's own markup are passed over at once.
        CMyStr value;
        if (!name.IsUpper() || !PlaceholderValue(name, address, value)) return false;
        replacement = m_engine.Literal(value);
        return true;
    });
}

// Names with "USER." or "ADDRESS." in front, or none; the user's texts are
// HTML-escaped as a visitor's values.
bool CProfile::PlaceholderValue(const CMyStr& name, std::unique_ptr<CSqlTab>& address,
                                CMyStr& value) {
    if (name == "STRET") {
        value = m_user.street.StrTran(" ", "").HtmlEscape();
        return true;
    }
    if (name == "BASKET_GROSS") {
        value = BasketGross();
        return true;
    }
    static const char kAddress[] = "ADDRESS.";
    if (name.Left(Length(kAddress)) == kAddress)
        return AddressValue(Tail(name, Length(kAddress)), address, value);
    static const char kUser[] = "USER.";
    const CMyStr field = name.Left(Length(kUser)) == kUser ? Tail(name, Length(kUser)) : name;
    return NumberValue(field, value) || UserValue(field, value);
}

bool CProfile::NumberValue(const CMyStr& field, CMyStr& value) const {
    const struct {
        const char* name;
        int value;
    } numbers[] = {{"USER", m_user.id},
                   {"RIGHTS", m_user.rights},
                   {"CC_INFO", m_user.cardInfo},
                   {"BANK_INFO", m_user.bankInfo}};
    for (const auto& number : numbers) {
        if (field != number.name) continue;
        value = CMyStr::Str(number.value);
        return true;
    }
    return false;
}

bool CProfile::UserValue(const CMyStr& name, CMyStr& value) const {
    const struct {
        const char* name;
        const CMyStr& value;
    } fields[] = {{"FIRST", m_user.first},       {"LAST", m_user.last},
                  {"STREET", m_user.street},     {"CITY", m_user.city},
                  {"ZIP", m_user.zip},           {"EMAIL", m_user.email},
                  {"LANGUAGE", m_language},      {"PERMISSION", m_user.permission},
                  {"PASSWORD", m_user.password}, {"PHONE", m_user.phone},
                  {"FAX", m_user.fax},           {"COUNTRY.CAPTION", m_countryCaption},
                  {"COUNTRY", m_user.country},   {"PRICING", m_user.priceField},
                  {"COMPANY", m_user.company}};
    for (const auto& field : fields) {
        if (name != field.name) continue;
        value = field.value.HtmlEscape();
        return true;
    }
    return false;
}

// The active address when the user has one, else the user's own fields.
bool CProfile::AddressValue(const CMyStr& name, std::unique_ptr<CSqlTab>& address, CMyStr& value) {
    if (address == nullptr) address = OpenAddress();
    if (address->GetRecordCount() == 0) return UserValue(name, value);
    if (name == "COUNTRY.CAPTION") {
        value = Column(*address, m_language).HtmlEscape();
        return true;
    }
    static const char* const kColumns[] = {"FIRST", "LAST", "STREET",  "CITY",   "ZIP",
                                           "PHONE", "FAX",  "COUNTRY", "COMPANY"};
    for (const char* column : kColumns) {
        if (name != column) continue;
        value = Column(*address, column).HtmlEscape();
        return true;
    }
    return false;
}

// The user's active address row; a cursor without rows when there is none.
std::unique_ptr<CSqlTab> CProfile::OpenAddress() {
    auto address = std::make_unique<CSqlTab>();
    const CMyStr sql = m_user.address != 0 ? Statement(4, {m_user.address, m_user.id}) : CMyStr();
    if (!sql.IsEmpty()) address->Open(&m_engine.GetDb(), "address", sql);
    return address;
}
