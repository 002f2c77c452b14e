// A shop made of one product table, one template and the documented INI
// keys: the engine creates its own tables on first use and keeps visitors,
// baskets and accounts; the table files shipped in the sql folder define
// the same tables as the engine's own schema.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cenginetables.h"
#include "engine/engine_fixture.h"

namespace {

using enginetest::kHeader;

const char* const kEngineTables[] = {"tracking", "user",     "address", "basket",
                                     "country",  "delivery", "payment", "counter"};

class EngineTables : public enginetest::SiteTest {
protected:
    void SetUp() override {
        SiteTest::SetUp();
        DropEngineTables();
        // The product table exactly as docs/tables.md writes it.
        m_db->Execute("DROP TABLE IF EXISTS product");
        ASSERT_TRUE(m_db->Execute(DocumentedProductTable().c_str())) << m_db->GetError();
        m_db->Execute("INSERT INTO product VALUES ('B1', 'A book', 10.00)");
        cgitest::WriteFile(m_dir / "vendaro.ini",
                           "[DIRECTORIES]\nDOCUMENTROOT = " + m_dir.Path() +
                               "/htdocs\nhtm = /tpl\n" +
                               "[ENVIRONMENT]\nDEBUG = 2\n[MYSQL]\nsocket = " + testcfg::kDbSocket +
                               "\ndatabase = " + testcfg::kDbName + "\nuser = " + testcfg::kDbUser +
                               "\npassword = " + testcfg::kDbPassword + "\n");
        // Without a language setting visitors read the "ger" templates.
        std::filesystem::create_directory_symlink(".", m_dir / "htdocs/tpl/ger");
        WriteTemplate("page.htm", "[-USER-|-EMAIL-|-ERRORMSG-]");
    }

    // The statement of the guide's code block that creates the product table.
    static std::string DocumentedProductTable() {
        const std::string guide =
            cgitest::ReadFile(std::string(testcfg::kSourceDir) + "/docs/tables.md");
        const size_t start = guide.find("```sql\nCREATE TABLE product (");
        if (start == std::string::npos) return "";
        const size_t end = guide.find(";\n```", start);
        return guide.substr(start + 7, end - start - 7);
    }

    void TearDown() override {
        DropEngineTables();
        SiteTest::TearDown();
    }

    void DropEngineTables() {
        for (const char* table : kEngineTables)
            m_db->Execute((std::string("DROP TABLE IF EXISTS ") + table).c_str());
    }

    // The page of a request; page.htm unless the query names a response.
    std::string Visit(const std::string& id, const std::string& query,
                      const std::string& body = "") const {
        enginetest::EnvList env = GetRequest("ID=" + id + "&" + query + "&Response=page.htm");
        if (!body.empty()) {
            env.emplace_back("REQUEST_METHOD", "POST");
            env.emplace_back("CONTENT_TYPE", "application/x-www-form-urlencoded");
            env.emplace_back("CONTENT_LENGTH", std::to_string(body.size()));
        }
        return Run(env, body).output;
    }

    std::string Value(const std::string& sql) const {
        return m_db->QueryValue(sql.c_str()).c_str();
    }

    std::string CreateTableText(const char* table) const {
        MysqlResult result = m_db->Query((std::string("SHOW CREATE TABLE ") + table).c_str());
        MYSQL_ROW row = result ? mysql_fetch_row(result.get()) : nullptr;
        return row != nullptr && row[1] != nullptr ? row[1] : "";
    }
};

TEST_F(EngineTables, ShopOfOneTableKeepsVisitorsBasketsAndAccounts) {
    EXPECT_EQ(Visit("reader", ""), kHeader + std::string("[0||]"));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM tracking WHERE TRACKING = 'reader'"), "1");
    EXPECT_TRUE(Logged("No IMPORT entry for table 'tracking'"));
    EXPECT_TRUE(Logged("Table 'tracking' created from the engine's schema"));

    Visit("reader", "Action=addbasket&prod_no=B1");
    Visit("reader", "Action=addbasket&prod_no=B1");
    EXPECT_EQ(Value("SELECT CONCAT(PROD_NO, 'x', AMOUNT) FROM basket WHERE TRACKING = 'reader'"),
              "B1x2");

    // A login gives the visitor a new tracking id, which the page shows.
    WriteTemplate("id.htm", "-ID-");
    const std::string page = Visit("reader", "Action=register&Response=id.htm",
                                   "email=ann%40shop.test&password=Long-enough-1&pwreply=Long-"
                                   "enough-1&first=Ann&last=Lee&street=S&city=C&zip=1");
    const std::string id = page.substr(std::string(kHeader).size());
    EXPECT_EQ(Value("SELECT COUNT(*) FROM user WHERE EMAIL = 'ann@shop.test'"), "1");
    EXPECT_EQ(Visit(id, ""), kHeader + std::string("[1|ann@shop.test|]"));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM basket WHERE USER = 1 AND ENTRYTYPE = 'PRODUCT'"), "1");
}

// Each shipped file creates the table the engine would create itself.
TEST_F(EngineTables, ShippedFilesDefineTheEngineSchema) {
    for (const char* table : kEngineTables) {
        const std::string file = std::string(testcfg::kSourceDir) + "/sql/" + table + ".sql";
        ASSERT_TRUE(m_db->ExecuteScript(cgitest::ReadFile(file).c_str(), true)) << file;
        const std::string shipped = CreateTableText(table);
        m_db->Execute((std::string("DROP TABLE ") + table).c_str());
        ASSERT_TRUE(m_db->Execute(CEngineTables::CreateStatement(table, "user")))
            << table << m_db->GetError();
        EXPECT_FALSE(shipped.empty()) << table;
        EXPECT_EQ(CreateTableText(table), shipped) << table;
    }
}

}  // namespace
