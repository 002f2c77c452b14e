// The program entry: one CGI request per process, or a maintenance run from
// the shell. Every error object ends in the runtime error page on standard
// output and the exit status stays 0.
#include <memory>

#include "cerror.h"
#include "cvendaro.h"
#include "general.h"

namespace {

// The engine for this request; an error while it is built is answered at once.
std::unique_ptr<CVendaro> BuildEngine() {
    try {
        return std::make_unique<CVendaro>();
    } catch (const CError& error) {
        CHttpCgi::Write(CHttpCgi::RuntimeErrorPage(CHttpCgi::DefaultHeaderText(), error));
        return nullptr;
    }
}

void Serve(CVendaro& engine) {
    try {
        CHttpCgi::Write(engine.ProcessRequest());
    } catch (const CError& error) {
        engine.LogError(error);
        CHttpCgi::Write(engine.RuntimeErrorPage(error));
    }
    engine.LogLine("Response sent to client!");
}

}  // namespace

int main(int argc, char** argv) {
    SetProgramPath(argv[0]);
    SelectDateFormat(4);
    CVendaro::SelectRunMode(argc, argv);
    std::unique_ptr<CVendaro> engine = BuildEngine();
    if (engine != nullptr) Serve(*engine);
    return 0;
}
