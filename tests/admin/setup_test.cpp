// The configuration in the database and its administration: the setup table
// completing the INI file, its source import and destination export, the
// actions importsetup and exportsetup, and the setup page with its storing,
// each for administrators only.
#include <fcntl.h>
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
    EXPECT_EQ(Rows("SELECT SECTION, ENTRY, VALUE FROM " + std::string(kTable) +
                   " WHERE SECTION = 'SHOP' ORDER BY RECNO"),
              (std::vector<std::string>{"SHOP||   ", "SHOP|color|green", "SHOP|size|XL"}));
    EXPECT_TRUE(Has(Ini(), "source=\n")) << Ini();
    EXPECT_TRUE(Has(Ini(), "destination=\n")) << Ini();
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

// The setup page's answer is the response it names, whose -ERRORMSG- says
// where the values went; a rewritten INI line keeps its layout.
TEST_F(SetupTest, WriteSetupAnswersWithItsResponse) {
    Configure("[SHOP]\ncolor = red\nsize=L\n");
    cgitest::WriteFile(Docs() + "/done.htm", "[-ERRORMSG-]");
    EXPECT_EQ(
        Admin("Action=writesetup&section=SHOP&Response=done.htm", "color=green&size=XL").output,
        "Content-Type: text/html; charset=UTF-8\r\n\r\n[2 values of section [SHOP] stored in the "
        "INI "
        "file]");
    EXPECT_TRUE(Has(Ini(), "[SHOP]\ncolor = green\nsize=XL\n")) << Ini();
}

// With a setup table the values go there and the INI file stays as it is;
// a table that refuses them is named on the page.
TEST_F(SetupTest, WriteSetupStoresInTheSetupTable) {
    ConfigureTable("");
    cgitest::WriteFile(Docs() + "/done.htm", "[-ERRORMSG-]");
    const std::string before = Ini();
    const std::string query = "Action=writesetup&section=SHOP&Response=done.htm";
    EXPECT_EQ(Admin(query, "color=green").output,
              "Content-Type: text/html; charset=UTF-8\r\n\r\n[1 values of section [SHOP] stored in "
              "the setup "
              "table 'setup_rows']");
    EXPECT_EQ(Ini(), before);
    EXPECT_EQ(Rows("SELECT SECTION, ENTRY, VALUE FROM " + std::string(kTable) + " ORDER BY RECNO"),
              (std::vector<std::string>{"SHOP||   ", "SHOP|color|green"}));
    EXPECT_TRUE(Has(Admin("Action=readsetup&section=shop").output, "name='color' value='green'"));

    m_db.Execute(("DROP TABLE " + std::string(kTable)).c_str());
    m_db.Execute(("CREATE VIEW " + std::string(kTable) +
                  " AS SELECT 'SHOP' AS SECTION, 'color' AS ENTRY, 'blue' AS VALUE, '' AS COMMENT")
                     .c_str());
    const std::string refused = Admin(query, "color=green").output;
    m_db.Execute(("DROP VIEW " + std::string(kTable)).c_str());
    EXPECT_TRUE(Has(refused,
                    "[Values of section [SHOP] not stored: the setup table 'setup_rows' "
                    "refused key"))
        << refused;
}

// A source whose key could not be emptied in the INI file is not imported
// again while it is unchanged.
TEST_F(SetupTest, UnchangedSourceIsImportedOnce) {
    const std::string source = dir_.Path("source.ini");
    cgitest::WriteFile(source, "[SHOP]\ncolor=green\n");
    const std::string ini = "source=" + source + "\n";
    ConfigureTable(ini);
    Request("Action=link");
    const std::string sql =
        "UPDATE " + std::string(kTable) + " SET VALUE='manual' WHERE ENTRY='color'";
    m_db.Execute(sql.c_str());
    ConfigureTable(ini);
    Request("Action=link");
    const std::string color =
        "SELECT VALUE FROM " + std::string(kTable) + " WHERE SECTION='SHOP' AND ENTRY='color'";
    EXPECT_EQ(Rows(color), std::vector<std::string>{"manual"});
    struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
    utimensat(AT_FDCWD, source.c_str(), later, 0);
    ConfigureTable(ini);
    Request("Action=link");
    EXPECT_EQ(Rows(color), std::vector<std::string>{"green"});
}

}  // namespace
