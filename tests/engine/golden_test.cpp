// Whole pages of the program: every golden/<name>.in.html is served by the
// built program for the query string in <name>.request (with the sections
// of <name>.ini added to the configuration), and the whole output must equal
// <name>.out.html.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine_fixture.h"

namespace {

namespace fs = std::filesystem;

const fs::path kGolden = fs::path(testcfg::kSourceDir) / "tests/engine/golden";

std::string ReadIfExists(const fs::path& path) {
    return fs::exists(path) ? cgitest::ReadFile(path) : std::string();
}

class Golden : public enginetest::SiteTest {};

TEST_F(Golden, PagesMatch) {
    int pages = 0;
    for (const auto& entry : fs::directory_iterator(kGolden)) {
        const std::string file = entry.path().filename();
        if (file.size() < 8 || file.compare(file.size() - 8, 8, ".in.html") != 0) continue;
        fs::copy_file(entry.path(), m_dir / ("htdocs/tpl/" + file));
    }
    for (const auto& entry : fs::directory_iterator(kGolden)) {
        const std::string file = entry.path().filename();
        if (file.size() < 8 || file.compare(file.size() - 8, 8, ".in.html") != 0) continue;
        const std::string name = file.substr(0, file.size() - 8);
        WriteIni(ReadIfExists(kGolden / (name + ".ini")));
        const std::string query = ReadIfExists(kGolden / (name + ".request"));
        EXPECT_EQ(cgitest::ReadFile(kGolden / (name + ".out.html")), Run(GetRequest(query)).output)
            << name << ": " << query;
        ++pages;
    }
    EXPECT_GE(pages, 5);
}

}  // namespace
