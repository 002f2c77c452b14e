#include "cvendaro.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "cselectbuilder.h"
#include "general.h"

namespace {

constexpr int kBuildNumber = 57;

// A standard exception (an exhausted heap, a failed library call) as the
// error object of the runtime error page: its text is the description.
CError AsError(const std::exception& exception) {
    const bool memory = dynamic_cast<const std::bad_alloc*>(&exception) != nullptr;
    // Without a code of its own the error would report the last errno as cause.
    errno = 0;
    return CError(memory ? CError::kMemoryLow : 0, exception.what(), "cgi/vendaro/cvendaro",
                  __LINE__);
}

// The engine for this request; an error while it is built is answered at once.
std::unique_ptr<CVendaro> BuildEngine(const CVendaro::EngineFactory& build) {
    try {
        return build();
    } catch (const CError& error) {
        CHttpCgi::Write(CHttpCgi::RuntimeErrorPage(CHttpCgi::DefaultHeaderText(), error));
    } catch (const std::exception& exception) {
        CHttpCgi::Write(
            CHttpCgi::RuntimeErrorPage(CHttpCgi::DefaultHeaderText(), AsError(exception)));
    }
    return nullptr;
}

}  // namespace

int CVendaro::s_importMode = 0;
int CVendaro::s_tokenizeMode = 0;

CVendaro::CVendaro(FILE* input, CConfigCache* configs, CMySql* connection)
    : CSqlCgi(input, configs, connection) {
    m_country = m_config.ReadValue("country", "ENVIRONMENT", "0049");
    m_imageDirectory = m_config.ReadValue("img", "DIRECTORIES");
    ApplyDefaultScript();
}

int CVendaro::Serve(const EngineFactory& build) {
    std::unique_ptr<CVendaro> engine = BuildEngine(build);
    if (engine == nullptr) return IsImportMode() || IsTokenizeMode() ? kExitInternal : kExitDone;
    auto answerError = [&engine](const CError& error) {
        engine->LogError(error);
        Write(engine->RuntimeErrorPage(error));
    };
    int status = kExitDone;
    try {
        Write(engine->ProcessRequest());
        status = engine->GetExitStatus();
    } catch (const CError& error) {
        answerError(error);
        status = kExitInternal;
    } catch (const std::exception& exception) {
        answerError(AsError(exception));
        status = kExitInternal;
    }
    engine->LogLine("Response sent to client!");
    return IsImportMode() || IsTokenizeMode() ? status : kExitDone;
}

void CVendaro::SelectRunMode(int argc, const char* const* argv) {
    s_importMode = s_tokenizeMode = 0;
    if (argc != 2) return;
    if (StrCompareI(argv[1], "/import") == 0) {
        s_importMode = 1;
    } else if (StrCompareI(argv[1], "/tokenize") == 0) {
        s_tokenizeMode = 1;
    }
}

// A request without GET values takes them from SCRIPTS "default"; its
// action is used as written there.
void CVendaro::ApplyDefaultScript() {
    if (m_getValues.GetCount() != 0) return;
    ParseQuery(m_getValues, m_config.ReadValue("default", "SCRIPTS"));
    m_action = GetValue("Action");
}

// The words of the standard command table are answered by the standard
// engine without the database, as "logfile" and "servervars" are; every
// other word is a shop action.
CMyStr CVendaro::ProcessRequest() {
    if (m_config.IsUnreadable()) return ConfigurationFailurePage("cannot be read");
    if (m_action == "getversioninfo") return VersionPage();
    if (m_scriptUrl.IsEmpty() && !IsImportMode() && !IsTokenizeMode())
        return VersionText() + "\r\n";
    if (m_config.IsMissing()) return ConfigurationFailurePage("is missing");
    CMyStr result;
    if (!IsStandardCommand(m_action)) {
        WriteRequestLog();
        if (m_action == "exportsetup") return OpenBody(SetupAnswer());
        // The setup page needs no database: an operator can mend the
        // connection settings with it.
        if (m_action == "readsetup" || m_action == "writesetup") return OpenBody(SetupAnswer());
        SelectSection();
        m_db.SetLogFile(GetLogFile());
        if (!Connect()) {
            m_exitStatus = kExitUnusable;
            result = WithStatus(kStatusUnavailable, MessagePage(m_errorMessage, "Error"));
        } else if (m_scriptUrl.IsEmpty()) {
            return CommandLineMode();
        } else if (m_action == "importsetup") {
            return OpenBody(SetupAnswer());
        } else {
            result = DatabaseAnswer();
        }
    }
    result = OpenBody(result.IsEmpty() ? StandardCommand() : PostProcess(result));
    if (!GetValue("setcookie").IsEmpty()) result.SaveFile("response.log");
    return result;
}

// Without its configuration the program would go on with the defaults and
// fail later for reasons that hide this one (a refused database login, a
// missing template). The path and the reason go to standard error, which the
// web server keeps in its error log; the visitor learns neither.
CMyStr CVendaro::ConfigurationFailurePage(const char* failure) {
    m_exitStatus = kExitUnusable;
    std::fprintf(stderr, "vendaro: configuration %s %s: %s\n", m_config.GetName().c_str(), failure,
                 std::strerror(m_config.GetOsError()));
    return WithStatus(kStatusServerError, MessagePage(CMyStr("configuration ") + failure, "Error"));
}

// The administrative setup actions; everyone else is refused.
CMyStr CVendaro::SetupAnswer() {
    if (!IsAdministrator()) return AccessDenied(m_action);
    if (m_action == "exportsetup")
        return MessagePage(GetMessage("MSG_CONFIG_TABLE_EXPORTED", m_config.ExportSetup()),
                           "Setup");
    if (m_action == "importsetup")
        return MessagePage(GetMessage("MSG_CONFIG_TABLE_IMPORTED", ImportSetup()), "Setup");
    return PostProcess(m_action == "readsetup" ? SetupPage() : WriteSetup());
}

CMyStr CVendaro::DatabaseAnswer() {
    DbaseImportRun();
    DispatchAction();
    return SelectAnswer();
}

// With a SELECT the current table is opened first; a selection without
// records answers with FAILRESPONSE and the "not found" message. A selection
// that cannot be opened has no page to show: its error page says so with
// status 404, so that monitors and search engines do not take it for one.
CMyStr CVendaro::SelectAnswer() {
    CMyStr select = GetValue("SELECT");
    if (select.IsEmpty()) return BuildResponse();
    if (!OpenTable(select, m_startRecord, m_recordLimit))
        return WithStatus(kStatusNotFound, MessagePage(m_errorMessage, "Error"));
    if (m_table->GetRecordCount() == 0) {
        if (m_errorMessage.IsEmpty()) m_errorMessage = GetMessage("MSG_SEARCH_NOT_FOUND");
        UseFailResponse();
        PrepareResponse();
    }
    return BuildResponse();
}

// RESPONSE := FAILRESPONSE when one is given; that page is then loaded anew.
void CVendaro::UseFailResponse() {
    CMyStr fail = GetValue("FAILRESPONSE");
    if (fail.IsEmpty()) return;
    SetValue("RESPONSE", fail, 1, kVisitor);
    m_responseText.Empty();
}

// The quick search and a search text without an action section answer
// without the shop actions; a text beginning with "-" is an unfilled
// placeholder, not a search.
int CVendaro::DispatchAction() {
    const CMyStr searchText = GetValue("searchtext");
    int result = VisitorStep();
    if (m_action == "checkid") result = CheckIdAction();
    HidePasswordValues();
    if (m_action == "qsearch") return RunQuickSearch(searchText);
    const bool searching = !searchText.IsEmpty() && searchText[0] != '-';
    if (!m_section.IsEmpty()) {
        result = TextSearch(searching ? searchText : CMyStr());
    } else if (searching) {
        return SectionSearch(searchText);
    }
    result = ShopAction(result);
    FinishAction(result);
    return result;
}

// The account actions prepare the visitor themselves; every other action
// finds it prepared.
int CVendaro::VisitorStep() {
    if (m_action == "login") return LoginAction();
    if (m_action == "logout") return LogoutAction();
    if (m_action == "register") return RegisterAction();
    if (m_action == "changeprofile") return ChangeProfileAction();
    if (m_action == "resetpassword") return ResetPasswordAction();
    return PrepareVisitor();
}

int CVendaro::ShopAction(int result) {
    if (m_action == "cashinit" || (m_action == "sendorder" && !OrdersEnabled())) {
        m_errorMessage = GetMessage("MSG_NOT_IMPLEMENTED");
        return 0;
    }
    if (m_action == "editaddress") return EditAddress(GetValueInt("address"));
    if (m_action == "newaddress") return NewAddress();
    if (m_action == "deleteaddress") return DeleteAddress(GetValueInt("address"));
    if (m_action == "showaddress") return ShowAddresses();
    for (const char* word : {"addbasket", "clearbasket", "editbasket", "editpayment", "editorder",
                             "showorder", "sendorder"}) {
        if (m_action == word) return BasketAction();
    }
    return result;
}

bool CVendaro::IsAdministrator() const {
    return CSqlCgi::IsAdministrator() || (m_profile != nullptr && m_profile->GetUser().admin);
}

void CVendaro::FinishAction(int result) {
    int64_t page = GetValueInt("PAGE");
    if (result == 0) UseFailResponse();
    PrepareResponse();
    if (page != 0) {
        if (m_action == "pagenext") ++page;
        if (m_action == "pageprev") --page;
        m_startRecord = StartOfPage(page);
    }
    m_action = "link";
}

// The first record of a page: pages before the first count as the first,
// and the record number stays within what a page start can hold.
int CVendaro::StartOfPage(int64_t page) const {
    const int64_t start = (std::max<int64_t>(page, 1) - 1) * m_recordLimit + 1;
    return static_cast<int>(std::min<int64_t>(start, kUnlimitedLoop));
}

void CVendaro::PrepareResponse() {
    GetResponse();
    CMyStr field = m_priceField;
    m_responseText = m_responseText.StrTran("-PRICE-", "-" + field.MakeUpper() + "-");
}

// A quick search that found articles keeps its action; the SELECT of the
// request has already answered a list without rows with FAILRESPONSE.
CMyStr CVendaro::BuildResponse() {
    if (m_action == "link" || m_action == "qsearch") return ResponseOrError();
    if (m_action == "getversioninfo") return VersionPage();
    if (m_action == "pagenext") return PageMove(1);
    if (m_action == "pageprev") return PageMove(-1);
    if (m_action == "sendorder") return OrderResponse();
    if (m_action == "cashinit") return PaymentInitResponse();
    return CMyStr();
}

CMyStr CVendaro::OrderResponse() { return CMyStr(); }

CMyStr CVendaro::PaymentInitResponse() { return CMyStr(); }

CMyStr CVendaro::PostProcess(const CMyStr& text) {
    CMyStr result = Expand(text.StrTran("-ERRORMSG-", m_errorMessage));
    result = result.StrTran("-CGI-IMG-", m_imageDirectory);
    CMyStr admin = m_config.ReadValue("admhome", "DIRECTORIES");
    return admin.IsEmpty() ? result : result.StrTran("-ADMHOME_LINK-", admin);
}

CMyStr CVendaro::GetMessage(const char* key, ...) {
    CMyStr format = m_config.ReadValue(key, m_language);
    va_list args;
    va_start(args, key);
    CMyStr text;
    text.FormatV(format, args);
    va_end(args);
    return text;
}

// A failed run says why on standard output and in its exit status, so that
// a run from cron is noticed.
CMyStr CVendaro::CommandLineMode() {
    if (IsImportMode()) {
        m_reportToConsole = true;
        DbaseImportRun();
        return ImportFailure().IsEmpty() ? CMyStr() : BatchFailure(ImportFailure());
    }
    if (IsTokenizeMode()) {
        if (BuildIndex(IndexTable(), true) == 0)
            return BatchFailure("The search index holds no words; the log says why");
        return CMyStr();
    }
    return VersionText() + "\r\n";
}

CMyStr CVendaro::BatchFailure(const CMyStr& reason) {
    m_exitStatus = kExitFailed;
    LogLine(reason);
    return reason + "\n";
}

double CVendaro::TaxValue(const char* column) {
    const CMyStr configured = m_config.ReadValue(column, "TAX");
    if (configured.IsEmpty()) return 0.0;
    double own = 0.0;
    if (m_table->FindField("PROD_TAX") > 0 && m_table->GetDouble("PROD_TAX", own) && own > 0.0) {
        return own;
    }
    return configured.ToDouble();
}

CMyStr CVendaro::BuildSelect(const char* table) {
    CMyStr sql = CSqlCgi::BuildSelect(table);
    if (sql.IsEmpty() || GetValue("searchtext").IsEmpty() || m_searchCondition.IsEmpty())
        return sql;
    CSelectBuilder builder(sql);
    builder.AddCondition(m_searchCondition);
    return builder.Text();
}

void CVendaro::SelectSection() {
    if (m_action.IsEmpty() || m_config.SectionExists(m_action) == 0) return;
    m_section = m_action;
    SetValue("SECTION", m_action, 1, kVisitor);
}

CMyStr CVendaro::VersionText() const {
    CMyStr text;
    return text.Format("Vendaro Scripting Engine, 3.0.1.%d", kBuildNumber);
}

// The server's version is shown only when the configured database answers.
CMyStr CVendaro::VersionPage() {
    CMyStr text = VersionText() + "<br><br>" + PlatformText();
    if (Connect()) text += "<br>MySQL Version " + MySqlVersion();
    return MessagePage(text, "Version");
}
