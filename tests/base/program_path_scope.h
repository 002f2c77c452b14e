// ProgramPathScope: sets the recorded program path for one test and puts the
// old one back when the object goes.
#pragma once

#include <string>

#include "general.h"

class ProgramPathScope {
public:
    explicit ProgramPathScope(const std::string& path) : m_old(ProgramPath()) {
        SetProgramPath(path.c_str());
    }
    ProgramPathScope(const ProgramPathScope&) = delete;
    ProgramPathScope& operator=(const ProgramPathScope&) = delete;
    ~ProgramPathScope() { SetProgramPath(m_old.c_str()); }

private:
    std::string m_old;
};
