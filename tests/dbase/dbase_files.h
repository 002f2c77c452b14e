// dBASE files for the import tests: the fixtures that python3-dbf writes
// (tests/dbase/dbf_fixture.py) into a throw-away directory, and byte edits
// of them for files that lie about their contents.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/temp_dir.h"
#include "test_config.h"

namespace dbasetest {

// Runs the fixture script into dir; false when it failed.
inline bool WriteFixtures(const std::string& dir) {
    const std::string command = std::string("/usr/bin/python3 ") + testcfg::kSourceDir +
                                "/tests/dbase/dbf_fixture.py '" + dir + "'";
    return std::system(command.c_str()) == 0;
}

inline void PutLe16(std::string& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

inline void PutLe32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Layout of article.dbf as the fixture writes it: 7 fields, records of 73
// bytes from byte 257; in a record the memo pointer is the last 10 bytes.
constexpr size_t kArticleHeader = 257;
constexpr size_t kArticleRecord = 73;
constexpr size_t kStockOffset = 1 + 10 + 30 + 8;
constexpr size_t kMemoOffset = kArticleRecord - 10;

}  // namespace dbasetest
