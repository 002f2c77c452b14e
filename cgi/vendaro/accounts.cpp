// The visitor preparation and the account actions of the shop engine: login
// (and the password mail), logout, registration, profile change, check id.
#include <cctype>

#include "cmailmessage.h"
#include "cmytime.h"
#include "cvendaro.h"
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

}  // namespace

const char* const CVendaro::kUserFields[] = {"LOGIN",  "EMAIL",   "PASSWORD", "FIRST",   "LAST",
                                             "STREET", "CITY",    "ZIP",      "COMPANY", "PHONE",
                                             "FAX",    "COUNTRY", "LANGUAGE", nullptr};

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

void CVendaro::RenewTrackingId() {
    const CMyStr id = RandomId();
    if (!m_profile->RenewTrackingId(id)) return;
    m_trackingId = id;
    SetValue("ID", id);
}

// ---- login and logout ----

int CVendaro::LoginAction() {
    PrepareVisitor();
    const int result = GetValue("sendpassword").IsEmpty() ? LogIn() : SendAccountMail(false);
    m_action = "link";
    return result;
}

int CVendaro::LogIn() {
    const CMyStr email = GetValue("email");
    if (email.IsEmpty()) return 0;
    const int before = m_profile->GetUserId();
    const int id = m_profile->Login(email, GetValue("password"));
    if (id == 0) {
        m_errorMessage = GetMessage("MSG_NO_USER");
        UseFailResponseValue();
        return 0;
    }
    if (id != before) RenewTrackingId();
    ApplyProfile();
    if (id != before) RepriceBasket();
    SetValue("USER", id);
    if (!GetValue("setcookie").IsEmpty()) {
        for (const auto& [name, value] :
             {std::make_pair("PASSWORD", m_profile->GetUser().storedPassword),
              std::make_pair("EMAIL", email)}) {
            CHttpCookie cookie(name, value);
            cookie.httpOnly = cookie.sameSiteLax = true;
            SetCookie(cookie);
        }
    }
    return id;
}

// The visit's basket rows become anonymous again and stay with the browser.
int CVendaro::LogoutAction() {
    ExecuteStatement(31, {m_trackingId});
    const bool result = ExecuteStatement(30, {m_trackingId});
    PrepareVisitor();
    m_action = "link";
    return result ? 1 : 0;
}

int CVendaro::CheckIdAction() {
    const CMyStr email = GetValue("email");
    if (!email.IsEmpty() && m_profile != nullptr &&
        m_profile->CheckCredentials(email, GetValue("password")))
        return 1;
    m_errorMessage = GetMessage("MSG_NO_USER");
    return 0;
}

// ---- registration and profile ----

int CVendaro::RegisterAction() {
    PrepareVisitor();
    int result = 0;
    if (CheckMailAddress(true) && CheckRequiredFields() && CheckPasswords(true)) {
        const CMyStr email = GetValue("email");
        const CMyStr users = m_profile->GetUserTable();
        if (ExecuteStatement(5, {users, email}) &&
            StoreRequestInto(users, 6, {users, email}, kUserFields)) {
            result = LogIn();
            SendAccountMail(true);
        }
    } else {
        UseFailResponseValue();
    }
    m_action = "link";
    return result;
}

int CVendaro::ChangeProfileAction() {
    PrepareVisitor();
    const int user = m_profile->GetUserId();
    int result = 0;
    if (user != 0 && CheckMailAddress(false) && CheckPasswords(false)) {
        const CMyStr users = m_profile->GetUserTable();
        if (StoreRequestInto(users, 7, {users, user}, kUserFields)) {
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
    if (email.Find('@') < 0) {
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

// ---- account mails ----

// The mail goes to the address stored for the user that the request names,
// never to an address the request brings.
int CVendaro::SendAccountMail(bool registering) {
    CProfile::User user;
    bool sent = m_profile->FindUser(GetValue("email"), user);
    if (sent) {
        CMailMessage message;
        CMyStr server;
        int timeout = 0;
        MailParameters("EMAIL", message, server, timeout);
        message.SetFromName(m_config.ReadValue("FROMNAME", "EMAIL"));
        message.SetSubject(m_config.ReadValue("REGCAPTION", "EMAIL"));
        message.SetTo(user.email);
        message.SetCc(m_config.ReadValue("DESTINATION", "EMAIL"));
        message.SetBody(AccountMailBody(user));
        sent = SendMail(message, server, timeout);
    }
    if (registering) {
        LogLine(sent ? "Registration information sent" : "Failed to send registration information");
        // The account exists and its visitor is logged in: the page says
        // only that the mail did not go out.
        if (!sent) m_errorMessage = GetMessage("MSG_MAIL_FAILED");
    } else {
        const CMyStr next =
            sent ? m_config.ReadValue("PWSendOKResponse", "EMAIL") : GetValue("FAILRESPONSE");
        if (!next.IsEmpty()) SetValue("RESPONSE", next, 1, sent ? kEngine : kVisitor);
    }
    if (!sent && m_errorMessage.IsEmpty()) m_errorMessage = GetMessage("MSG_NO_USER");
    return sent ? 1 : 0;
}

CMyStr CVendaro::AccountMailBody(const CProfile::User& user) {
    CMyStr body = "Your password is '-PASSWORD-'";
    const CMyStr name = m_config.ReadValue("REGMAILBODY", "EMAIL");
    const CMyStr path = m_documentRoot + "/" + name;
    if (!name.IsEmpty() && IsInside(m_documentRoot, path) && FileExists(path)) {
        LogFormat(" ... Processing Mail body template file %s ...", path.c_str());
        body.LoadFile(path, false);
    }
    body = ReplaceByLiteral(body, "-PASSWORD-", user.password);
    body = ReplaceByLiteral(body, "-USER-", CMyStr::Str(user.id));
    return OpenLiterals(ReplaceRequestValues(body));
}
