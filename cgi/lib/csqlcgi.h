// CSqlCgi: the database-driven template engine over the standard engine.
// It holds the script URLs, applies the cookie policy and declares the hooks
// through which the template passes call the shop; the connection, the
// current table and the passes themselves build on this layer.
#pragma once

#include "cstdcgi.h"

class CSqlCgi : public CStdCgi {
public:
    explicit CSqlCgi(FILE* input = stdin);

    CMyStr VersionText() const override;

    // Template hooks; the answers here are the engine's neutral ones.
    virtual double TotalMultiplier(const char* field);
    virtual int PriceCurrentRecord(int flag);
    virtual double TaxValue(const char* field);
    // -1: no such feature.
    virtual int HasFeatureCount(const char* name);
    virtual CMyStr ExpandFeatureLists(const CMyStr& text);

    // Empty when the program does not run under a web server.
    const CMyStr& GetScriptUrl() const { return m_scriptUrl; }
    const CMyStr& GetSecureScriptUrl() const { return m_secureScriptUrl; }
    const CMyStr& GetBaseUrl() const { return m_baseUrl; }

protected:
    CMyStr m_scriptUrl;
    CMyStr m_secureScriptUrl;
    CMyStr m_baseUrl;
};
