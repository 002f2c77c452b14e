#include "cvendaro.h"

#include "general.h"

namespace {

constexpr int kBuildNumber = 57;

// The engine for this request; an error while it is built is answered at once.
std::unique_ptr<CVendaro> BuildEngine(const CVendaro::EngineFactory& build) {
    try {
        return build();
    } catch (const CError& error) {
        CHttpCgi::Write(CHttpCgi::RuntimeErrorPage(CHttpCgi::DefaultHeaderText(), error));
        return nullptr;
    }
}

}  // namespace

int CVendaro::s_importMode = 0;
int CVendaro::s_tokenizeMode = 0;

CVendaro::CVendaro(FILE* input) : CSqlCgi(input) { ApplyDefaultScript(); }

int CVendaro::Serve(const EngineFactory& build) {
    std::unique_ptr<CVendaro> engine = BuildEngine(build);
    if (engine == nullptr) return 0;
    try {
        Write(engine->ProcessRequest());
    } catch (const CError& error) {
        engine->LogError(error);
        Write(engine->RuntimeErrorPage(error));
    }
    engine->LogLine("Response sent to client!");
    return 0;
}

void CVendaro::SelectRunMode(int argc, const char* const* argv) {
    s_importMode = s_tokenizeMode = 0;
    if (argc != 2) return;
    if (StrCompareI(argv[1], "/import") == 0) {
        s_importMode = 1;
    } else if (StrCompareI(argv[1], "/tokenize") == 0) {
        s_tokenizeMode = 1;
    }
}

// A request without GET values takes them from SCRIPTS "default"; its
// action is used as written there.
void CVendaro::ApplyDefaultScript() {
    if (m_getValues.GetCount() != 0) return;
    ParseQuery(m_getValues, m_config.ReadValue("default", "SCRIPTS"));
    m_action = GetValue("Action");
}

CMyStr CVendaro::ProcessRequest() {
    if (m_action == "getversioninfo") return VersionPage();
    if (m_scriptUrl.IsEmpty() && !IsImportMode() && !IsTokenizeMode()) return VersionText() + "\r\n";
    if (m_action != "logfile") {
        WriteRequestLog();
        SelectSection();
    }
    CMyStr result = StandardCommand();
    if (!GetValue("setcookie").IsEmpty()) result.SaveFile("response.log");
    return result;
}

void CVendaro::SelectSection() {
    if (m_action.IsEmpty() || m_config.SectionExists(m_action) == 0) return;
    m_section = m_action;
    SetValue("SECTION", m_action);
}

CMyStr CVendaro::VersionText() const {
    CMyStr text;
    return text.Format("Vendaro Scripting Engine, 3.0.1.%d", kBuildNumber);
}

CMyStr CVendaro::VersionPage() const {
    return MessagePage(VersionText() + "<br><br>Compiler Version: " + CompilerName() +
                           "<br>Operating System: " + OsDescription(),
                       "Version");
}
