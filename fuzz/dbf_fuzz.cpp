// The dBASE reader: the input is a .dbf file and its .dbt memo file, cut at
// the first 0xFE byte; the reader opens them, walks every record and builds
// the CREATE and INSERT texts. Lying headers, descriptors, records and memo
// pointers must end in an error text, never in a read past a buffer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cdbf.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::Site site("dbf", "");
    static const std::string path = site.Dir() + "/fuzz.dbf";
    fuzz::Input input(data, size);
    fuzz::WriteFile(path, input.Until('\xFE'));
    fuzz::WriteFile(site.Dir() + "/fuzz.dbt", input.Rest());
    CDbf dbf(path.c_str(), "fuzz");
    if (dbf.Open("rb") == 0) return 0;
    dbf.GetCreateTable();
    for (; !dbf.IsEof(); dbf.ReadNext()) {
        CMyStr sql;
        if (!dbf.IsDeleted()) dbf.GetInsert(sql);
    }
    dbf.Close();
    return 0;
}
