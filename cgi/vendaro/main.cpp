// The program entry: one CGI request per process, a FastCGI responder that
// answers requests in a loop, or a maintenance run from the shell. A request
// ends with status 0, its failures being answered by the page; a maintenance
// run ends with the status that CVendaro::Serve documents.
#include <memory>

#include "cfastcgiresponder.h"
#include "cvendaro.h"
#include "general.h"

int main(int argc, char** argv) {
    SetProgramPath(argv[0]);
    SelectDateFormat(4);
    CVendaro::SelectRunMode(argc, argv);
    if (!CVendaro::IsImportMode() && !CVendaro::IsTokenizeMode() &&
        CFastCgiResponder::IsResponder())
        return CFastCgiResponder().Run();
    return CVendaro::Serve([] { return std::make_unique<CVendaro>(); });
}
