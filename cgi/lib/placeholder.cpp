#include "placeholder.h"

namespace {

// The 0-based position of the dash that closes the placeholder opened by the
// dash at open, -1 when lookup knows none of the names tried. The names
// tried are put into name, whose buffer serves every try of a text.
int PlaceholderEnd(const CMyStr& text, int open, bool dashedNames, const PlaceholderLookup& lookup,
                   CMyStr& name, CMyStr& replacement) {
    const int tries = dashedNames ? kMaxPlaceholderDashes + 1 : 1;
    int close = open;
    for (int n = 0; n < tries; ++n) {
        close = text.Find('-', close + 1);
        const int length = close - open - 1;
        if (close < 0 || length == 0 || length > kMaxPlaceholderName) return -1;
        name.Assign(text.c_str() + open + 1, length);
        if (lookup(name, open, replacement)) return close;
    }
    return -1;
}

}  // namespace

CMyStr FillPlaceholders(const CMyStr& text, const PlaceholderLookup& lookup, bool dashedNames) {
    CMyStr result;
    CMyStr name;
    int from = 0;
    for (int open = text.Find('-'); open >= 0;) {
        CMyStr replacement;
        const int close = PlaceholderEnd(text, open, dashedNames, lookup, name, replacement);
        if (close < 0) {
            open = text.Find('-', open + 1);
            continue;
        }
        result.Append(text.c_str() + from, open - from);
        result += replacement;
        from = close + 1;
        open = text.Find('-', from);
    }
    if (from == 0) return text;
    result.Append(text.c_str() + from, text.GetLength() - from);
    return result;
}
