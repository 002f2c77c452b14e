// The fixture of the template engine tests: a throw-away site directory with
// a configuration beside a link to the program, templates below htdocs/tpl,
// the product table of the private test server, and two ways to run a
// request: in this process (the engine object) or as the built program.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cgi/cgi_fixture.h"
#include "cgi/fastcgi_run.h"
#include "clogfile.h"
#include "cmysql.h"
#include "general.h"
#include "test_config.h"

namespace enginetest {

using cgitest::EnvList;

constexpr const char* kHost = "shop.test";
constexpr const char* kScript = "/cgi-bin/vendaro.cgi";
constexpr const char* kScriptUrl = "http://shop.test/cgi-bin/vendaro.cgi";
constexpr const char* kHeader = "Content-Type: text/html; charset=UTF-8\r\n\r\n";

// The configuration every case starts from; a case appends its own sections.
inline std::string BaseIni(const std::string& dir) {
    return "[DIRECTORIES]\nDOCUMENTROOT = " + dir + "/htdocs\nhtm = /tpl\nhome = /index.htm\n" +
           "[ENVIRONMENT]\nDEBUG = 3\nLOGFILESIZE = 0\ncookies = 0\nlanguage = eng\n" +
           "[MYSQL]\nsocket = " + testcfg::kDbSocket + "\ndatabase = " + testcfg::kDbName +
           "\nuser = " + testcfg::kDbUser + "\npassword = " + testcfg::kDbPassword +
           "\nlimit = 10\n" + "[SCRIPTS]\nORDER = Action = sendorder\n" +
           "PAGENEXT = Action=pagenext&SELECT=product&PAGE=-PAGE-\n" +
           "PAGEPREV = Action=pageprev&SELECT=product&PAGE=-PAGE-\n" +
           "LOOP = again=-SCRIPT-LOOP-\nAPI = format=json\n" +
           "[eng]\nMSG_SEARCH_NOT_FOUND = Nothing found\n" +
           "MSG_NOT_IMPLEMENTED = Not implemented\n";
}

// A connection of the test itself, for setting up tables.
inline std::unique_ptr<CMySql> TestConnection() {
    auto db = std::make_unique<CMySql>();
    db->Connect(nullptr, testcfg::kDbName, testcfg::kDbUser, testcfg::kDbPassword, 0,
                testcfg::kDbSocket, 0);
    return db;
}

// The table "product" with `rows` articles: RECNO 1..rows, PROD_NO "A0001"...,
// NAME "Item 1"..., PRICE_RECM 1.50 per record number.
inline void CreateProducts(CMySql& db, int rows) {
    db.Execute("DROP TABLE IF EXISTS product");
    db.Execute(
        "CREATE TABLE product (RECNO INT NOT NULL AUTO_INCREMENT PRIMARY KEY, "
        "PROD_NO VARCHAR(10), NAME VARCHAR(40), CATEGORY VARCHAR(20), PRICE_RECM DECIMAL(10,2))"
        " COMMENT='Our products'");
    std::string sql = "INSERT INTO product (PROD_NO, NAME, CATEGORY, PRICE_RECM) VALUES ";
    for (int i = 1; i <= rows; ++i) {
        char row[128];
        snprintf(row, sizeof row, "%s('A%04d', 'Item %d', '%s', %d.50)", i > 1 ? "," : "", i, i,
                 i % 2 ? "tea" : "coffee", i);
        sql += row;
    }
    db.Execute(sql.c_str());
}

struct Outcome {
    int status = -1;
    std::string output;
};

class SiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_dir / "htdocs/tpl");
        // Visitors take templates from the folder of their language: one
        // set of templates serves the test language.
        std::filesystem::create_directory_symlink(".", m_dir / "htdocs/tpl/eng");
        std::filesystem::create_symlink(testcfg::kCgiProgram, m_dir / "vendaro.cgi");
        SetProgramPath((m_dir / "vendaro.cgi").c_str());
        WriteIni("");
        m_db = TestConnection();
        ASSERT_TRUE(m_db->IsConnected()) << m_db->GetError();
        CreateProducts(*m_db, 25);
    }

    void TearDown() override {
        cgitest::StopFastCgi();
        m_db->Execute("DROP TABLE IF EXISTS product");
    }

    void WriteIni(const std::string& extra) {
        cgitest::WriteFile(m_dir / "vendaro.ini", BaseIni(m_dir.Path()) + extra);
    }

    void WriteTemplate(const std::string& name, const std::string& text) {
        cgitest::WriteFile(m_dir / ("htdocs/tpl/" + name), text);
    }

    // The environment of a GET request for the query string.
    static EnvList GetRequest(const std::string& query) {
        return {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}, {"SCRIPT_NAME", kScript},
                {"HTTP_HOST", kHost},      {"SERVER_NAME", kHost},  {"SERVER_PORT", "80"}};
    }

    // The text of every log line of the last request, without its prefix.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        std::string all = cgitest::ReadFile(m_dir / "vendaro.log");
        for (size_t pos = 0; pos < all.size();) {
            size_t end = all.find('\n', pos);
            if (end == std::string::npos) end = all.size();
            std::string line = all.substr(pos, end - pos);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            size_t prefix = line.find("] ");
            lines.push_back(prefix == std::string::npos ? line : line.substr(prefix + 2));
            pos = end + 1;
        }
        return lines;
    }

    // The statements the last request sent, in order.
    std::vector<std::string> Statements() const {
        std::vector<std::string> statements;
        for (const std::string& line : LogLines()) {
            if (line.rfind("[SQL ->] ", 0) == 0) statements.push_back(line.substr(9));
        }
        return statements;
    }

    bool Logged(const std::string& text) const {
        for (const std::string& line : LogLines()) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    // Runs the program through its link in the site directory, as a web
    // server would, with body on its standard input, and collects its
    // standard output. With the FastCGI runner the request goes to the
    // test's responder process instead.
    Outcome Run(EnvList env, const std::string& body = "") const {
        if (cgitest::FastCgiRunner()) {
            cgitest::FastCgiAnswer answer = cgitest::RunFastCgi(m_dir.Path(), env, body);
            return {answer.status, answer.output};
        }
        for (const char* pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (getenv(pass) != nullptr) env.emplace_back(pass, getenv(pass));
        }
        std::string command = "cd " + Quoted(m_dir.Path()) + " && env -i";
        for (const auto& [name, value] : env) command += " " + Quoted(name + "=" + value);
        cgitest::WriteFile(m_dir / "stdin.body", body);
        command += " ./vendaro.cgi <stdin.body";
        FILE* pipe = popen(command.c_str(), "r");
        Outcome outcome;
        char buffer[65536];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            outcome.output.append(buffer, n);
        int status = pclose(pipe);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return outcome;
    }

    // The text as one shell word.
    static std::string Quoted(const std::string& text) {
        std::string quoted = "'";
        for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }

    cgitest::TempDir m_dir;
    std::unique_ptr<CMySql> m_db;
};

}  // namespace enginetest
