/*
 * Maps table names to the fixed columns and keys of the engine's tables and builds their CREATE
 * TABLE statements. kSchemas pairs each role with its definition text. SchemaOf picks the entry
 * for a name, ignoring case: the "user" role matches the configured user table name, and every
 * other role matches its own name. Names lists the tables in kSchemas order with the same
 * substitution, and CreateStatement wraps the matching definition in a statement. The constant
 * table is the only shared state.
 */
#include "cenginetables.h"

#include <cstring>

#include "cmysql.h"
#include "general.h"

namespace {

// The columns and keys of each table, after "CREATE TABLE name (". The
// definitions match the files of the sql folder that section IMPORT can name,
// and docs/tables.md describes them.
struct Schema {
    // The table's name, except "user", which stands for whatever name the configuration gives the
    // user table.
    const char* role;
    // Pasted unchanged between the parentheses of the statement, so it must be a complete column
    // and key list.
    const char* body;
};

// Names returns the tables in this order, and SchemaOf returns the first entry that matches.
constexpr Schema kSchemas[] = {
    {"tracking",
     "RECNO INT UNSIGNED NOT NULL AUTO_INCREMENT, TRACKING VARCHAR(64) NOT NULL DEFAULT '', "
     "USER INT NOT NULL DEFAULT 0, LANGUAGE CHAR(3) NOT NULL DEFAULT '', "
     "FILTER TEXT NOT NULL DEFAULT '', DATE INT NOT NULL DEFAULT 0, "
     "REMOTE_ADDR VARCHAR(64) NOT NULL DEFAULT '', PRIMARY KEY (RECNO), "
     "KEY TRACKING (TRACKING), KEY DATE (DATE)"},
    {"user",
     "USER INT NOT NULL AUTO_INCREMENT, LOGIN VARCHAR(64) DEFAULT NULL, "
     "EMAIL VARCHAR(128) NOT NULL DEFAULT '', PASSWORD VARCHAR(255) NOT NULL DEFAULT '', "
     "ADMIN CHAR(1) NOT NULL DEFAULT 'F', RIGHTS INT NOT NULL DEFAULT 0, "
     "FIRST VARCHAR(64) NOT NULL DEFAULT '', LAST VARCHAR(64) NOT NULL DEFAULT '', "
     "STREET VARCHAR(128) NOT NULL DEFAULT '', CITY VARCHAR(64) NOT NULL DEFAULT '', "
     "ZIP VARCHAR(16) NOT NULL DEFAULT '', COMPANY VARCHAR(128) NOT NULL DEFAULT '', "
     "PHONE VARCHAR(32) NOT NULL DEFAULT '', FAX VARCHAR(32) NOT NULL DEFAULT '', "
     "COUNTRY INT NOT NULL DEFAULT 49, LANGUAGE CHAR(3) NOT NULL DEFAULT 'eng', "
     "PERMISSION VARCHAR(32) NOT NULL DEFAULT '', ADDRESS INT NOT NULL DEFAULT 0, "
     "CC_INFO INT NOT NULL DEFAULT 0, BANK_INFO INT NOT NULL DEFAULT 0, "
     "PRICING VARCHAR(32) NOT NULL DEFAULT '', PRIMARY KEY (USER), UNIQUE KEY LOGIN (LOGIN), "
     "UNIQUE KEY EMAIL (EMAIL)"},
    {"address",
     "ADDRESS INT NOT NULL AUTO_INCREMENT, USER INT NOT NULL DEFAULT 0, "
     "FIRST VARCHAR(64) NOT NULL DEFAULT '', LAST VARCHAR(64) NOT NULL DEFAULT '', "
     "STREET VARCHAR(128) NOT NULL DEFAULT '', CITY VARCHAR(64) NOT NULL DEFAULT '', "
     "ZIP VARCHAR(16) NOT NULL DEFAULT '', PHONE VARCHAR(32) NOT NULL DEFAULT '', "
     "FAX VARCHAR(32) NOT NULL DEFAULT '', COUNTRY INT NOT NULL DEFAULT 49, "
     "COMPANY VARCHAR(128) NOT NULL DEFAULT '', active CHAR(1) NOT NULL DEFAULT 'F', "
     "PRIMARY KEY (ADDRESS), KEY USER (USER)"},
    {"basket",
     "RECNO INT UNSIGNED NOT NULL AUTO_INCREMENT, TRACKING VARCHAR(64) NOT NULL DEFAULT '', "
     "USER INT NOT NULL DEFAULT 0, ENTRYTYPE VARCHAR(10) NOT NULL DEFAULT 'PRODUCT', "
     "PROD_NO VARCHAR(25) NOT NULL DEFAULT '', CAPTION VARCHAR(80) NOT NULL DEFAULT '', "
     "AMOUNT INT NOT NULL DEFAULT 0, PRICE DECIMAL(10,2) NOT NULL DEFAULT 0, "
     "TAXPRICE DECIMAL(10,2) NOT NULL DEFAULT 0, NETTO DECIMAL(10,2) NOT NULL DEFAULT 0, "
     "BRUTTO DECIMAL(10,2) NOT NULL DEFAULT 0, TAX DECIMAL(10,2) NOT NULL DEFAULT 0, "
     "COLOR VARCHAR(32) NOT NULL DEFAULT '', SIZE VARCHAR(32) NOT NULL DEFAULT '', "
     "CARGO VARCHAR(255) NOT NULL DEFAULT '', PRIMARY KEY (RECNO), "
     "KEY TRACKING (TRACKING, USER)"},
    {"country",
     "COUNTRY INT NOT NULL, CAPTION VARCHAR(64) NOT NULL DEFAULT '', "
     "ger VARCHAR(64) NOT NULL DEFAULT '', eng VARCHAR(64) NOT NULL DEFAULT '', "
     "vat CHAR(1) NOT NULL DEFAULT 'T', PRIMARY KEY (COUNTRY)"},
    {"delivery",
     "DELIVERY INT NOT NULL, PROD_NO VARCHAR(25) NOT NULL DEFAULT '', "
     "eng VARCHAR(64) NOT NULL DEFAULT '', ger VARCHAR(64) NOT NULL DEFAULT '', "
     "PRICE_RECM DECIMAL(10,2) NOT NULL DEFAULT 0, deliv_free DECIMAL(10,2) NOT NULL DEFAULT 0, "
     "CASH CHAR(1) NOT NULL DEFAULT 'F', COUNTRY VARCHAR(128) NOT NULL DEFAULT '', "
     "ORDER_MIN DECIMAL(10,2) NOT NULL DEFAULT 0, CRED_LIMIT DECIMAL(10,2) NOT NULL DEFAULT 0, "
     "PRIMARY KEY (DELIVERY)"},
    {"payment",
     "PAYMENT INT NOT NULL, PROD_NO VARCHAR(25) NOT NULL DEFAULT '', "
     "eng VARCHAR(64) NOT NULL DEFAULT '', ger VARCHAR(64) NOT NULL DEFAULT '', "
     "PRICE_RECM DECIMAL(10,2) NOT NULL DEFAULT 0, CASH CHAR(1) NOT NULL DEFAULT 'F', "
     "COUNTRY VARCHAR(128) NOT NULL DEFAULT '', PRIMARY KEY (PAYMENT)"},
    {"counter",
     "html VARCHAR(255) NOT NULL, hits INT UNSIGNED NOT NULL DEFAULT 0, PRIMARY KEY (html)"},
};

// The schema of the role a table plays: the user table by its configured
// name, every other one by its own; null for no engine table.
const Schema* SchemaOf(const CMyStr& table, const CMyStr& userTable) {
    // Worked once, before the loop. With userTable "Customers", the table "customers" matches the
    // user role. A table literally named "user" then matches no entry and gets null.
    const bool isUserTable = StrCompareI(table, userTable) == 0;
    for (const Schema& schema : kSchemas) {
        const bool userRole = std::strcmp(schema.role, "user") == 0;
        // With userTable "tracking", the table "tracking" meets the tracking entry first. It gets
        // the tracking schema, not the user one.
        if (userRole ? isUserTable : StrCompareI(table, schema.role) == 0) return &schema;
    }
    return nullptr;
}

}  // namespace

std::vector<CMyStr> CEngineTables::Names(const CMyStr& userTable) {
    std::vector<CMyStr> names;
    for (const Schema& schema : kSchemas)
        names.push_back(std::strcmp(schema.role, "user") == 0 ? userTable : CMyStr(schema.role));
    return names;
}

CMyStr CEngineTables::CreateStatement(const CMyStr& table, const CMyStr& userTable) {
    const Schema* schema = SchemaOf(table, userTable);
    // An empty text tells the caller the table is not an engine table.
    if (schema == nullptr) return CMyStr();
    // The statement names the table as the caller spelled it, quoted as an identifier, and not by
    // its role.
    return "CREATE TABLE " + CMySql::QuotedName(table) + " (" + schema->body + ") ENGINE=InnoDB";
}
