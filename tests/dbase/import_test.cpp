// The dBASE import as an operator runs it: "vendaro.cgi /import" and the web
// requests convert the files dropped into the import folder into MariaDB
// tables, a table that a request needs is converted from its dBASE file, and
// the result agrees with what dbf2mysql makes of the same file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "cgi/program_run.h"
#include "cmysql.h"
#include "dbase/dbase_files.h"
#include "sql/query_rows.h"

namespace {

namespace fs = std::filesystem;
using cgitest::Outcome;

class ImportTest : public cgitest::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        fs::create_directory(Folder());
        ASSERT_TRUE(dbasetest::WriteFixtures(dir_.Path()));
        Configure("[ENVIRONMENT]\nDEBUG=3\nLOGFILESIZE=0\n[IMPORT]\nDBFPATH=" + Folder() + "\n");
        ASSERT_TRUE(m_db.Connect(nullptr, testcfg::kDbName, testcfg::kDbUser, testcfg::kDbPassword,
                                 0, testcfg::kDbSocket, 0));
        for (const char* table : {"article", "blend", "blend_ref"})
            m_db.Execute(("DROP TABLE IF EXISTS " + std::string(table)).c_str());
    }

    std::string Folder() const { return dir_.Path("import"); }
    std::string InFolder(const std::string& name) const { return Folder() + "/" + name; }

    // Drops fixture `name` (.dbf and .dbt) into the folder as `dropped`.
    void Drop(const std::string& name, const std::string& dropped) {
        for (const char* ext : {".dbf", ".dbt"})
            fs::copy_file(dir_.Path(name + ext), InFolder(dropped + ext));
    }

    Outcome Import() { return cgitest::RunProgram(dir_.Path(), {}, "", {"/import"}); }

    std::vector<std::string> Rows(const std::string& sql) { return sqltest::QueryRows(m_db, sql); }

    bool TableExists(const char* table) { return m_db.TableExists(table); }

    CMySql m_db;
};

TEST_F(ImportTest, ImportModeLoadsTheDroppedCatalogue) {
    Drop("article", "_article");
    cgitest::WriteFile(InFolder("_newdata.dbf"), "");
    const long before = static_cast<long>(time(nullptr));
    const Outcome run = Import();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "Converting file '" + InFolder("article.dbf") +
                              "' to MySQL Table 'article'\n\t3 Records (Size 73, Fields 7)\n");
    EXPECT_EQ(Rows("SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE FROM information_schema.COLUMNS"
                   " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'article'"
                   " ORDER BY ORDINAL_POSITION"),
              (std::vector<std::string>{"PROD_NO|char(10)|NO", "NAME|char(30)|NO",
                                        "PRICE|decimal(8,2)|NO", "STOCK|int(5)|NO",
                                        "ADDED|bigint(20)|NO", "ACTIVE|enum('F','T')|NO",
                                        "NOTES|text|YES", "RECNO|int(10) unsigned|NO"}));
    const std::vector<std::string> rows = Rows(
        "SELECT RECNO, PROD_NO, HEX(NAME), PRICE, STOCK, ADDED, ACTIVE, LENGTH(NOTES),"
        " RIGHT(NOTES, 3) FROM article ORDER BY RECNO");
    ASSERT_EQ(rows.size(), 2u) << "the deleted record stays out";
    EXPECT_EQ(rows[0], "1|A1|4F274E65696C20E4206261636B5C736C617368|12.50|3|20021231|T|603|end");
    const std::string second = "2|A2||0.00|0|";
    ASSERT_EQ(rows[1].compare(0, second.size(), second), 0) << rows[1];
    const long stamp = std::atol(rows[1].c_str() + second.size());
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, static_cast<long>(time(nullptr)));
    EXPECT_NE(rows[1].find("|F|511|yyy"), std::string::npos) << rows[1];
    for (const char* gone : {"_newdata.dbf", "article.dbf", "article.dbt", "_article.dbf"})
        EXPECT_FALSE(fs::exists(InFolder(gone))) << gone;
}

// The run starts only with the trigger and without the problem file; a file
// that stays after its removal is listed in the problem file, which then
// blocks the next runs. A web request runs the import as /import does; a
// run from the shell that fails says why and ends with status 1.
TEST_F(ImportTest, DropFolderTriggerAndProblemFile) {
    struct Case {
        const char* what;
        bool trigger;
        bool problem;
        bool stuckTrigger;
        bool web;
        bool converted;
        int status;
    } cases[] = {
        {"trigger", true, false, false, false, true, 0},
        {"trigger, web request", true, false, false, true, true, 0},
        {"no trigger", false, false, false, false, false, 0},
        {"problem file present", true, true, false, false, false, 1},
        {"trigger cannot be removed", false, false, true, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_db.Execute("DROP TABLE IF EXISTS article");
        fs::remove_all(Folder());
        fs::create_directory(Folder());
        Drop("article", "_article");
        if (c.trigger) cgitest::WriteFile(InFolder("_newdata.dbf"), "");
        if (c.problem) cgitest::WriteFile(InFolder("PROBLEM.TXT"), "earlier\r\n");
        // A folder that is not empty cannot be removed, not even by root.
        if (c.stuckTrigger) fs::create_directories(InFolder("_newdata.dbf/keep"));
        const Outcome run = c.web ? Request("Action=link") : Import();
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(TableExists("article"), c.converted);
        EXPECT_EQ(fs::exists(InFolder("_article.dbf")), !c.converted);
        EXPECT_EQ(fs::exists(InFolder("article.dbf")), false);
        if (c.stuckTrigger) {
            struct stat status = {};
            stat(InFolder("_newdata.dbf").c_str(), &status);
            const int mode = status.st_mode & 07777;
            const std::string line =
                InFolder("_newdata.dbf") + " (" +
                std::to_string(mode / 64 * 100 + mode / 8 % 8 * 10 + mode % 8) + ")\r\n";
            EXPECT_EQ(cgitest::ReadFile(InFolder("PROBLEM.TXT")),
                      line +
                          "Listed files could not be deleted after DBF import (see file "
                          "attributes)!\r\n"
                          "Die oben gelisteten Dateien konnten nach erfolgreichem Import nicht "
                          "entfernt werden (siehe Dateiattribute)!\r\n"
                          "No further import runs until this file is removed.\r\n");
            Drop("blend", "_blend");
            const Outcome blocked = Import();
            EXPECT_FALSE(TableExists("blend")) << "the problem file blocks the next run";
            EXPECT_EQ(blocked.status, 1);
            EXPECT_EQ(blocked.output, "'" + InFolder("PROBLEM.TXT") +
                                          "' holds the import back; remove it after reading it\n");
        } else {
            EXPECT_EQ(fs::exists(InFolder("PROBLEM.TXT")), c.problem);
        }
    }
}

// A file whose table the database refuses (its name is too long) gets its
// name back.
TEST_F(ImportTest, FailedConversionGivesTheNameBack) {
    const std::string name = "_" + std::string(70, 'n');
    Drop("article", name);
    cgitest::WriteFile(InFolder("_newdata.dbf"), "");
    const Outcome run = Import();
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(fs::exists(InFolder(name + ".dbf")));
    EXPECT_TRUE(fs::exists(InFolder(name + ".dbt")));
    EXPECT_FALSE(fs::exists(InFolder(name.substr(1) + ".dbf")));
    EXPECT_NE(
        cgitest::ReadFile(InFolder("PROBLEM.TXT")).find("' could not be converted into table"),
        std::string::npos);
}

// A file that fails the check keeps its name and leaves its table alone;
// the trigger goes, and the problem file and the run's output say why.
TEST_F(ImportTest, RefusedFileKeepsItsNameAndSaysWhy) {
    for (bool web : {false, true}) {
        SCOPED_TRACE(web ? "web request" : "/import");
        fs::remove_all(Folder());
        fs::create_directory(Folder());
        cgitest::WriteFile(InFolder("_broken.dbf"), "no dBASE file");
        cgitest::WriteFile(InFolder("_newdata.dbf"), "");
        const Outcome run = web ? Request("Action=link") : Import();
        EXPECT_TRUE(fs::exists(InFolder("_broken.dbf")));
        EXPECT_FALSE(fs::exists(InFolder("broken.dbf")));
        EXPECT_FALSE(fs::exists(InFolder("_newdata.dbf")));
        EXPECT_FALSE(TableExists("broken"));
        const std::string problem = cgitest::ReadFile(InFolder("PROBLEM.TXT"));
        EXPECT_EQ(problem.rfind("'" + InFolder("_broken.dbf") + "' refused: ", 0), 0u) << problem;
        if (!web) {
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.output.find("' refused: "), std::string::npos) << run.output;
        }
    }
}

// A table that a request names and that does not exist is converted from
// the dBASE file of its name in the import folder.
TEST_F(ImportTest, MissingTableIsConvertedFromItsDbaseFile) {
    Drop("article", "article");
    Request("Action=link&SELECT=article");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM article"), std::vector<std::string>{"2"});
}

// The values of each row agree with dbf2mysql's where the two mappings
// agree (it keeps dates as DATE and prices as DOUBLE).
TEST_F(ImportTest, RowsAgreeWithDbf2mysql) {
    Drop("blend", "_blend");
    cgitest::WriteFile(InFolder("_newdata.dbf"), "");
    Import();
    const std::string command = std::string("MYSQL_UNIX_PORT='") + testcfg::kDbSocket +
                                "' dbf2mysql -r -c -d " + testcfg::kDbName + " -t blend_ref -U " +
                                testcfg::kDbUser + " -P " + testcfg::kDbPassword + " '" +
                                dir_.Path("blend.dbf") + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const char* columns = "PROD_NO, NAME, CAST(PRICE AS DECIMAL(8,2)), STOCK, ACTIVE, NOTES";
    const std::vector<std::string> ours =
        Rows(std::string("SELECT ") + columns + " FROM blend ORDER BY PROD_NO");
    EXPECT_EQ(ours.size(), 2u);
    EXPECT_EQ(ours, Rows(std::string("SELECT ") + columns + " FROM blend_ref ORDER BY PROD_NO"));
    m_db.Execute("DROP TABLE IF EXISTS blend_ref");
    m_db.Execute("DROP TABLE IF EXISTS blend");
}

}  // namespace
