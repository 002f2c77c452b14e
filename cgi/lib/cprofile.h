// CProfile: the visitor of one request. It ties the request's tracking id to
// a row of table "tracking" (found, logged out after the timeout, recycled
// from an idle visitor, or created), loads the logged-in user's row with the
// country's caption and tax status, logs users in and moves their baskets,
// and fills the user and address placeholders of pages. It owns its cursors;
// the engine (its log, configuration, connection and literals) is borrowed
// and must outlive the profile, which it owns.
#pragma once

#include <initializer_list>
#include <memory>

#include "cmystr.h"
#include "cpasswordhasher.h"
#include "csqltab.h"
#include "cstatements.h"

class CSqlCgi;

class CProfile {
public:
    // The user row's fields as the profile keeps them.
    struct User {
        int id = 0;
        int rights = 0;
        int cardInfo = 0;
        int bankInfo = 0;
        int address = 0;
        bool admin = false;
        CMyStr country;
        CMyStr first, last, street, city, zip, company, email, phone, fax;
        CMyStr password;        // in clear; empty when passwords are hashed
        CMyStr storedPassword;  // as stored
        CMyStr permission, language;
        CMyStr priceField = "PRICE_RECM";
        // The country row's caption in the user's language and its tax
        // status; hasCountry is false when the country has no row.
        CMyStr countryCaption;
        bool hasCountry = false;
        bool vat = true;
    };

    explicit CProfile(CSqlCgi& engine);
    CProfile(const CProfile&) = delete;
    CProfile& operator=(const CProfile&) = delete;
    ~CProfile();

    void SetUserTable(const char* table) { m_userTable = table; }
    // Finds, logs out, recycles or creates the tracking row of id and loads
    // its user; false when no row can be had (the visitor stays anonymous).
    bool Start(const char* id, bool basketHandling);
    // The user id after logging in with a login name or mail address (0 when
    // the password does not match; the current user id when no user has that
    // name). A match moves the basket to the user and writes the user to the
    // tracking row; a password that matched in clear or scrambled form is
    // stored as its hash.
    int Login(const char* name, const char* password);
    // The same for a user that FindUser found, but the tracking row is not
    // written: RenewTrackingId writes the user with the visit's new id.
    int LoginAs(const User& candidate, const char* password);
    // The user of a login name (or, holding "@", a mail address), compared
    // in lower case, without password check; the profile stays as it is.
    bool FindUser(const char* name, User& user);
    bool ReloadUser();
    // Whether password is the loaded user's; false without a user.
    bool VerifyPassword(const char* password) const;
    // Stores password for user in the form SECURITY "PASSWORDS" names, the
    // password column widened when the form does not fit; false on failure.
    bool StorePassword(int user, const CMyStr& password);
    // Logs user out of every visit: their tracking rows become anonymous.
    bool EndVisitsOf(int user);
    bool IsHashing() const { return m_passwords.IsHashing(); }
    // The user id registered for the mail address, 0 when none.
    int UserIdByEmail(const char* email);
    void SetLanguage(const char* language);
    // Gives the visit a new tracking id: the tracking row (written with the
    // user, language and address of the visit) and the visit's basket rows
    // move to it, so the old id is anonymous afterwards. Meant for a visitor
    // change, which has set the row's DATE.
    bool RenewTrackingId(const char* id);
    // Takes id as the visit's tracking id without touching a table: a
    // transaction run again starts from the id it began with.
    void UseTrackingId(const char* id) { m_trackingId = id; }
    // The user and address placeholders of text, each value a sealed literal.
    void ExpandPlaceholders(CMyStr& text);
    // USER / USER.USER (user id) and PRICING / USER.PRICING (price field).
    bool GetVariable(const char* name, CMyStr& value) const;
    // Stores now (or 0) as the user's CC_INFO / BANK_INFO time.
    bool StoreCardInfo(bool stored);
    bool StoreBankInfo(bool stored);
    bool StoreFilter(const char* filter);
    CMyStr ReadFilter();
    bool SetPermission(const char* permission);

    // A password in clear: the ":-)" scrambled form unscrambled, any other
    // text as it is.
    static CMyStr ClearPassword(const CMyStr& password);
    // A fresh tracking id: 128 random bits as 32 hexadecimal digits.
    static CMyStr NewTrackingId();

    const CMyStr& GetTrackingId() const { return m_trackingId; }
    const User& GetUser() const { return m_user; }
    int GetUserId() const { return m_user.id; }
    const CMyStr& GetUserTable() const { return m_userTable; }
    const CMyStr& GetLanguage() const { return m_language; }
    const CMyStr& GetCountry() const { return m_user.country; }
    const CMyStr& GetCountryCaption() const { return m_countryCaption; }
    const CMyStr& GetRemoteAddress() const { return m_remoteAddress; }
    bool HasVat() const { return m_vat; }
    bool IsTimedOut() const { return m_timedOut; }
    bool HasBasket() const { return m_basketPresent; }
    // The gross sum of the visit's basket rows ("0.00" for none), read again
    // only when the basket may have changed since it was read.
    CMyStr BasketGross();
    // Takes rows and gross as the totals of the current user's basket, as
    // a change of the request left them: they serve until the next
    // statement that may write.
    void SetBasketTotals(int rows, const CMyStr& gross);
    int GetTimeout() const { return m_timeout; }
    int GetTrackingTimeFrame() const { return m_timeFrame; }

private:
    CMyStr Statement(int index, std::initializer_list<CStatementArg> args) const;
    bool Execute(int index, std::initializer_list<CStatementArg> args);
    CMyStr Value(int index, std::initializer_list<CStatementArg> args);
    bool OpenTracking(const CMyStr& sql);
    // The tracking row of the visit's id; false when there is none.
    bool OpenTrackingRow();
    void LogFormat(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    void CheckTimeout();
    // Whether the tracking row holds what the visit is now, with a fresh
    // date; then it is not written.
    bool RowIsCurrent() const;
    // How old (in seconds) a fresh date may be: a tenth of the timeout, at
    // most a minute.
    int DateTolerance() const;
    bool RecycleIdleRow();
    bool ClaimRow(const CMyStr& oldId);
    bool CreateRow();
    void WriteTrackingRow();
    void UpdateBasketPresent();
    // The BASKET_ROWS and BASKET_GROSS columns of row, the totals of user.
    void ReadBasketTotals(const CSqlTab& row, int user);
    bool HasBasketTotals() const;
    // Reads the user row that condition (args: the user table, then the
    // condition's values) or catalogue statement index finds into user;
    // false when there is none.
    bool ReadUser(int index, const char* condition, std::initializer_list<CStatementArg> args,
                  User& user);
    // The user row of sql; null when there is none.
    std::unique_ptr<CSqlTab> OpenUserRow(const CMyStr& sql);
    void ReadUserColumns(const CSqlTab& row, User& user) const;
    // The country columns of row, each name after prefix.
    void ReadCountryColumns(const CSqlTab& row, const CMyStr& prefix, User& user) const;
    void LoadCountry(User& user);
    void LoadUserById(int id);
    // Takes user as the visit's, with its language and country.
    void AdoptUser(const User& user);
    void MoveBasketToUser();
    void FoldBasket();
    // SECURITY "MAXAMOUNT", 9999 when not set.
    int MaxAmount() const;
    bool AddFilterColumn();
    bool FitPasswordColumn(int length);
    // The value of one placeholder name; false for a name the profile does
    // not fill. address is the address cursor, opened at its first use.
    bool PlaceholderValue(const CMyStr& name, std::unique_ptr<CSqlTab>& address, CMyStr& value);
    bool NumberValue(const CMyStr& field, CMyStr& value) const;
    bool UserValue(const CMyStr& name, CMyStr& value) const;
    bool AddressValue(const CMyStr& name, std::unique_ptr<CSqlTab>& address, CMyStr& value);
    std::unique_ptr<CSqlTab> OpenAddress();

    CSqlCgi& m_engine;
    CMyStr m_trackingId;
    int m_timeout = 600;
    std::unique_ptr<CSqlTab> m_tracking;
    bool m_timedOut = false;
    bool m_basketPresent = false;
    // The basket totals of one user as read, and CMySql::GetWrites then.
    struct Basket {
        int user = -1;
        int rows = 0;
        CMyStr gross = "0.00";
        uint64_t writes = 0;
    };
    Basket m_basket;
    bool m_basketHandling = false;
    int m_timeFrame = 86400;
    User m_user;
    bool m_vat = true;
    CMyStr m_remoteAddress;
    CMyStr m_language;
    CMyStr m_countryCaption;
    CMyStr m_userTable = "user";
    CMyStr m_defaultLanguage;
    CPasswordHasher m_passwords;
};
