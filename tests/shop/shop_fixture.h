// The fixture of the shop tests: the site of the engine tests with the shop's
// tables (the demo's tracking, user, country and basket tables, and test
// articles, delivery and payment methods), and requests of visitors that the
// built program answers.
#pragma once

#include <string>
#include <vector>

#include "cgi/cgi_fixture.h"
#include "cmystr.h"
#include "csqltab.h"
#include "engine/engine_fixture.h"

namespace shoptest {

using cgitest::Url;

// Visitor tables come from the demo's own scripts; the catalogue tables hold
// what the cases need: articles, three deliveries and three payments, two
// of each offered in the default country "0049" and one in "41".
class ShopTest : public enginetest::SiteTest {
protected:
    void SetUp() override {
        SiteTest::SetUp();
        // The engine creates a missing table it needs, so an earlier test's
        // visit may have left one of these behind in another layout.
        DropTables();
        for (const char* table : {"tracking", "user", "country", "basket"}) LoadDemoTable(table);
        Sql("DROP TABLE IF EXISTS product");
        Sql("CREATE TABLE product (RECNO INT AUTO_INCREMENT PRIMARY KEY, PROD_NO VARCHAR(25), "
            "CAPTION VARCHAR(80), PRICE_RECM DECIMAL(10,2), PROD_TAX DECIMAL(6,2) DEFAULT 0)");
        Sql("INSERT INTO product (PROD_NO, CAPTION, PRICE_RECM) VALUES ('P1', 'Green tea', 11.60),"
            " ('P2', 'Black tea', 5.80), ('P3', 'Teapot', 30.00)");
        Sql("CREATE TABLE delivery (DELIVERY INT PRIMARY KEY, PROD_NO VARCHAR(25), eng "
            "VARCHAR(40), ger VARCHAR(40), PRICE_RECM DECIMAL(10,2), deliv_free DECIMAL(10,2), "
            "CASH CHAR(1), COUNTRY VARCHAR(40))");
        Sql("INSERT INTO delivery VALUES (1, '1', 'Parcel', 'Paket', 4.90, 50, 'F', '0049,49'),"
            " (2, '2', 'Cash on delivery', 'Nachnahme', 8.00, 1000, 'T', '0049,49'),"
            " (3, '3', 'Express', 'Express', 12.00, 0, 'F', '0041,41')");
        Sql("CREATE TABLE payment (PAYMENT INT PRIMARY KEY, PROD_NO VARCHAR(25), eng VARCHAR(40),"
            " ger VARCHAR(40), PRICE_RECM DECIMAL(10,2), CASH CHAR(1), COUNTRY VARCHAR(40))");
        Sql("INSERT INTO payment VALUES (11, '11', 'Invoice', 'Rechnung', 0, 'F', '0049,49'),"
            " (12, '12', 'Cash', 'Bar', 0, 'T', '0049,49'),"
            " (13, '13', 'Card', 'Karte', 0, 'F', '0041,41')");
        // A customer in a country without tax, logged in on visit "novat".
        Sql("INSERT INTO user SET USER=7, LOGIN='swiss', EMAIL='swiss@shop.test', "
            "PASSWORD='secret', COUNTRY=41");
        Sql("INSERT INTO tracking SET TRACKING='novat', USER=7, DATE=UNIX_TIMESTAMP()");
        WriteShopIni("");
        WriteTemplate("ok.htm", "ok");
        WriteTemplate("fail.htm", "fail:-ERRORMSG-");
    }

    void TearDown() override {
        DropTables();
        SiteTest::TearDown();
    }

    void DropTables() {
        for (const char* table : {"tracking", "user", "country", "basket", "delivery", "payment",
                                  "orditems", "orderid", "address"})
            m_db->Execute((std::string("DROP TABLE IF EXISTS ") + table).c_str());
    }

    // A table as the demo's script creates it, replacing one of the name.
    void LoadDemoTable(const char* table) {
        const std::string script =
            cgitest::ReadFile(std::string(testcfg::kSourceDir) + "/demo/sql/" + table + ".sql");
        ASSERT_TRUE(m_db->ExecuteScript(script.c_str(), true)) << table << m_db->GetError();
    }

    // The configuration with a basket selection and the case's own sections.
    void WriteShopIni(const std::string& extra) {
        WriteIni(
            "[SELECT]\nmybasket = SELECT * FROM basket WHERE TRACKING='-ID-' AND USER=-USER- "
            "AND ENTRYTYPE='PRODUCT' ORDER BY RECNO\n" +
            extra);
    }

    void Sql(const std::string& sql) {
        ASSERT_TRUE(m_db->Execute(sql.c_str())) << sql << ": " << m_db->GetError();
    }

    // The page visitor id gets for the query (the header removed).
    std::string Visit(const std::string& id, const std::string& query) const {
        std::string out = Run(GetRequest("ID=" + id + "&" + query)).output;
        size_t body = out.find("\r\n\r\n");
        return body == std::string::npos ? out : out.substr(body + 4);
    }

    // "ok" or "fail:" and the message of a basket action.
    std::string Act(const std::string& id, const std::string& query) const {
        return Visit(id, query + "&Response=ok.htm&FAILRESPONSE=fail.htm");
    }

    // Each row of the statement as its columns joined by "|".
    std::vector<std::string> Rows(const std::string& sql) const {
        CSqlTab table;
        std::vector<std::string> rows;
        if (!table.Open(m_db.get(), "basket", sql.c_str())) return rows;
        for (; !table.IsEof(); table.Skip(1)) {
            std::string row;
            for (unsigned i = 1; i <= table.GetFieldCount(); ++i) {
                const char* value = table.GetValue(static_cast<int>(i));
                row += (i > 1 ? "|" : "") + std::string(value != nullptr ? value : "NULL");
            }
            rows.push_back(row);
        }
        return rows;
    }

    // The visitor's basket rows of one type, as columns.
    std::vector<std::string> Basket(const std::string& id, const std::string& columns,
                                    const std::string& type = "PRODUCT") const {
        return Rows("SELECT " + columns + " FROM basket WHERE TRACKING='" + id +
                    "' AND ENTRYTYPE='" + type + "' ORDER BY RECNO");
    }

    std::string Value(const std::string& sql) const {
        return m_db->QueryValue(sql.c_str()).c_str();
    }
};

}  // namespace shoptest
