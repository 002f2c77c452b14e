// The test fixture of the SQL tests: a connection to the private test server
// with a log file in a fresh directory, and helpers to read what was logged
// and to create throw-away tables (dropped again after each test).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/temp_dir.h"
#include "clogfile.h"
#include "cmysql.h"
#include "test_config.h"

class SqlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.Path().empty());
        m_log = std::make_unique<CLogFile>(m_dir.Path("sql.log").c_str());
        m_db = std::make_unique<CMySql>(m_log.get());
        ASSERT_TRUE(m_db->Connect(nullptr, testcfg::kDbName, testcfg::kDbUser, testcfg::kDbPassword,
                                  0, testcfg::kDbSocket, 0))
            << m_db->GetError();
    }

    void TearDown() override {
        if (m_db != nullptr && m_db->IsConnected()) {
            for (const std::string& table : m_tables)
                m_db->Execute(("DROP TABLE IF EXISTS " + table).c_str());
        }
        m_db.reset();
        m_log.reset();
    }

    // Creates `table` from its column list after dropping any leftover.
    void CreateTable(const std::string& table, const std::string& columns) {
        m_tables.push_back(table);
        ASSERT_TRUE(m_db->Execute(("DROP TABLE IF EXISTS " + table).c_str()));
        ASSERT_TRUE(m_db->Execute(("CREATE TABLE " + table + " (" + columns + ")").c_str()))
            << m_db->GetError();
    }

    // The texts of the log lines written so far, without their prefix.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        CMyStr text;
        text.LoadFile(m_dir.Path("sql.log").c_str(), false);
        std::string all(text.c_str(), text.GetLength());
        size_t pos = 0;
        while (pos < all.size()) {
            size_t end = all.find('\n', pos);
            if (end == std::string::npos) end = all.size();
            std::string line = all.substr(pos, end - pos);
            size_t prefix = line.find("] ");
            lines.push_back(prefix == std::string::npos ? line : line.substr(prefix + 2));
            pos = end + 1;
        }
        return lines;
    }

    bool Logged(const std::string& line) const {
        for (const std::string& l : LogLines()) {
            if (l == line) return true;
        }
        return false;
    }

    int CountLogged(const std::string& start) const {
        int count = 0;
        for (const std::string& l : LogLines()) count += l.compare(0, start.size(), start) == 0;
        return count;
    }

    TempDir m_dir;
    std::unique_ptr<CLogFile> m_log;
    std::unique_ptr<CMySql> m_db;
    std::vector<std::string> m_tables;
};
