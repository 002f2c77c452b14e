// The configuration reader: the input is an INI file, read with and without
// kept line breaks, its sections and keys listed, and one key written back
// by patching the file text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cinifile.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::Site site("inifile", "");
    static const std::string path = site.Dir() + "/fuzz.ini";
    fuzz::Input input(data, size);
    const uint8_t flags = input.Byte();
    const std::string section = input.Until('\x01');
    const std::string key = input.Until('\x01');
    fuzz::WriteFile(path, input.Rest());
    CIniFile ini(path.c_str(), (flags & 1) != 0);
    const CArray& sections = ini.GetSections();
    for (int i = 1; i <= sections.GetCount(); ++i) {
        const CArray keys = ini.GetSection(sections.GetName(i));
        for (int k = 1; k <= keys.GetCount(); ++k) {
            ini.ReadValue(keys.GetName(k), sections.GetName(i), "default");
        }
    }
    ini.SectionExists(section.c_str());
    ini.ReadValue(key.c_str(), section.c_str());
    if ((flags & 2) != 0 && !key.empty()) ini.WriteValue(key.c_str(), section.c_str(), "value");
    return 0;
}
