// The program entry: one CGI request per process, or a maintenance run from
// the shell. The exit status is always 0; failures end in an answer page.
#include <memory>

#include "cvendaro.h"
#include "general.h"

int main(int argc, char** argv) {
    SetProgramPath(argv[0]);
    SelectDateFormat(4);
    CVendaro::SelectRunMode(argc, argv);
    return CVendaro::Serve([] { return std::make_unique<CVendaro>(); });
}
