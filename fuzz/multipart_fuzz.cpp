// The POST body: the first line of the input is the content type (with its
// boundary), the first byte says how far CONTENT_LENGTH misses the body's
// real length, the rest is the body on standard input. The engine reads and
// parses it as it would for a request.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "httpcgi.h"

namespace {

// Announced lengths around the real one, and a few far from it.
std::string AnnouncedLength(uint8_t choice, size_t bodySize) {
    const long long size = static_cast<long long>(bodySize);
    switch (choice % 8) {
        case 0:
            return "0";
        case 1:
            return "99999999999999999999";
        case 2:
            return "-1";
        case 3:
            return std::to_string(size) + "abc";
        default:
            return std::to_string(size + static_cast<int8_t>(choice) / 8);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const uint8_t lengthChoice = input.Byte();
    const std::string contentType = fuzz::EnvText(input.Until('\n'));
    std::string body = input.Rest();
    setenv("REQUEST_METHOD", "POST", 1);
    setenv("QUERY_STRING", "", 1);
    setenv("CONTENT_TYPE", contentType.c_str(), 1);
    setenv("CONTENT_LENGTH", AnnouncedLength(lengthChoice, body.size()).c_str(), 1);
    FILE* stream = fmemopen(body.empty() ? nullptr : &body[0], body.size(), "rb");
    if (stream == nullptr) return 0;
    {
        CHttpCgi request(stream, 1 << 20);
        request.ArgumentsPage();
        for (int i = 1; i <= request.PostValues().GetCount(); ++i) {
            const CMyStr name = request.PostValues().GetName(i);
            if (!name.IsEmpty()) request.GetValue(name);
        }
    }
    fclose(stream);
    return 0;
}
