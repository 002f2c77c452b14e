// CVendaro: the shop engine, the one engine object of the process. It adds
// the shop's settings to the template engine and drives the request: the
// version answers, the request log, the connection, the action dispatch, the
// current table of the request value SELECT, the response page and its
// expansion, and the standard commands.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "csqlcgi.h"

class CPasswordReset;

class CVendaro : public CSqlCgi {
public:
    using EngineFactory = std::function<std::unique_ptr<CVendaro>()>;

    // configs and connection, when given, are lent by a process that
    // serves many requests (see CSqlCgi).
    explicit CVendaro(FILE* input = stdin, CConfigCache* configs = nullptr,
                      CMySql* connection = nullptr);

    // Exit statuses of the maintenance modes; a request always ends with
    // kExitDone, its failures being answered by the page.
    static constexpr int kExitDone = 0;
    // The conversion or the index build failed (the reason is printed).
    static constexpr int kExitFailed = 1;
    // The configuration is missing or unreadable, or the database cannot
    // be reached.
    static constexpr int kExitUnusable = 2;
    // An internal error ended the run (the runtime error page is printed).
    static constexpr int kExitInternal = 3;

    // Builds the engine and writes its answer to standard output. An error
    // object or standard exception thrown while the engine is built or the
    // request runs is answered with the runtime error page (and logged when
    // a log file exists). Returns the exit status.
    static int Serve(const EngineFactory& build);

    // Reads the maintenance switch: exactly one argument "/import" or
    // "/tokenize" (any case) selects its mode; anything else selects none.
    static void SelectRunMode(int argc, const char* const* argv);
    static bool IsImportMode() { return s_importMode != 0; }
    static bool IsTokenizeMode() { return s_tokenizeMode != 0; }

    // Runs the whole request; the caller writes the text. A configuration
    // file that is missing or cannot be read answers with an error page,
    // status 500.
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
    // The exit status of a maintenance mode after ProcessRequest.
    int GetExitStatus() const { return m_exitStatus; }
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
    // With a live token from a reset mail: the form (1), or, with password
    // and pwreply in the POST, the new password stored, the token spent and
    // every visit of the user logged out (1). An unknown, spent or expired
    // token gives 0 with MSG_NO_USER.
    int ResetPasswordAction();

    // The address actions for the logged-in user; 0 without one.
    int EditAddress(int id);
    int ActivateAddress(int id);
    int NewAddress();
    int DeleteAddress(int id);
    int ShowAddresses();

    // Searches of the longest text: words beyond these are not searched, and
    // a word is cut at the width of the token column (in characters).
    static constexpr int kMaxSearchWords = 16;
    static constexpr int kTokenWidth = 20;

    // Builds the quick search's token index in table from the rows of QSEARCH
    // "token_base_product" (all of product when empty) and, when given,
    // "token_base_foreign". An existing table is dropped first with rebuild
    // and kept as it is (1) without. 1 when the last pass tokenized a row.
    int BuildIndex(const char* table, bool rebuild);
    // The articles whose index holds every word of text, as column prod_no
    // of the temporary table result (each article once). Returns how many;
    // 0 when none (MSG_SEARCH_NOT_FOUND) or a word is a trash word
    // (MSG_SEARCH_INVALID_TOKEN).
    int QuickSearch(const char* result, const CMyStr& text);
    // The quick search into table "found" and the response page from the
    // page PAGE; after a failure SELECT is dropped and FAILRESPONSE answers.
    // Returns QuickSearch's count.
    int RunQuickSearch(const CMyStr& text);
    // The section's SEARCHTEXT condition for every word of text, joined into
    // the search condition of the listing. 0, with a condition no record
    // meets, when a word is a trash word or the section has no SEARCHTEXT.
    int TextSearch(const CMyStr& text);
    // Whether word is listed in the trash table of the request's section
    // (QSEARCH without one), "trash" when that names none; letter case is
    // ignored. No word is trash without the table.
    bool IsTrashWord(const CMyStr& word);

    // The words of a search text: split at blanks, or at "+" in a text
    // without a blank; trimmed, empty ones dropped, at most kMaxSearchWords,
    // each cut at kTokenWidth characters.
    static std::vector<CMyStr> SearchWords(const CMyStr& text);
    // The index words of one column value, split at the tokenizer's
    // separators and cut at kTokenWidth characters, appended to words unless
    // seen (a word in lower case, also filled by this call) or in trash
    // (lower case). The first spelling stays.
    static void AddTokens(const char* value, const std::set<std::string>& trash,
                          std::set<std::string>& seen, std::vector<CMyStr>& words);

    // The basket actions on the visitor's own rows (tracking id and user id);
    // 0 for failure.
    int AddBasket();
    int EditBasket();
    int ClearBasket();
    // Sets the amount of article in the visitor's basket and prices the row:
    // with row 0 the amount is added to the row of the request's COLOR and
    // SIZE (a new row when there is none); otherwise row (a RECNO the caller
    // found among the visitor's rows) takes the amount, and amount 0
    // deletes it. Delivery and payment follow. 0 for failure.
    int UpdateBasket(const CMyStr& article, int amount, int row);
    // Prices the visitor's basket row (RECNO) for amount from the article's
    // product row, which becomes the current table; 0 for failure or an
    // unknown article.
    int PriceRow(const CMyStr& article, int amount, int row);
    // Prices every article row of the visitor's basket again, then delivery
    // and payment: after a login the customer's price list and tax apply.
    void RepriceBasket();
    // The factor a total applies to each value of its column: field (such
    // as "PRICE-TAX-") loses its "-BRUTTO-", "-NETTO-" and "-TAX-" markers
    // and keeps the column name; 0 sums the plain values.
    double TotalMultiplier(CMyStr& field) override;
    // The shop's conditions: user, admin, ccinfo, bankinfo, validinfo,
    // cashpayment, HASFEATURE(table, column); anything else as the template
    // engine evaluates it.
    int FeatureValue(const char* condition) override;
    // HASFEATURE(table, column): the rows of table whose column holds the
    // current record's value; -1 without HASFEATURE, 0 without a comma or
    // such a column.
    int HasFeatureCount(const char* expression) override;
    // Every -FEATURELIST(scope,file)- replaced by the include file expanded
    // with that scope.
    CMyStr ExpandFeatureLists(const CMyStr& text) override;

    // Payment and delivery: the basket's one DELIVERY row and one PAYMENT
    // row. EditOrder stores the request's cargo note, or its payment and
    // delivery choice; RefreshOrderRows makes both rows exist and fit each
    // other and returns the payment number.
    int EditOrder();
    int RefreshOrderRows();
    // A delivery method written into the DELIVERY row: whether it collects
    // cash, and the row's gross charge (empty when the row was not
    // written).
    struct DeliveryCharge {
        bool cash = false;
        CMyStr gross;
    };
    // The delivery method number into the DELIVERY row, charged unless the
    // basket value reaches its free threshold; a method that cannot be read
    // collects no cash.
    DeliveryCharge SetDeliveryRow(int number);
    // The payment method number into the PAYMENT row; 0 for failure.
    int SetPaymentRow(int number);
    // The first method offered for the visitor's country; 1 when none is.
    int DefaultDelivery();
    int DefaultPayment(bool cash);
    // The country whose methods the visitor may choose: the active
    // address's country, else the profile's.
    CMyStr VisitorCountry();

    // Whether sendorder places orders (ENVIRONMENT "ORDERS" = 1).
    bool OrdersEnabled() const;
    // Places the logged-in visitor's basket as an order and mails the
    // confirmation; returns the order number (also the value ORDERID), 0
    // when no order was placed, with the message key's text as error
    // message.
    int SendOrder();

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
    // The current delivery or payment collects cash.
    bool m_cashPayment = false;
    int m_exitStatus = kExitDone;

private:
    // Columns that the visitor's own forms may set; every other column (ids,
    // rights, prices, permissions, owners) never comes from the request.
    static const char* const kUserFields[];
    static const char* const kAddressFields[];

    void ApplyDefaultScript();
    // Copies the profile's tax flag, language, price field and card and
    // bank times into the engine.
    void ApplyProfile();
    // Takes id as the visit's tracking id in the profile, the engine and the
    // page's ID, without touching a table. A login gives the visit a fresh
    // one, so that no login rides an id someone else chose or saw.
    void UseTrackingId(const CMyStr& id);
    int LogIn();
    // The profile's login behind the lock-out of repeated failures; the
    // user id, 0 for a failure.
    int LimitedLogin(const CMyStr& email);
    // Whether password is the logged-in user's, behind the same lock-out.
    bool VerifyCurrentPassword(const CMyStr& password);
    // The EMAIL cookie (and, with scrambled passwords, PASSWORD), kept from
    // page scripts and other sites' requests, and sent over HTTPS only when
    // the request came that way.
    void SetLoginCookies(const CMyStr& email);
    // The user row of a valid registration with the request's fields; the
    // new user id, or 0 (MSG_EXISTING_REGINFO when a unique key refused it).
    int CreateUser();
    // Returns 1 whatever became of the mail.
    int SendResetMail();
    bool SetPasswordByToken(CPasswordReset& reset, const CMyStr& token, int user);
    void MailResetLink(const CProfile::User& user);
    void SendRegistrationMail();
    bool SendAccountMail(const CProfile::User& user, const CMyStr& body);
    CMyStr MailTemplate(const CMyStr& name, const char* fallback);
    void HidePasswordValues();
    bool CheckMailAddress(bool registering);
    bool CheckRequiredFields();
    bool CheckPasswords(bool registering);
    bool CheckOldPassword();
    void UseFailResponseValue();
    // Stores the request's non-empty values of the allowed columns into the
    // row of table that statement index selects (several values of one
    // name joined with ","); false when no row opens or the write fails.
    bool StoreRequestInto(const char* table, int index, std::initializer_list<CStatementArg> args,
                          const char* const* columns, int owner = 0);
    int ShopAction(int result);
    void SelectSection();
    // The status 500 page for a configuration file that is missing or
    // cannot be read; failure completes "configuration ...". Its path and
    // the reason are written to standard error.
    CMyStr ConfigurationFailurePage(const char* failure);
    // The reason of a failed maintenance run, as the line it prints.
    CMyStr BatchFailure(const CMyStr& reason);
    CMyStr SetupAnswer();
    CMyStr DatabaseAnswer();
    CMyStr SelectAnswer();
    // Loads the response page and points its "-PRICE-" at the price field.
    void PrepareResponse();
    void UseFailResponse();
    int VisitorStep();

    // The five amounts of a basket line, written with two decimals.
    struct LinePrices {
        CMyStr price, taxPrice, net, gross, tax;
    };
    // The basket and order actions, one visitor's at a time.
    int BasketAction();
    // The basket action of the request other than sendorder, inside the
    // visitor's transaction; 0 for failure (the transaction is rolled back).
    int ChangeBasket();
    // Makes the tables that a basket change (with `ordering`: an order)
    // may write, before its transaction begins.
    void ProvisionChangedTables(bool ordering);
    // The prices of amount units of the current record in the price field,
    // with the visitor's tax treatment.
    LinePrices PricesOfRecord(int amount);
    // Opens the product row of article as the current table; false when
    // the shop has no such article.
    bool OpenArticle(const CMyStr& article);
    // The current record's prices for amount into basket row (RECNO).
    int WriteRowPrices(int amount, int row);
    int AddToBasket(const CMyStr& article, int amount);
    int InsertRow(const CMyStr& article, int amount, const CMyStr& color, const CMyStr& size);
    // The current record's prices for amount into basket row (RECNO),
    // together with the amount in one statement.
    int WriteRowAmount(int amount, int row);
    // An amount from 1 to SECURITY "MAXAMOUNT"; others are logged.
    bool IsAllowedAmount(int64_t amount) const;
    int MaxAmount() const;
    // The positive whole number of SECURITY key, else fallback.
    int SecurityLimit(const char* key, int fallback) const;
    // The request value name as an integer: false, value unchanged, unless
    // it is a plain decimal number within the int range.
    bool RequestInteger(const char* name, int& value) const;
    int SetCargo(const CMyStr& cargo);
    int ChooseFromRequest();
    void ChoosePayment(int number);
    // The delivery method of the current record into the DELIVERY row,
    // charged while basketValue is below its free threshold; the row's
    // gross charge, empty when the row could not be written.
    CMyStr WriteDeliveryRow(double basketValue);
    int ChooseDelivery(int number);
    // Whether the method number of the statement's table (delivery or
    // payment) is offered in the visitor's country.
    bool IsOffered(const char* statement, int number);
    // Whether the basket's delivery and payment rows hold methods offered
    // in the visitor's country; with missingCounts a missing row counts as
    // offered (the refresh creates it with the country's default).
    bool HasOfferedMethods(bool missingCounts);
    // The message key that refuses the visitor's order, null when it may
    // be placed: gross is then the basket's total at the current prices.
    const char* OrderRefusal(double& gross);
    // The new order's number, 0 when it could not be stored.
    int PlaceOrder(double gross);
    int OrderRefused(const char* key);
    void SendOrderMails(int order);
    bool SendOrderMail(const CMyStr& to, int order, const CMyStr& body);
    CMyStr OrderMailBody(int order);
    CMyStr OrderMailTemplate();
    void SetCashFlag(bool cash);
    // What a refresh of the order rows reads of the basket.
    struct OrderRows {
        int deliveryRows = 0;
        // The DELIVERY row's method exists and is offered in the country.
        bool deliveryOffered = false;
        // The PAYMENT row's method; 0 when it has none the shop knows.
        int payment = 0;
        bool cashPayment = false;
        bool paymentOffered = false;
        // The gross value of the visitor's articles.
        CMyStr basketValue;
        // The count and gross sum (two places) of the rows beside the
        // DELIVERY rows.
        int otherRows = 0;
        CMyStr otherGross;
    };
    // The basket's order rows, the DELIVERY row's method as the current
    // record.
    OrderRows ReadOrderRows();
    // The DELIVERY row made to hold an offered method, priced for the
    // basket's value.
    DeliveryCharge RefreshDeliveryRow(const OrderRows& rows);
    // The basket's totals after the DELIVERY row was written, where rows
    // and the charge tell them.
    void NoteBasketTotals(const OrderRows& rows, const DeliveryCharge& delivery);
    // The delivery method of the current record into the DELIVERY row,
    // priced for basketValue.
    DeliveryCharge WriteDeliveryOfRecord(const CMyStr& basketValue);
    // The payment of the PAYMENT row when it is offered and its cash mode
    // fits the delivery's; 0 otherwise.
    int FittingPayment(const OrderRows& rows, bool cash);
    int StartOfPage(int64_t page) const;

    // Search steps (search.cpp).
    // A search text given without an action section: the search of the
    // section named by the request value SECTION, with its response page.
    int SectionSearch(const CMyStr& text);
    CMyStr IndexTable() const;
    CMyStr TrashTable() const;
    // The trash table's words in lower case; empty without the table.
    std::set<std::string> TrashList();
    // Tokenizes the rows of query into table; returns the number of rows.
    // The foreign pass adds a word only where the article lacks it.
    int TokenizePass(const CMyStr& table, const CMyStr& query, bool foreign,
                     const std::set<std::string>& trash);
    // Console lines of the maintenance mode; nothing under a web server.
    void ConsoleLine(const CMyStr& line) const;
    // The SEARCHTEXT template filled with word and the request's query and
    // form values, each an escaped literal (matched literally in a LIKE).
    CMyStr WordCondition(const CMyStr& pattern, const CMyStr& word);
    bool FormValue(const CMyStr& name, CMyStr& value) const;

    static int s_importMode;
    static int s_tokenizeMode;
};
