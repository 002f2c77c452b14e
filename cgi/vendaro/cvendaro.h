// CVendaro: the shop engine, the one engine object of the process. It adds
// the shop's settings to the template engine and drives the request: the
// version answers, the request log, the connection, the action dispatch, the
// current table of the request value SELECT, the response page and its
// expansion, and the standard commands.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "csqlcgi.h"

class CVendaro : public CSqlCgi {
public:
    using EngineFactory = std::function<std::unique_ptr<CVendaro>()>;

    // configs and connection, when given, are lent by a process that
    // serves many requests (see CSqlCgi).
    explicit CVendaro(FILE* input = stdin, CConfigCache* configs = nullptr,
                      CMySql* connection = nullptr);

    // Builds the engine and writes its answer to standard output. An error
    // object or standard exception thrown while the engine is built or the
    // request runs is answered with the runtime error page (and logged when
    // a log file exists). Returns the exit status, 0.
    static int Serve(const EngineFactory& build);

    // Reads the maintenance switch: exactly one argument "/import" or
    // "/tokenize" (any case) selects its mode; anything else selects none.
    static void SelectRunMode(int argc, const char* const* argv);
    static bool IsImportMode() { return s_importMode != 0; }
    static bool IsTokenizeMode() { return s_tokenizeMode != 0; }

    // Runs the whole request; the caller writes the text. A configuration
    // file that cannot be read answers with an error page, status 500.
    CMyStr ProcessRequest();
    CMyStr VersionText() const override;
    CMyStr VersionPage();

    // Runs the action of the request and ends it with FinishAction; returns
    // its result, 0 for failure.
    virtual int DispatchAction();
    // The common end of every action: FAILRESPONSE after a failure, the
    // response page loaded, the start record moved by PAGE, action "link".
    void FinishAction(int result);
    // The page the action at this moment answers with; empty for the
    // standard commands.
    CMyStr BuildResponse();
    // The error message, the template expansion and the directory
    // placeholders of the final page.
    CMyStr PostProcess(const CMyStr& text);
    // The message text of key in the visitor's language, filled printf-style.
    CMyStr GetMessage(const char* key, ...);
    // The work of the maintenance modes; the version line otherwise.
    CMyStr CommandLineMode();
    CMyStr BuildSelect(const char* table) override;
    // The tax value of a price column: section TAX, key column (0 when
    // empty), or the current record's PROD_TAX when that is above 0.
    double TaxValue(const char* column) override;
    virtual CMyStr OrderResponse();
    virtual CMyStr PaymentInitResponse();
    // Requests the web server authenticated, and visitors logged in as a
    // user whose ADMIN column is "T".
    bool IsAdministrator() const override;

    // The visitor's part of every shop request: the tracking row and user
    // of the profile, the language (also of the template and image folders),
    // DATE, TIME and USER. Returns 1; a visitor without a tracking row stays
    // anonymous.
    int PrepareVisitor();

    // The account actions; 0 for failure, with the message key's text as
    // error message.
    int LoginAction();
    int LogoutAction();
    int RegisterAction();
    int ChangeProfileAction();
    int CheckIdAction();

    // The address actions for the logged-in user; 0 without one.
    int EditAddress(int id);
    int ActivateAddress(int id);
    int NewAddress();
    int DeleteAddress(int id);
    int ShowAddresses();

protected:
    // The configuration section that the request names, in lower case.
    CMyStr m_section;
    CMyStr m_country;
    CMyStr m_imageDirectory;
    // The column that holds the customer's price.
    CMyStr m_priceField = "PRICE_RECM";
    // Appended to the SELECT of a request with a search text.
    CMyStr m_searchCondition;
    // The visitor's tax flag and the times card and bank data were stored.
    bool m_vat = true;
    int m_cardInfo = 0;
    int m_bankInfo = 0;

private:
    // Columns that the visitor's own forms may set; every other column (ids,
    // rights, prices, permissions, owners) never comes from the request.
    static const char* const kUserFields[];
    static const char* const kAddressFields[];

    void ApplyDefaultScript();
    // Copies the profile's tax flag, language, price field and card and
    // bank times into the engine.
    void ApplyProfile();
    // A fresh tracking id for the visit after a login, so that no login
    // rides an id someone else chose or saw.
    void RenewTrackingId();
    int LogIn();
    int SendAccountMail(bool registering);
    CMyStr AccountMailBody(const CProfile::User& user);
    bool CheckMailAddress(bool registering);
    bool CheckRequiredFields();
    bool CheckPasswords(bool registering);
    void UseFailResponseValue();
    // Stores the request's non-empty values of the allowed columns into the
    // row of table that statement index selects (several values of one
    // name joined with ","); false when no row opens or the write fails.
    bool StoreRequestInto(const char* table, int index, std::initializer_list<CStatementArg> args,
                          const char* const* columns, int owner = 0);
    int ShopAction(int result);
    void SelectSection();
    // The plain error page of a configuration file that exists but cannot
    // be read; its path and the reason are written to standard error.
    CMyStr UnreadableConfigurationPage() const;
    CMyStr DatabaseAnswer();
    CMyStr SelectAnswer();
    // Loads the response page and points its "-PRICE-" at the price field.
    void PrepareResponse();
    void UseFailResponse();
    int VisitorStep();
    int StartOfPage(int64_t page) const;

    static int s_importMode;
    static int s_tokenizeMode;
};
