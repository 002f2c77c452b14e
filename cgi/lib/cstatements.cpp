/*
 * Holds the shop's SQL formats in a fixed table addressed by index, and turns one format and its
 * typed arguments into a statement text. Get checks the index and returns the entry. Format looks
 * the entry up and passes it to FormatText, which walks the format once and fills each conversion
 * from the next argument. A %d takes a number. A %s takes a text, escaped when it falls between
 * quotes and allowed bare only as a name or decimal number. Any mismatch makes the whole result
 * empty, so a statement is never sent half filled.
 */
#include "cstatements.h"

#include "general.h"

namespace {

// Names this file in the assertion that Get raises for an index out of range.
constexpr const char* kSource = "cgi/lib/cstatements";

// Sized by kCount, so entry i is the format for index i. The markers run from 0 to 88, so all 89
// slots are filled. A shorter list would leave null pointers in the trailing slots, and Get would
// return them.
const char* const kStatements[CStatements::kCount] = {
    /*  0 */ "SELECT CAPTION FROM product WHERE PROD_NO = '%s'",
    /*  1 */ "SELECT * FROM payment WHERE PAYMENT=%d",
    /*  2 */ "DELETE FROM basket WHERE tracking='%s' AND user=%d",
    /*  3 */ "SELECT * FROM product WHERE prod_no='%s'",
    /*  4 */
    "SELECT first,last,street,city,zip,phone,fax,address.country,country.ger,country.eng, company "
    "FROM address,country WHERE address=%d AND user=%d AND address.country=country.country",
    /*  5 */ "INSERT INTO %s SET EMAIL = '%s'",
    /*  6 */ "SELECT * FROM %s WHERE EMAIL = '%s'",
    /*  7 */ "SELECT * FROM %s WHERE USER = %d",
    /*  8 */ "SELECT * FROM address WHERE address=%d",
    /*  9 */ "INSERT INTO address SET USER=%d",
    /* 10 */ "DELETE FROM address WHERE user=%d AND address=%d",
    /* 11 */ "UPDATE address SET active='F' WHERE user=%d",
    /* 12 */ "UPDATE address SET active='T' WHERE user=%d AND address=%d",
    /* 13 */ "UPDATE %s SET address=%d WHERE user=%d",
    /* 14 */ "UPDATE %s SET address=0 WHERE user=%d AND address=%d",
    /* 15 */ "SELECT address FROM address WHERE user=%d AND LENGTH(city) = 0",
    /* 16 */ "COUNT(*) FROM address WHERE USER = %d",
    /* 17 */ "SELECT * FROM %s WHERE LOWER(login) = '%s'",
    /* 18 */ "SELECT * FROM %s WHERE LOWER(email) = '%s'",
    /* 19 */ "SELECT * FROM %s WHERE user=%d",
    /* 20 */ "SELECT * FROM country WHERE country = %s",
    /* 21 */ "SELECT * FROM tracking WHERE tracking='%s'",
    /* 22 */ "UPDATE tracking SET user=0, language='%s' WHERE UNIX_TIMESTAMP() - date > %d",
    /* 23 */ "SELECT * FROM tracking WHERE UNIX_TIMESTAMP() - date > %d",
    /* 24 */ "INSERT INTO tracking SET tracking='%s', language='%s'",
    /* 25 */ "SELECT * FROM tracking WHERE TRACKING='%s'",
    /* 26 */ "COUNT(*) FROM basket WHERE TRACKING='%s' AND USER = %d",
    /* 27 */ "SELECT USER FROM %s WHERE EMAIL = '%s'",
    /* 28 */ "UPDATE basket SET TRACKING='%s' WHERE USER=%d",
    /* 29 */ "UPDATE basket SET USER=%d WHERE TRACKING='%s'",
    /* 30 */ "UPDATE tracking SET USER=0 WHERE tracking='%s'",
    /* 31 */ "UPDATE basket SET USER=0 WHERE tracking='%s'",
    /* 32 */
    "CREATE TABLE %s (CAPTION char(20) NOT NULL default '', PROD_NO char(25) NOT NULL default '', "
    "RECNO int(10) unsigned NOT NULL auto_increment, PRIMARY KEY (RECNO), KEY CAPTION "
    "(CAPTION,PROD_NO))",
    /* 33 */ "INSERT INTO %s SET PROD_NO='%s', CAPTION='%s'",
    /* 34 */ "SELECT token FROM trash",
    /* 35 */ "COUNT(*) FROM %s WHERE PROD_NO='%s' AND CAPTION='%s'",
    /* 36 */ "COUNT(*) FROM %s WHERE TOKEN='%s'",
    /* 37 */ "ALTER TABLE %s DROP %s",
    /* 38 */ "ALTER TABLE %s AUTO_INCREMENT=%d",
    /* 39 */ "COUNT(*) FROM orderid",
    /* 40 */ "ALTER TABLE %s ADD %s INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY",
    /* 41 */
    "INSERT INTO orditems "
    "(USER,PROD_NO,ENTRYTYPE,CAPTION,AMOUNT,PRICE,TAXPRICE,NETTO,BRUTTO,TAX,COLOR,SIZE,CARGO) "
    "SELECT USER,PROD_NO,ENTRYTYPE,CAPTION,AMOUNT,PRICE,TAXPRICE,NETTO,BRUTTO,TAX,COLOR,SIZE,CARGO "
    "FROM basket WHERE tracking='%s' AND user=%d",
    /* 42 */ "UPDATE orditems SET orderid=%d WHERE user=%d AND orderid=0",
    /* 43 */ "UPDATE %s SET CC_INFO=%d WHERE USER=%d",
    /* 44 */ "UPDATE %s SET BANK_INFO=%d WHERE USER=%d",
    /* 45 */ "ALTER TABLE %s ADD %s INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY",
    /* 46 */ "COUNT(*) FROM %s WHERE section='%s' AND entry='%s'",
    /* 47 */ "UPDATE %s SET value='%s' WHERE section='%s' AND entry='%s'",
    /* 48 */ "INSERT INTO %s SET value='%s',section='%s',entry='%s'",
    /* 49 */ "SELECT PROD_NO FROM basket WHERE tracking='%s' AND user=%d AND ENTRYTYPE='PAYMENT'",
    /* 50 */
    "INSERT INTO basket SET AMOUNT=1, TRACKING='%s', USER=%d, ENTRYTYPE='PAYMENT', "
    "PROD_NO='PAYMENT103', CAPTION='Bahrzahlung'",
    /* 51 */
    "SELECT SUM(BRUTTO) FROM basket WHERE tracking='%s' AND user=%d AND ENTRYTYPE='PRODUCT'",
    /* 52 */
    "UPDATE basket SET PROD_NO='%s', CAPTION='%s', PRICE=0, TAXPRICE=0, TAX=0, NETTO=0, BRUTTO=0, "
    "TAX=0, NETTO=0 WHERE tracking='%s' AND user=%d AND ENTRYTYPE='PAYMENT'",
    /* 53 */ "DELETE FROM basket WHERE TRACKING='%s' AND ENTRYTYPE='PAYMENT'",
    /* 54 */
    "UPDATE basket SET CARGO='%s' WHERE tracking='%s' AND user=%d AND ENTRYTYPE='DELIVERY'",
    /* 55 */ "DELETE FROM basket WHERE TRACKING='%s' AND ENTRYTYPE='DELIVERY'",
    /* 56 */ "SELECT PROD_NO FROM basket WHERE tracking='%s' AND user=%d AND ENTRYTYPE='DELIVERY'",
    /* 57 */ "SELECT PROD_NO FROM basket WHERE tracking='%s' AND user=%d AND ENTRYTYPE='PAYMENT'",
    /* 58 */
    "INSERT INTO basket SET AMOUNT=1, TRACKING='%s', USER=%d, ENTRYTYPE='DELIVERY', "
    "PROD_NO='DELIVERY1', CAPTION='Deutsche Post'",
    /* 59 */
    "UPDATE basket SET PROD_NO='%s', CAPTION='%s', PRICE=0, TAXPRICE=0, TAX=0, NETTO=0, BRUTTO=0, "
    "TAX=0, NETTO=0 WHERE tracking='%s' AND user=%d AND ENTRYTYPE='DELIVERY'",
    /* 60 */ "SELECT DELIVERY FROM delivery WHERE FIND_IN_SET('%s', COUNTRY)>0",
    /* 61 */ "SELECT * FROM delivery WHERE DELIVERY=%d",
    /* 62 */ "SELECT PAYMENT FROM payment WHERE CASH='%s' AND FIND_IN_SET('%s', COUNTRY)>0",
    /* 63 */ "SELECT CASH FROM delivery WHERE DELIVERY=%d",
    /* 64 */ "SELECT CASH FROM payment WHERE PAYMENT=%d",
    /* 65 */ "SELECT ORDER_MIN,CRED_LIMIT FROM delivery WHERE delivery=%d",
    /* 66 */
    "INSERT INTO orderid SET DATE=UNIX_TIMESTAMP(), "
    "CHANGED=UNIX_TIMESTAMP(),USER=%d,PAYMENT=%d,ADDRESS=%d,DELIVERY=%d,ORDSTATE=0,PRICE=-TOTAL_"
    "BRUTTO-",
    /* 67 */
    "UPDATE orderid SET "
    "DATE=0,CHANGED=0,USER=0,PAYMENT=0,ADDRESS=0,DELIVERY=0,ORDSTATE=0,PRICE=0.00 WHERE ORDERID=%d",
    /* 68 */ "UPDATE orderid SET ORDSTATE=1 WHERE ORDERID=%d",
    /* 69 */
    "SELECT ORDERID FROM orderid WHERE DATE<(UNIX_TIMESTAMP()-86400) AND ORDSTATE=0 LIMIT 1",
    /* 70 */
    "UPDATE orderid SET DATE=UNIX_TIMESTAMP(), "
    "CHANGED=UNIX_TIMESTAMP(),USER=%d,PAYMENT=%d,ADDRESS=%d,DELIVERY=%d,ORDSTATE=0,PRICE=-TOTAL_"
    "BRUTTO- WHERE ORDERID=%d",
    /* 71 */ "COUNT(*) FROM %s WHERE %s='%s'",
    /* 72 */
    "AMOUNT FROM basket WHERE tracking='%s' AND user=%d AND prod_no='%s' AND color='%s' AND "
    "size='%s'",
    /* 73 */
    "UPDATE basket SET AMOUNT=%d WHERE tracking='%s' AND user=%d AND prod_no='%s' AND color='%s' "
    "AND size='%s'",
    /* 74 */ "DELETE FROM basket WHERE RECNO=%d",
    /* 75 */ "UPDATE basket SET AMOUNT=%d WHERE RECNO=%d",
    /* 76 */ "UPDATE basket SET PRICE=%s, TAXPRICE=%s, TAX=%s, NETTO=%s, BRUTTO=%s WHERE RECNO=%d",
    /* 77 */
    "RECNO FROM basket WHERE tracking='%s' AND user=%d AND prod_no='%s' AND color='%s' AND "
    "size='%s'",
    /* 78 */
    "INSERT INTO basket SET "
    "amount=%d,tracking='%s',user=%d,prod_no='%s',caption='%s',color='%s',size='%s'",
    /* 79 */
    "UPDATE basket SET PRICE=%s, TAXPRICE=%s, TAX=%s, NETTO=%s, BRUTTO=%s WHERE tracking='%s' AND "
    "user=%d AND prod_no='%s'",
    /* 80 */
    "UPDATE tracking SET LANGUAGE='%s',USER=%d,DATE=%d,REMOTE_ADDR='%s' WHERE TRACKING='%s'",
    /* 81 */ "UPDATE tracking SET FILTER=\"%s\" WHERE TRACKING=\"%s\"",
    /* 82 */ "SELECT FILTER FROM tracking WHERE TRACKING='%s'",
    /* 83 */ "SELECT CALLBACK FROM ecashapi WHERE TRACKING='%s'",
    /* 84 */ "SELECT COUNT(*) FROM ecashapi WHERE TRACKING='%s'",
    /* 85 */ "UPDATE ecashapi SET CALLBACK='%s' WHERE TRACKING='%s'",
    /* 86 */ "INSERT INTO ecashapi SET CALLBACK='%s',TRACKING='%s'",
    /* 87 */
    "CREATE TABLE ecashapi (TRACKING char(30) NOT NULL default '', CALLBACK text NOT NULL, RECNO "
    "int(10) unsigned NOT NULL auto_increment, PRIMARY KEY (RECNO)) COMMENT='Ecash-Daten'",
    /* 88 */ "UPDATE orderid SET COMMENT='%s' WHERE orderid=%d",
};

// The text of an argument placed outside quotes: a name or a number.
bool IsBareValue(const CMyStr& text) {
    // An argument outside quotes becomes SQL syntax rather than data, so it can't be escaped. Only
    // a table name or a decimal number is accepted there.
    return CSqlGuard::IsTableName(text) || CSqlGuard::IsDecimalNumber(text);
}

}  // namespace

const char* CStatements::Get(int index) {
    // The range is checked before the array is read: an index of -1 or 89 ends in the assertion
    // instead of reading past kStatements.
    MY_ASSERT(index >= 0 && index < kCount, kSource);
    return kStatements[index];
}

CMyStr CStatements::Format(int index, std::initializer_list<CStatementArg> args,
                           const CSqlGuard::Escaper& escape) {
    // A catalogue entry follows the same rules as a format the engine supplies itself, because
    // both go through FormatText.
    return FormatText(Get(index), args, escape);
}

CMyStr CStatements::FormatText(const char* text, std::initializer_list<CStatementArg> args,
                               const CSqlGuard::Escaper& escape) {
    const CMyStr format = text;
    // Cursor over the arguments. It moves one step for each %d or %s, so arguments must come in
    // the order of their conversions.
    const CStatementArg* arg = args.begin();
    CMyStr sql;
    // The quote state is carried across the loop: at each %s, QuoteAfter receives scanned and the
    // quote it returned at the previous %s. A value of 0 means outside quotes.
    int scanned = 0;
    char quote = 0;
    for (int i = 0; i < format.GetLength(); ++i) {
        // Plain characters are copied as they are. A '%' that is the last character has nothing
        // after it to convert, so it is copied too.
        if (format[i] != '%' || i + 1 >= format.GetLength()) {
            sql += format[i];
            continue;
        }
        // Moves i onto the conversion letter, so the loop continues after it.
        const char conversion = format[++i];
        // "%%" gives one '%' and uses no argument.
        if (conversion == '%') {
            sql += '%';
            continue;
        }
        // A missing argument, or a text meeting %d or a number meeting %s, empties the result. For
        // example, entry 2 given (7, "abc") fails at its first %s.
        if (arg == args.end() || arg->IsText() != (conversion == 's')) return CMyStr();
        if (conversion == 'd') {
            // A number needs neither quotes nor escaping; its decimal text goes in directly.
            sql += CMyStr::Str(arg->Number());
        } else {
            // Scans up to the '%' (i - 1) to learn whether this %s stands inside a quoted literal.
            quote = CSqlGuard::QuoteAfter(format, scanned, i - 1, quote);
            if (quote == 0 && !IsBareValue(arg->Text())) return CMyStr();
            // Inside quotes the caller's escaper is applied. Entry 2 with ("abc", 7) gives "DELETE
            // FROM basket WHERE tracking='abc' AND user=7", provided escape leaves "abc"
            // unchanged. Entry 37 takes both of its texts bare, so both must pass IsBareValue.
            sql += quote == 0 ? arg->Text() : escape(arg->Text());
        }
        // Advances only after a conversion has been filled; "%%" never reaches this line.
        ++arg;
    }
    // Arguments left over also give the empty text. For example, entry 39 has no conversions, so
    // passing it any argument makes the result empty.
    return arg == args.end() ? sql : CMyStr();
}
