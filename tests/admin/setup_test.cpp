// The configuration in the database and its administration: the setup table
// completing the INI file, its source import and destination export, the
// actions importsetup and exportsetup, and the setup page with its storing,
// each for administrators only.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cgi/program_run.h"
#include "cmysql.h"
#include "sql/query_rows.h"

namespace {

using cgitest::Outcome;
using cgitest::ReadFile;

constexpr const char* kTable = "setup_rows";

class SetupTest : public cgitest::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        ASSERT_TRUE(m_db.Connect(nullptr, testcfg::kDbName, testcfg::kDbUser, testcfg::kDbPassword,
                                 0, testcfg::kDbSocket, 0));
        for (const char* table : {kTable, "vendaro"})
            m_db.Execute(("DROP TABLE IF EXISTS " + std::string(table)).c_str());
    }
    void TearDown() override {
        for (const char* table : {kTable, "vendaro"})
            m_db.Execute(("DROP TABLE IF EXISTS " + std::string(table)).c_str());
    }

    // The INI file with the setup table named and a [SHOP] section.
    void ConfigureTable(const std::string& connection, const std::string& rest = "") {
        Configure("configtable=" + std::string(kTable) + "\n" + connection +
                  "[SHOP]\ncolor=red\n[eng]\nMSG_CONFIG_TABLE_IMPORTED=%d keys imported\n"
                  "MSG_CONFIG_TABLE_EXPORTED=%d sections exported\n"
                  "[ENVIRONMENT]\nlanguage=eng\n" +
                  rest);
    }

    void CreateTable(const std::vector<std::string>& rows) {
        ASSERT_TRUE(m_db.Execute(
            ("CREATE TABLE " + std::string(kTable) +
             " (SECTION char(50) NOT NULL, ENTRY char(50) NOT NULL, VALUE text NOT NULL,"
             " COMMENT text NOT NULL, RECNO int(10) unsigned auto_increment, PRIMARY KEY (RECNO))")
                .c_str()));
        for (const std::string& row : rows) {
            ASSERT_TRUE(m_db.Execute(("INSERT INTO " + std::string(kTable) +
                                      " (SECTION, ENTRY, VALUE, COMMENT) VALUES (" + row + ", '')")
                                         .c_str()))
                << m_db.GetError();
        }
    }

    std::vector<std::string> Rows(const std::string& sql) { return sqltest::QueryRows(m_db, sql); }

    std::string Ini() { return ReadFile(dir_.Path("vendaro.ini")); }

    static bool Has(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    CMySql m_db;
};

// Marker rows open sections (the first row of a section is taken as its
// marker), table keys override INI keys, keys beginning with a blank are
// not read, and brackets around section names do not count.
TEST_F(SetupTest, TableRowsCompleteTheIniFile) {
    ConfigureTable("");
    CreateTable({"'[SHOP]', '   ', '   '", "'SHOP', 'color', 'blue'", "'SHOP', 'size', 'L'",
                 "'SHOP', ' hidden', 'x'", "'NOMARK', 'first', '1'", "'NOMARK', 'second', '2'"});
    const std::string shop = Admin("Action=readsetup&section=shop").output;
    EXPECT_TRUE(Has(shop, "name='color' value='blue'")) << shop;
    EXPECT_TRUE(Has(shop, "name='size' value='L'"));
    EXPECT_FALSE(Has(shop, "hidden"));
    const std::string nomark = Admin("Action=readsetup&section=nomark").output;
    EXPECT_TRUE(Has(nomark, "name='second' value='2'")) << nomark;
    EXPECT_FALSE(Has(nomark, "name='first'"));
}

// A missing table is created; the source file is imported once (its key
// emptied afterwards); the destination gets the whole configuration with
// the FMASK mode and is emptied too.
TEST_F(SetupTest, SourceImportAndDestinationExport) {
    cgitest::WriteFile(dir_.Path("source.ini"), "[SHOP]\ncolor=green\nsize=XL\n");
    ConfigureTable(
        "source=" + dir_.Path("source.ini") + "\ndestination=" + dir_.Path("whole.ini") + "\n",
        "[SECURITY]\nFMASK=640\n");
    Request("Action=link");
    EXPECT_EQ(Rows("SELECT SECTION, ENTRY, VALUE FROM " + std::string(kTable) + " ORDER BY RECNO"),
              (std::vector<std::string>{"SHOP||   ", "SHOP|color|green", "SHOP|size|XL"}));
    EXPECT_TRUE(Has(Ini(), "source=\n")) << Ini();
    EXPECT_TRUE(Has(Ini(), "Destination=\n")) << Ini();
    const std::string whole = ReadFile(dir_.Path("whole.ini"));
    EXPECT_TRUE(Has(whole, "[SHOP]\ncolor=green\nsize=XL\n")) << whole;
    struct stat status = {};
    ASSERT_EQ(stat(dir_.Path("whole.ini").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

// Without its setup table the shop runs on the INI values alone; the reason
// is logged whatever the log level.
TEST_F(SetupTest, UnreachableTableIsLoggedAtEveryLevel) {
    for (const char* level : {"0", "2"}) {
        std::remove(dir_.Path("vendaro.log").c_str());
        Configure("configtable=" + std::string(kTable) +
                  "\nhost=127.0.0.1\nport=1\n[ENVIRONMENT]\nDEBUG=" + level + "\n");
        Request("Action=link");
        EXPECT_TRUE(Has(ReadFile(dir_.Path("vendaro.log")), "Error to connect to '"))
            << "DEBUG " << level;
    }
}

TEST_F(SetupTest, ImportAndExportActionsForAdministratorsOnly) {
    ConfigureTable("");
    struct Case {
        const char* action;
        bool admin;
        const char* answer;
    } cases[] = {
        {"importsetup", false, "Access denied"},
        {"exportsetup", false, "Access denied"},
        {"importsetup", true, "keys imported"},
        {"exportsetup", true, "sections exported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + (c.admin ? " as administrator" : ""));
        const std::string query = std::string("Action=") + c.action;
        const Outcome run = c.admin ? Admin(query) : Request(query);
        EXPECT_TRUE(Has(run.output, c.answer)) << run.output;
        EXPECT_EQ(Has(run.output, "Status: 403"), !c.admin);
    }
    // Every key of the configuration went into table "vendaro": count them.
    const std::vector<std::string> keys = Rows("SELECT COUNT(*) FROM vendaro WHERE ENTRY <> ''");
    EXPECT_TRUE(Has(Admin("Action=importsetup").output, keys.at(0) + " keys imported"));
    const std::string exported = ReadFile(dir_.Path(std::string(kTable) + ".new"));
    EXPECT_TRUE(Has(exported, "[SHOP]\ncolor=red\n")) << exported;
}

// Keys and values are escaped inside the form; the heading and the form
// name the section in capitals.
TEST_F(SetupTest, SetupPageEscapesKeysAndValues) {
    Configure(
        "[SCRIPTS]\nADM_WRITE_SETUP=Action=writesetup\n"
        "quote=x' onmouseover='alert(1)\nmarkup=<script>alert(2)</script>\n"
        "password=:-)0102\n");
    const Outcome denied = Request("Action=readsetup&section=scripts");
    EXPECT_TRUE(Has(denied.output, "Access denied"));
    EXPECT_FALSE(Has(denied.output, "onmouseover"));
    const std::string page = Admin("Action=readsetup&section=scripts").output;
    EXPECT_TRUE(Has(page, "<h3>  [SCRIPTS]</h3>")) << page;
    EXPECT_TRUE(Has(page,
                    "<form action='http://localhost/vendaro.cgi?Action=writesetup"
                    "&section=SCRIPTS' method='post'>"));
    EXPECT_TRUE(Has(page, "value='x&#39; onmouseover=&#39;alert(1)'"));
    EXPECT_TRUE(Has(page, "value='&lt;script&gt;alert(2)&lt;/script&gt;'"));
    EXPECT_FALSE(Has(page, "<script>"));
    EXPECT_TRUE(Has(page, "name='password' value=':-)0102' size='70'  type='password' >"));
}

// Posted keys of the section are stored (a password scrambled, a value
// already scrambled kept); keys the section lacks, and everything from a
// visitor who is no administrator, are not.
TEST_F(SetupTest, WriteSetupStoresOnlyKeysOfTheSection) {
    Configure("[SHOP]\ncolor=red\npassword=old\n");
    const std::string query = "Action=writesetup&section=SHOP";
    const std::string body = "color=green&password=secret&added=1";
    Request(query, body);
    EXPECT_TRUE(Has(Ini(), "color=red\n")) << Ini();
    Admin(query, body);
    const std::string ini = Ini();
    EXPECT_TRUE(Has(ini, "color=green\n")) << ini;
    EXPECT_TRUE(Has(ini, "password=:-)")) << ini;
    EXPECT_FALSE(Has(ini, "secret"));
    EXPECT_FALSE(Has(ini, "added"));
    Admin(query, "password=%3A-%29abc");
    EXPECT_TRUE(Has(Ini(), "password=:-)abc\n")) << Ini();
}

}  // namespace
