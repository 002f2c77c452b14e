// The one scanner of "-NAME-" placeholders that value replacement uses, in
// page text and in SQL alike: one pass from left to right, so a value put in
// is never searched again and the work stays linear in the text.
#pragma once

#include <functional>

#include "cmystr.h"

// Gets a placeholder's name (without its dashes) and the 0-based position of
// its opening dash in the scanned text; fills replacement and answers true
// when it knows the name.
using PlaceholderLookup =
    std::function<bool(const CMyStr& name, int position, CMyStr& replacement)>;

// Names longer than this never form a placeholder.
constexpr int kMaxPlaceholderName = 256;
// Dashes a name may hold when dashed names are tried.
constexpr int kMaxPlaceholderDashes = 3;

// Every placeholder of text that lookup knows, replaced. At each dash the
// name up to the next dash is tried first; with dashedNames names holding up
// to kMaxPlaceholderDashes dashes are tried after it.
CMyStr FillPlaceholders(const CMyStr& text, const PlaceholderLookup& lookup,
                        bool dashedNames = false);
