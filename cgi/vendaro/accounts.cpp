// The visitor preparation and the account actions of the shop engine: login
// (and the password reset mail), logout, registration, profile change,
// password reset, check id.
#include <mysqld_error.h>

#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

#include "cloginlimiter.h"
#include "cmailmessage.h"
#include "cmytime.h"
#include "cpasswordreset.h"
#include "cvendaro.h"
#include "cvisitorchange.h"
#include "general.h"

namespace {

// A language code names a folder and a configuration section: letters only.
bool IsLanguageCode(const CMyStr& code) {
    if (code.IsEmpty() || code.GetLength() > 3) return false;
    for (int i = 0; i < code.GetLength(); ++i) {
        if (!isalpha(static_cast<unsigned char>(code[i]))) return false;
    }
    return true;
}

// One mail address, so that an account mail never goes to a list: one "@",
// and no separator, blank, angle bracket or control byte.
bool IsSingleAddress(const CMyStr& email) {
    int ats = 0;
    for (int i = 0; i < email.GetLength(); ++i) {
        const unsigned char c = static_cast<unsigned char>(email[i]);
        if (c == '@') ++ats;
        if (c <= ' ' || c == 0x7f || std::strchr(",;<>", c) != nullptr) return false;
    }
    return ats == 1;
}

bool IsSecureRequest() {
    const CMyStr https = CHttpCgi::GetEnv("HTTPS");
    return !https.IsEmpty() && StrCompareI(https, "off") != 0;
}

}  // namespace

// The password is no plain column: it is stored in its own form.
const char* const CVendaro::kUserFields[] = {"LOGIN",   "EMAIL",    "FIRST",   "LAST",  "STREET",
                                             "CITY",    "ZIP",      "COMPANY", "PHONE", "FAX",
                                             "COUNTRY", "LANGUAGE", nullptr};

// ---- the visitor ----

int CVendaro::PrepareVisitor() {
    if (m_profile == nullptr) {
        m_profile = std::make_unique<CProfile>(*this);
        const CMyStr users = m_config.ReadValue("USERTABLE", "SECURITY");
        if (!users.IsEmpty()) m_profile->SetUserTable(users);
    }
    m_profile->Start(m_trackingId, true);
    if (m_action == "setlanguage") {
        const CMyStr language = GetValue("NEWLANGUAGE");
        if (language.GetLength() == 3 && IsLanguageCode(language)) {
            m_profile->SetLanguage(language);
            m_action = "link";
        }
    }
    ApplyProfile();
    m_documentRoot += "/" + m_language;
    m_imageDirectory += "/" + m_language;
    SetValue("DATE", CMyTime::DateOfNow());
    SetValue("TIME", CMyTime::TimeOfNow());
    SetValue("USER", m_profile->GetUserId());
    LogFormat("Current Language: %s", m_language.c_str());
    return 1;
}

// A stored language that could not name a folder gives way to the default.
void CVendaro::ApplyProfile() {
    const CProfile::User& user = m_profile->GetUser();
    m_vat = m_profile->HasVat();
    const CMyStr language = m_profile->GetLanguage();
    if (IsLanguageCode(language)) m_language = language;
    m_language.MakeLower();
    m_priceField = user.priceField;
    m_priceField.MakeLower();
    m_cardInfo = user.cardInfo;
    m_bankInfo = user.bankInfo;
}

void CVendaro::UseTrackingId(const CMyStr& id) {
    m_profile->UseTrackingId(id);
    m_trackingId = id;
    SetValue("ID", id);
}

// ---- login and logout ----

int CVendaro::LoginAction() {
    PrepareVisitor();
    const int result = GetValue("sendpassword").IsEmpty() ? LogIn() : SendResetMail();
    m_action = "link";
    return result;
}

// The check, the failure count, the basket's move, fold and new prices and
// the visit's new id are one transaction of the visitor, so that an add of
// the same moment cannot leave a second row. A run again starts from the
// visit as it was.
int CVendaro::LogIn() {
    const CMyStr email = GetValue("email");
    if (email.IsEmpty()) return 0;
    const int before = m_profile->GetUserId();
    const CMyStr visit = m_profile->GetTrackingId();
    const CMyStr renewed = RandomId();
    CLoginLimiter(*this).Provision();
    // The user's rows of earlier visits may join an empty basket: the tables
    // their delivery and payment rows need are made before the transaction.
    ProvisionChangedTables(false);
    int id = 0;
    const bool stored = CVisitorChange(*this, visit).Run([&] {
        UseTrackingId(visit);
        id = LimitedLogin(email);
        if (id == 0 || id == before) return true;
        if (!m_profile->RenewTrackingId(renewed)) return false;
        UseTrackingId(renewed);
        ApplyProfile();
        RepriceBasket();
        return true;
    });
    if (!stored || id == 0) {
        if (!stored) UseTrackingId(visit);
        m_errorMessage = GetMessage("MSG_NO_USER");
        UseFailResponseValue();
        return 0;
    }
    ApplyProfile();
    SetValue("USER", id);
    if (!GetValue("setcookie").IsEmpty()) SetLoginCookies(email);
    return id;
}

// A locked account fails like a wrong password and is not counted again; a
// login clears the account's failures.
int CVendaro::LimitedLogin(const CMyStr& email) {
    CProfile::User account;
    const int candidate = m_profile->FindUser(email, account) ? account.id : 0;
    CLoginLimiter limiter(*this);
    const CMyStr remote = GetEnv("REMOTE_ADDR");
    if (limiter.IsLocked(candidate, remote)) return 0;
    const CMyStr password = GetValue("password");
    const int id = candidate != 0 ? m_profile->LoginAs(account, password) : m_profile->GetUserId();
    if (id == 0) limiter.RecordFailure(candidate, remote);
    if (id != 0 && id == candidate && limiter.UserFailures() > 0) limiter.Forget(id);
    return id;
}

// A guess at the logged-in user's password counts like a failed login: an
// open visit must not serve to try passwords without limit.
bool CVendaro::VerifyCurrentPassword(const CMyStr& password) {
    const int user = m_profile->GetUserId();
    CLoginLimiter limiter(*this);
    const CMyStr remote = GetEnv("REMOTE_ADDR");
    if (limiter.IsLocked(user, remote)) return false;
    if (m_profile->VerifyPassword(password)) return true;
    limiter.RecordFailure(user, remote);
    return false;
}

// The scrambled password goes along only where the operator keeps that form.
void CVendaro::SetLoginCookies(const CMyStr& email) {
    std::vector<std::pair<const char*, CMyStr>> cookies;
    if (!m_profile->IsHashing())
        cookies.emplace_back("PASSWORD", m_profile->GetUser().storedPassword);
    cookies.emplace_back("EMAIL", email);
    for (const auto& [name, value] : cookies) {
        CHttpCookie cookie(name, value);
        cookie.httpOnly = cookie.sameSiteLax = true;
        cookie.secure = IsSecureRequest() ? 1 : 0;
        SetCookie(cookie);
    }
}

// The visit's basket rows become anonymous again and stay with the browser.
int CVendaro::LogoutAction() {
    const bool result = CVisitorChange(*this, m_trackingId).Run([this] {
        return ExecuteStatement(31, {m_trackingId}) && ExecuteStatement(30, {m_trackingId});
    });
    PrepareVisitor();
    m_action = "link";
    return result ? 1 : 0;
}

int CVendaro::CheckIdAction() {
    const CMyStr email = GetValue("email");
    if (!email.IsEmpty() && m_profile != nullptr &&
        StrCompareI(email, m_profile->GetUser().email) == 0 &&
        VerifyCurrentPassword(GetValue("password")))
        return 1;
    m_errorMessage = GetMessage("MSG_NO_USER");
    return 0;
}

// ---- registration and profile ----

int CVendaro::RegisterAction() {
    PrepareVisitor();
    int result = 0;
    if (CheckMailAddress(true) && CheckRequiredFields() && CheckPasswords(true)) {
        result = CreateUser();
    } else {
        UseFailResponseValue();
    }
    m_action = "link";
    return result;
}

// The unique keys of the user table decide between two registrations that
// race: the loser's row is never made (on a cluster its commit fails and the
// run again finds the winner's row). The password is hashed after the commit,
// so that a transaction run again does not hash again.
int CVendaro::CreateUser() {
    const CMyStr email = GetValue("email");
    const CMyStr users = m_profile->GetUserTable();
    int user = 0;
    bool duplicate = false;
    const bool created = m_db.RunTransaction([&](CMySql& db) {
        user = ExecuteStatement(5, {users, email}) ? db.QueryValue("LAST_INSERT_ID()").ToInt() : 0;
        const bool stored = user != 0 && StoreRequestInto(users, 7, {users, user}, kUserFields);
        duplicate = db.GetErrno() == ER_DUP_ENTRY;
        return stored;
    });
    if (!created) {
        if (duplicate) m_errorMessage = GetMessage("MSG_EXISTING_REGINFO");
        return 0;
    }
    if (!m_profile->StorePassword(user, GetValue("password"))) {
        ExecuteOwn("DELETE FROM %s WHERE USER=%d", {users, user});
        return 0;
    }
    const int result = LogIn();
    SendRegistrationMail();
    return result;
}

int CVendaro::ChangeProfileAction() {
    PrepareVisitor();
    const int user = m_profile->GetUserId();
    int result = 0;
    if (user != 0 && CheckMailAddress(false) && CheckPasswords(false) && CheckOldPassword()) {
        const CMyStr users = m_profile->GetUserTable();
        const CMyStr password = GetValue("password");
        if (StoreRequestInto(users, 7, {users, user}, kUserFields) &&
            (password.IsEmpty() || m_profile->StorePassword(user, password))) {
            m_profile->ReloadUser();
            ApplyProfile();
            result = 1;
        }
    } else if (user != 0) {
        UseFailResponseValue();
    }
    m_action = "link";
    return result;
}

// A new mail address or password needs the current password: a visit left
// open must not hand the account over.
bool CVendaro::CheckOldPassword() {
    const CMyStr email = GetValue("email");
    const bool newEmail = !email.IsEmpty() && StrCompareI(email, m_profile->GetUser().email) != 0;
    if ((!newEmail && GetValue("password").IsEmpty()) ||
        VerifyCurrentPassword(GetValue("oldpassword")))
        return true;
    m_errorMessage = GetMessage("MSG_NO_USER");
    return false;
}

void CVendaro::UseFailResponseValue() {
    const CMyStr fail = GetValue("FAILRESPONSE");
    if (!fail.IsEmpty()) SetValue("RESPONSE", fail, 1, kVisitor);
}

bool CVendaro::CheckMailAddress(bool registering) {
    const CMyStr email = GetValue("email");
    if (email.IsEmpty()) {
        if (!registering) return true;
        m_errorMessage = GetMessage("MSG_INVALID_REGINFO");
        return false;
    }
    if (!IsSingleAddress(email)) {
        m_errorMessage = GetMessage("MSG_INVALID_EMAIL");
        return false;
    }
    const int owner = m_profile->UserIdByEmail(email);
    if (owner == 0 || (!registering && owner == m_profile->GetUserId())) return true;
    m_errorMessage = GetMessage("MSG_EXISTING_REGINFO");
    return false;
}

bool CVendaro::CheckRequiredFields() {
    bool complete = true;
    for (const char* field : {"last", "first", "street", "city", "zip"}) {
        if (GetValue(field).IsEmpty()) complete = false;
    }
    if (!complete) m_errorMessage = GetMessage("MSG_MISSING_REGINFO");
    return complete;
}

// A registration needs both passwords; a profile change with both empty
// keeps the stored one. Otherwise they must be equal.
bool CVendaro::CheckPasswords(bool registering) {
    const CMyStr password = GetValue("password");
    const CMyStr reply = GetValue("pwreply");
    if (registering && (password.IsEmpty() || reply.IsEmpty())) {
        m_errorMessage = GetMessage("MSG_PW_MISSING");
        return false;
    }
    if (reply == password) return true;
    m_errorMessage = GetMessage("MSG_PW_NOMATCH");
    return false;
}

bool CVendaro::StoreRequestInto(const char* table, int index,
                                std::initializer_list<CStatementArg> args,
                                const char* const* columns, int owner) {
    const CMyStr sql = FormatStatement(index, args);
    CSqlTab row;
    if (sql.IsEmpty() || !row.Open(&m_db, table, sql) || row.GetRecordCount() == 0) return false;
    int rowOwner = 0;
    if (owner != 0 && (!row.GetInt("USER", rowOwner) || rowOwner != owner)) {
        LogFormat("Row of table '%s' refused: it belongs to user %d", table, rowOwner);
        return false;
    }
    for (const char* const* column = columns; *column != nullptr; ++column) {
        if (row.FindField(*column) == 0) continue;
        CMyStr joined;
        for (int n = 1;; ++n) {
            const CMyStr value = GetValue(*column, n);
            if (value.IsEmpty()) break;
            joined += (n > 1 ? "," : "") + value;
        }
        if (!joined.IsEmpty()) row.SetValue(*column, joined);
    }
    return row.GetPendingChanges().IsEmpty() || row.Update();
}

// ---- password reset ----

// Without a new password in the POST the action answers with the form; a
// failed password check answers FAILRESPONSE, which may show the form again
// (the request's token fills -TOKEN-). The mailed link names no page: it
// opens EMAIL "PWResetResponse".
int CVendaro::ResetPasswordAction() {
    PrepareVisitor();
    m_action = "link";
    if (GetValue("Response").IsEmpty())
        SetValue("Response", m_config.ReadValue("PWResetResponse", "EMAIL"));
    CPasswordReset reset(*this);
    const CMyStr token = GetValue("token");
    const int user = reset.UserOf(token);
    if (user == 0) {
        m_errorMessage = GetMessage("MSG_NO_USER");
        return 0;
    }
    if (PostValues().FindName("password") == 0) return 1;
    return CheckPasswords(true) && SetPasswordByToken(reset, token, user) ? 1 : 0;
}

// The token is spent first, so that of two forms sent with one link only one
// sets a password. The account's failed logins go with the old password.
bool CVendaro::SetPasswordByToken(CPasswordReset& reset, const CMyStr& token, int user) {
    if (!reset.Spend(token) || !m_profile->StorePassword(user, GetValue("password"))) {
        m_errorMessage = GetMessage("MSG_NO_USER");
        return false;
    }
    m_profile->EndVisitsOf(user);
    CLoginLimiter(*this).Forget(user);
    LogFormat("New password for user %d set with a reset link", user);
    return true;
}

// ---- account mails ----

// The answer is the same whether or not the name belongs to an account. An
// empty name would find the accounts without a login name.
int CVendaro::SendResetMail() {
    const CMyStr name = GetValue("email");
    CProfile::User user;
    if (!name.IsEmpty() && m_profile->FindUser(name, user)) MailResetLink(user);
    const CMyStr next = m_config.ReadValue("PWSendOKResponse", "EMAIL");
    if (!next.IsEmpty()) SetValue("RESPONSE", next, 1, kEngine);
    return 1;
}

// A template without the link gets it appended: the mail is useless without.
void CVendaro::MailResetLink(const CProfile::User& user) {
    const CMyStr token = CPasswordReset(*this).Issue(user.id);
    if (token.IsEmpty()) {
        LogFormat("No password reset mail for user %d: none may be sent now", user.id);
        return;
    }
    CMyStr name = m_config.ReadValue("PWMAILBODY", "EMAIL");
    if (name.IsEmpty()) name = m_config.ReadValue("REGMAILBODY", "EMAIL");
    CMyStr body = MailTemplate(name, "To choose a new password, open -RESETLINK-\r\n");
    if (body.Find("-RESETLINK-") < 0) body += "\r\n-RESETLINK-\r\n";
    body = ReplaceByLiteral(body, "-RESETLINK-",
                            GetScriptUrl() + "?Action=resetpassword&token=" + token);
    body = ReplaceByLiteral(body, "-PASSWORD-", CMyStr());
    if (!SendAccountMail(user, body))
        LogFormat("Password reset mail for user %d not sent", user.id);
}

void CVendaro::SendRegistrationMail() {
    CProfile::User user;
    bool sent = m_profile->FindUser(GetValue("email"), user);
    if (sent) {
        const char* fallback = m_profile->IsHashing() ? "Your account -USER- is ready.\r\n"
                                                      : "Your password is '-PASSWORD-'";
        CMyStr body = MailTemplate(m_config.ReadValue("REGMAILBODY", "EMAIL"), fallback);
        sent = SendAccountMail(user, ReplaceByLiteral(body, "-PASSWORD-", user.password));
    }
    LogLine(sent ? "Registration information sent" : "Failed to send registration information");
    if (sent) return;
    // The account exists and its visitor is logged in: the page says only
    // that the mail did not go out.
    m_errorMessage = GetMessage("MSG_MAIL_FAILED");
}

// The mail goes to the one address stored for the user, never to an address
// the request brings, and shows none of the request's password values.
bool CVendaro::SendAccountMail(const CProfile::User& user, const CMyStr& body) {
    if (!IsSingleAddress(user.email)) {
        LogFormat("No account mail for user %d: the stored address is no single address", user.id);
        return false;
    }
    CMailMessage message;
    CMyStr server;
    int timeout = 0;
    MailParameters("EMAIL", message, server, timeout);
    message.SetFromName(m_config.ReadValue("FROMNAME", "EMAIL"));
    message.SetSubject(m_config.ReadValue("REGCAPTION", "EMAIL"));
    message.SetTo(user.email);
    HidePasswordValues();
    const CMyStr text = ReplaceByLiteral(body, "-USER-", CMyStr::Str(user.id));
    message.SetBody(OpenLiterals(ReplaceRequestValues(text)));
    return SendMail(message, server, timeout);
}

// The file name in the template folder of the visitor's language; fallback
// when there is none.
CMyStr CVendaro::MailTemplate(const CMyStr& name, const char* fallback) {
    CMyStr body = fallback;
    const CMyStr path = m_documentRoot + "/" + name;
    if (!name.IsEmpty() && IsInsideRoot(m_documentRoot, path) && FileExists(path)) {
        LogFormat(" ... Processing Mail body template file %s ...", path.c_str());
        body.LoadFile(path, false);
        body = WithoutMarkers(body);
    }
    return body;
}

// Pages and mails never show what a visitor typed as a password: the
// request's password values (and an old PASSWORD cookie) become empty.
void CVendaro::HidePasswordValues() {
    for (const char* name : {"password", "pwreply", "oldpassword"}) SetValue(name, "");
}
