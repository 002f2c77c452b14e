#include "csqlcgi.h"

CSqlCgi::CSqlCgi(FILE* input) : CStdCgi(input) {
    // Cookies count only where the configuration asks for them.
    if (m_config.ReadValue("cookies", "ENVIRONMENT").ToInt() == 0) m_cookieValues.RemoveAll();
    m_baseUrl = BaseUrl();
    CMyStr scriptName = GetEnv("SCRIPT_NAME");
    if (!scriptName.IsEmpty()) {
        m_scriptUrl = m_baseUrl + scriptName;
        m_secureScriptUrl = m_scriptUrl.StrTran("http", "https");
    }
}

CMyStr CSqlCgi::VersionText() const { return CMyStr(); }

double CSqlCgi::TotalMultiplier(const char*) { return 0.0; }

int CSqlCgi::PriceCurrentRecord(int) { return 0; }

double CSqlCgi::TaxValue(const char*) { return 0.0; }

int CSqlCgi::HasFeatureCount(const char*) { return -1; }

CMyStr CSqlCgi::ExpandFeatureLists(const CMyStr& text) { return text; }
