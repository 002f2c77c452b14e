#include "cliteralcomparison.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// One literal of a condition: a decimal number, or a quoted text without
// escapes (a backslash or doubled quote leaves the condition to the server).
struct Literal {
    bool number = false;
    std::string text;
};

void SkipBlanks(const char*& p) {
    while (*p == ' ') ++p;
}

// Numbers of up to 15 digits compare exactly as doubles.
bool ReadNumber(const char*& p, Literal& literal) {
    const char* start = p;
    if (*p == '-') ++p;
    int digits = 0;
    while (isdigit(static_cast<unsigned char>(*p))) ++p, ++digits;
    if (*p == '.') {
        ++p;
        while (isdigit(static_cast<unsigned char>(*p))) ++p, ++digits;
    }
    if (digits == 0 || digits > 15) return false;
    literal.number = true;
    literal.text.assign(start, static_cast<size_t>(p - start));
    return true;
}

bool ReadText(const char*& p, Literal& literal) {
    const char quote = *p;
    const char* end = strchr(p + 1, quote);
    if (end == nullptr || end[1] == quote) return false;
    literal.text.assign(p + 1, static_cast<size_t>(end - p - 1));
    for (char c : literal.text) {
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20 ||
            static_cast<unsigned char>(c) > 0x7E)
            return false;
    }
    p = end + 1;
    return true;
}

bool ReadLiteral(const char*& p, Literal& literal) {
    SkipBlanks(p);
    if (*p == '\'' || *p == '"') return ReadText(p, literal);
    return ReadNumber(p, literal);
}

bool ReadOperator(const char*& p, std::string& op) {
    SkipBlanks(p);
    for (const char* candidate : {"<=", ">=", "<>", "!=", "=", "<", ">"}) {
        const size_t length = strlen(candidate);
        if (strncmp(p, candidate, length) == 0) {
            op = candidate;
            p += length;
            return true;
        }
    }
    return false;
}

int Compare(double a, double b) { return a < b ? -1 : a > b ? 1 : 0; }

bool Holds(const std::string& op, int order) {
    if (op == "=") return order == 0;
    if (op == "<>" || op == "!=") return order != 0;
    if (op == "<") return order < 0;
    if (op == ">") return order > 0;
    if (op == "<=") return order <= 0;
    return order >= 0;
}

// Texts that differ only in case or trailing blanks are equal under some
// collations and not under others; texts that differ otherwise are unequal
// under all of them. How texts order depends on the collation.
bool DecideTexts(const std::string& a, const std::string& b, const std::string& op, int& truth) {
    if (op != "=" && op != "<>" && op != "!=") return false;
    if (a != b) {
        const size_t aEnd = a.find_last_not_of(' ') + 1;
        const size_t bEnd = b.find_last_not_of(' ') + 1;
        if (aEnd == bEnd && strncasecmp(a.c_str(), b.c_str(), aEnd) == 0) return false;
    }
    truth = Holds(op, a == b ? 0 : 1) ? 1 : 0;
    return true;
}

}  // namespace

bool CLiteralComparison::Decide(const CMyStr& condition, int& truth) {
    const char* p = condition.c_str();
    Literal left;
    Literal right;
    std::string op;
    if (!ReadLiteral(p, left) || !ReadOperator(p, op) || !ReadLiteral(p, right)) return false;
    SkipBlanks(p);
    if (*p != '\0' || left.number != right.number) return false;
    if (!left.number) return DecideTexts(left.text, right.text, op, truth);
    truth = Holds(op, Compare(atof(left.text.c_str()), atof(right.text.c_str()))) ? 1 : 0;
    return true;
}
