// The query string parser: arbitrary bytes split into named values at "&"
// (and at ";", as cookies are), then every value read back by name.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "httpcgi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const CMyStr text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    for (char separator : {'&', ';'}) {
        CArray store;
        CHttpCgi::ParseQuery(store, text, separator);
        for (int i = 1; i <= store.GetCount(); ++i) {
            const CMyStr name = store.GetName(i);
            if (!name.IsEmpty()) CHttpCgi::GetValueFrom(name, 1, store);
        }
        CHttpCgi::ValueTable(store);
    }
    return 0;
}
