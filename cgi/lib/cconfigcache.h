// CConfigCache: the parsed configuration files of a process that serves many
// requests, by path. A file is parsed again when it changed (its size,
// identity, modification or status-change time differ) and, as long as its
// last change is too recent for those time stamps to show a further change,
// at every use. Missing and unreadable files are read at every use too.
#pragma once

#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>

#include "cinifile.h"
#include "cmystr.h"

class CConfigCache {
public:
    CConfigCache() = default;
    CConfigCache(const CConfigCache&) = delete;
    CConfigCache& operator=(const CConfigCache&) = delete;

    // The configuration of the file at path as it is now; the reference
    // stays valid until the next call for the same path.
    const CIniFile& Get(const CMyStr& path);

private:
    struct Entry {
        struct stat stamp = {};
        std::unique_ptr<CIniFile> config;
        // Whether an unchanged stamp proves an unchanged file.
        bool settled = false;
    };

    std::map<std::string, Entry> m_entries;
};
