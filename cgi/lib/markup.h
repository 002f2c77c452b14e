// The mark-up tags of the template engine and the text slicing its passes
// share; the passes themselves are CSqlCgi's (csqlcgi.cpp, lists.cpp,
// blocks.cpp).
#pragma once

#include <algorithm>
#include <string>

#include "cmystr.h"

namespace markup {

inline constexpr char kStartList[] = "<!---startlist--->";
inline constexpr char kEndList[] = "<!---endlist--->";
inline constexpr char kStartStep[] = "<!---startstep--->";
inline constexpr char kEndStep[] = "<!---endstep--->";
inline constexpr char kStartPageList[] = "<!---start_pagelist--->";
inline constexpr char kEndPageList[] = "<!---end_pagelist--->";
inline constexpr char kLoopTag[] = "<!---loop=";
inline constexpr char kTagEnd[] = "--->";

constexpr int Length(const char* text) {
    return static_cast<int>(std::char_traits<char>::length(text));
}

// The text between two 0-based positions.
inline CMyStr Slice(const CMyStr& text, int from, int to) {
    return CMyStr(text.c_str() + from, std::max(0, to - from));
}

// The text from a 0-based position to the end.
inline CMyStr Tail(const CMyStr& text, int from) { return Slice(text, from, text.GetLength()); }

}  // namespace markup
