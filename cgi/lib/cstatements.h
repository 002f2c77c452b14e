// CStatements: the catalogue of the shop's SQL statements, 89 printf formats
// addressed by index, and the one formatting step every shop statement goes
// through. The catalogue is read-only data living for the whole process.
#pragma once

#include <initializer_list>

#include "cmystr.h"
#include "csqlguard.h"

// One argument of a catalogue statement: a whole number for "%d", a text for
// "%s".
class CStatementArg {
public:
    CStatementArg(int number) : m_number(number), m_isText(false) {}
    CStatementArg(const char* text) : m_text(text) {}
    CStatementArg(const CMyStr& text) : m_text(text) {}

    bool IsText() const { return m_isText; }
    int Number() const { return m_number; }
    const CMyStr& Text() const { return m_text; }

private:
    CMyStr m_text;
    int m_number = 0;
    bool m_isText = true;
};

class CStatements {
public:
    static constexpr int kCount = 89;

    // The format of entry index (0 to 88); any other index is an assertion
    // error naming cgi/lib/cstatements.
    static const char* Get(int index);
    // The entry with its arguments in order. A text between quotes goes in
    // escaped by escape; a text outside quotes only when it is a name or a
    // decimal number, since it is then SQL syntax. An argument of the wrong
    // kind, a missing one or a text refused outside quotes gives the empty
    // text (a statement that is never sent).
    static CMyStr Format(int index, std::initializer_list<CStatementArg> args,
                         const CSqlGuard::Escaper& escape);
    // The same for a format of the engine's own beside the catalogue.
    static CMyStr FormatText(const char* format, std::initializer_list<CStatementArg> args,
                             const CSqlGuard::Escaper& escape);
};
