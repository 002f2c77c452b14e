// The request's cookies: the Cookie header as the web server passes it in
// HTTP_COOKIE, read by the standard engine (tracking id included), shown on
// the cookie page and replaced into a page text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "cstdcgi.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::Site site("cookie", "[ENVIRONMENT]\ncookies = 1\n");
    fuzz::Input input(data, size);
    setenv("REQUEST_METHOD", "GET", 1);
    setenv("QUERY_STRING", "Action=listcookies", 1);
    setenv("HTTP_COOKIE", fuzz::EnvText(input.Rest()).c_str(), 1);
    CStdCgi engine;
    engine.CookiesPage();
    engine.ReplaceRequestValues("<p>-ID- -USERID- -CREATED- -A-</p>");
    return 0;
}
