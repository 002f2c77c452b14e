// CVendaro: the shop engine, the one engine object of the process. It adds
// the shop's settings to the template engine and drives the request: the
// version answers, the request log and the standard commands.
#pragma once

#include <functional>
#include <memory>

#include "csqlcgi.h"

class CVendaro : public CSqlCgi {
public:
    using EngineFactory = std::function<std::unique_ptr<CVendaro>()>;

    explicit CVendaro(FILE* input = stdin);

    // Builds the engine and writes its answer to standard output. An error
    // object thrown while the engine is built or the request runs is
    // answered with the runtime error page. Returns the exit status, 0.
    static int Serve(const EngineFactory& build);

    // Reads the maintenance switch: exactly one argument "/import" or
    // "/tokenize" (any case) selects its mode; anything else selects none.
    static void SelectRunMode(int argc, const char* const* argv);
    static bool IsImportMode() { return s_importMode != 0; }
    static bool IsTokenizeMode() { return s_tokenizeMode != 0; }

    // Runs the whole request; the caller writes the text.
    CMyStr ProcessRequest();
    CMyStr VersionText() const override;
    CMyStr VersionPage() const;

protected:
    // The configuration section that the request names, in lower case.
    CMyStr m_section;

private:
    void ApplyDefaultScript();
    void SelectSection();

    static int s_importMode;
    static int s_tokenizeMode;
};
