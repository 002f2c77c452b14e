// Saving uploaded files: the client's name is cut to its base name, and the
// target folder of request value REMOTE + field must lie inside the document
// root; nothing is written anywhere else.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/program_path_scope.h"
#include "base/temp_dir.h"
#include "cgi/cgi_fixture.h"
#include "csqlcgi.h"

namespace {

TEST(Uploads, TargetsStayInsideTheDocumentRoot) {
    TempDir dir;
    std::filesystem::create_directories(dir.Path("docs/uploads"));
    dir.Write("vendaro.ini", "[DIRECTORIES]\nDOCUMENTROOT=" + dir.Path("docs") + "\n");
    ProgramPathScope program(dir.Path("vendaro.cgi").c_str());
    struct Case {
        const char* remote;
        const char* client;
        const char* written;  // below the site directory; empty: nothing
        const char* publicName;
    } cases[] = {
        {"uploads", "C:\\docs\\a.pdf", "docs/uploads/a.pdf", "/pub/a.pdf"},
        {"uploads/", "../../b.pdf", "docs/uploads/b.pdf", "/pub/b.pdf"},
        {"uploads", "..", "", "/pub/.."},
        {"uploads", ".htaccess", "", "/pub/.htaccess"},
        {"../", "c.pdf", "", "/pub/c.pdf"},
        {"uploads/../..", "vendaro.ini", "", "/pub/vendaro.ini"},
        {"/tmp", "d.pdf", "", "/pub/d.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.remote) + " " + c.client);
        const std::string before = TempDir::Read(dir.Path("vendaro.ini"));
        cgitest::CgiEnv env({{"QUERY_STRING", std::string("REMOTEfile=") + cgitest::Url(c.remote) +
                                                  "&NAMEfile=/pub"}});
        CSqlCgi engine;
        CMyStr publicName;
        const int saved = engine.SaveUploadedFile("file", c.client, publicName, "content");
        EXPECT_EQ(saved, *c.written ? 1 : 0);
        EXPECT_STREQ(publicName.c_str(), c.publicName);
        if (*c.written) {
            EXPECT_EQ(TempDir::Read(dir.Path(c.written)), "content");
        }
        EXPECT_EQ(TempDir::Read(dir.Path("vendaro.ini")), before);
    }
}

}  // namespace
