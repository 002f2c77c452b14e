// The template engine on arbitrary page text without a database: the shop
// engine's final expansion (script, link, configuration and request
// placeholders, page lists, conditionals, expression blocks, property lists,
// includes) with no current table and no connection. The input's first line
// is the query string, its second the Cookie and Referer headers, its third a
// form body, the rest the template. A request value is literal text: when the
// page shows the configuration's secret although the template holds no ":"
// to name it, a value named it, and the harness aborts. Likewise when the
// page shows a value the engine sealed before the request's text was
// expanded: a byte of the request opened a reference.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cvendaro.h"
#include "fuzz_support.h"

namespace {

// The configuration's secret and a sealed value; their marker byte is
// removed from every input.
const std::string kCanary = "CANARY\x01";
const char kSealedCanary[] = "SEALED\x01";

std::string Configuration(const std::string& dir) {
    return "[DIRECTORIES]\nDOCUMENTROOT = " + dir +
           "/htdocs\nhtm = /tpl\nhome = /index.htm\n"
           "img = /img\nadmhome = /admin\n"
           "[ENVIRONMENT]\nDEBUG = 0\ncookies = 1\nlanguage = eng\n"
           "[SCRIPTS]\nORDER = Action = sendorder\nLOOP = again=-SCRIPT-LOOP-\n"
           "PAGENEXT = Action=pagenext&PAGE=-PAGE-\nLINK = Action=link\n"
           "[PROPERTIES]\nIMAGE = 1\n"
           "[IMAGE]\nname = PICTURE\npath = /img\nextension = .jpg,.gif\ndefault = none.jpg\n"
           "[SELECT]\nproducts = SELECT * FROM product\n"
           "[SCOPE]\ncheap = PRICE < 10\n"
           "[eng]\nMSG = Hello %s\n"
           "[SECRET]\nkey = " +
           kCanary + "\n";
}

// Include files that include themselves, each other and a database block,
// and the picture files of the property IMAGE.
void WriteFiles(const std::string& dir) {
    fuzz::WriteFile(dir + "/htdocs/tpl/self.inc", "<!---INCLUDE-self.inc--->x");
    fuzz::WriteFile(dir + "/htdocs/tpl/a.inc", "<!---INCLUDE-b.inc---><!---INCLUDE-b.inc--->");
    fuzz::WriteFile(dir + "/htdocs/tpl/b.inc", "<!---INCLUDE-a.inc--->-PICTURE-");
    fuzz::WriteFile(dir + "/htdocs/tpl/db.inc", "<!---DATABASE-product--->-NAME-");
    std::filesystem::create_directories(dir + "/htdocs/img");
    for (const char* name : {"a.jpg", "a_1.jpg", "a_2.gif", "none.jpg"}) {
        fuzz::WriteFile(dir + "/htdocs/img/" + name, "picture");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::Site site("template", "");
    static const bool prepared = [] {
        fuzz::WriteFile(site.Dir() + "/vendaro.ini", Configuration(site.Dir()));
        WriteFiles(site.Dir());
        return true;
    }();
    (void)prepared;
    // The canary's marker byte comes from the configuration only.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    bytes.erase(std::remove(bytes.begin(), bytes.end(), '\x01'), bytes.end());
    fuzz::Input input(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    setenv("SCRIPT_NAME", "/cgi-bin/vendaro.cgi", 1);
    setenv("HTTP_HOST", "shop.test", 1);
    setenv("QUERY_STRING", fuzz::EnvText(input.Until('\n')).c_str(), 1);
    const std::string headers = fuzz::EnvText(input.Until('\n'));
    setenv("HTTP_COOKIE", headers.c_str(), 1);
    setenv("HTTP_REFERER", headers.c_str(), 1);
    std::string body = input.Until('\n');
    setenv("REQUEST_METHOD", body.empty() ? "GET" : "POST", 1);
    setenv("CONTENT_TYPE", "application/x-www-form-urlencoded", 1);
    setenv("CONTENT_LENGTH", std::to_string(body.size()).c_str(), 1);
    // Template files never bring the engine's reference markers; requests
    // may try.
    std::string text = input.Rest();
    text.erase(
        std::remove_if(text.begin(), text.end(), [](char c) { return c == '\x0E' || c == '\x0F'; }),
        text.end());
    FILE* stream = fmemopen(body.data(), body.size() + 1, "r");
    std::string page;
    {
        CVendaro engine(stream);
        engine.Literal(kSealedCanary);
        const CMyStr template_(text.data(), static_cast<int>(text.size()));
        const CMyStr result = engine.OpenLiterals(engine.PostProcess(template_));
        page.assign(result.c_str(), static_cast<size_t>(result.GetLength()));
    }
    fclose(stream);
    // Only a template with a ":" can name a configuration value, and only an
    // unscrambled text could make the marker byte otherwise.
    if (page.find(kCanary) != std::string::npos && text.find(':') == std::string::npos &&
        text.find("CRYPT") == std::string::npos)
        abort();
    if (page.find(kSealedCanary) != std::string::npos) abort();
    return 0;
}
