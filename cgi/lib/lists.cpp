// CSqlCgi, continued: the table list pass with its list blocks, step blocks
// and loop tag, the page list, and the page moves.
#include <algorithm>
#include <cstdint>

#include "csqlcgi.h"
#include "general.h"
#include "markup.h"

using namespace markup;

// Runs the page list pass first, so PAGE, MAXPAGE and RECCOUNT are set before list rows are
// filled; when a list block lacks its end tag, the text returns here without request values,
// expressions or conditionals applied.
CMyStr CSqlCgi::TableListPass(const CMyStr& text) {
    LogTrace(" ... Preparing Table list");
    CMyStr result = PageListPass(text);
    if (IsTableOpen() && result.Find(kStartList) >= 0) {
        if (!ExpandListBlock(result)) return result;
    } else {
        // Without an open table or a list block, zero steps make the whole text one record
        // expansion.
        result = StepExpansion(result, 0);
    }
    result = ReplaceRequestValues(result);
    result = ExpressionBlocks(result);
    result = Conditionals(result);
    LogLine(" ... Table list created");
    return result;
}

// Replaces the first list block by one row per record of the page and fills
// the rest of the text from the record the table stood on. False, with the
// text unchanged, when the block has no end tag.
bool CSqlCgi::ExpandListBlock(CMyStr& text) {
    // ListExpansion moves the cursor through the page, so the position is kept and restored after
    // it, letting the text around the block show the record the table stood on.
    const uint64_t position = m_table->GetRecordNumber();
    CTotalList totals = CollectTotals(text);
    const int start = text.Find(kStartList);
    // The end tag is searched only after the start tag, so an end tag earlier in the text is never
    // paired with it.
    const int end = text.Find(kEndList, start + Length(kStartList));
    if (end < 0) {
        LogLine("<!---endlist---> missing");
        return false;
    }
    CMyStr block = ListExpansion(Slice(text, start + Length(kStartList), end), totals);
    m_table->GoTo(position);
    CMyStr before = ReplaceTotals(Slice(text, 0, start), totals);
    CMyStr after = ReplaceTotals(Tail(text, end + Length(kEndList)), totals);
    text = StepExpansion(before + block + after, 0);
    return true;
}

CMyStr CSqlCgi::ListExpansion(const CMyStr& block, CTotalList& totals) {
    CMyStr result;
    // Each step block takes one record, so a row with three step blocks uses three records; a
    // block without steps uses one.
    const int steps = block.Occurs(kStartStep);
    const int perRow = steps == 0 ? 1 : steps;
    if (!IsTableOpen()) return result;
    // Traced with m_recordLimit 10 and three steps: remaining goes 10, 7, 4, 1, -2, so four rows
    // are made unless the table ends first; a limit of 0 or below still makes one row.
    for (int64_t remaining = m_recordLimit; !m_table->IsEof();) {
        result += StepExpansion(block, steps);
        AddToTotals(totals);
        remaining -= perRow;
        if (remaining < 1) break;
        // StepExpansion leaves the cursor on its last step's record, so this move starts the next
        // row on a new record.
        AdvanceCursor();
    }
    return result;
}

CMyStr CSqlCgi::StepExpansion(const CMyStr& text, int steps) {
    // At the end of the table, or with zero steps, the whole text is filled from the current
    // record.
    if (!IsTableOpen() || m_table->IsEof() || steps == 0) return RecordExpansion(text);
    CMyStr result = text;
    bool ended = false;
    for (int n = 1, p = result.Find(kStartStep); p >= 0; ++n) {
        const int end = result.Find(kEndStep, p + Length(kStartStep));
        // A step without its end tag stops the expansion and stays in the text as it is.
        if (end < 0) break;
        CMyStr step =
            ended ? CMyStr() : RecordExpansion(Slice(result, p + Length(kStartStep), end));
        result = Slice(result, 0, p) + step + Tail(result, end + Length(kEndStep));
        // The cursor is not moved past the last step; ListExpansion does that between rows.
        if (n >= steps) break;
        AdvanceCursor();
        // Once the table has ended, every later step block is replaced by empty text.
        ended = ended || m_table->IsEof();
        // The search resumes after the inserted text, so tags inside filled values are never taken
        // as step blocks.
        p = result.Find(kStartStep, p + step.GetLength());
    }
    return result;
}

CMyStr CSqlCgi::RecordExpansion(const CMyStr& text) {
    CMyStr result = text;
    if (!m_table->IsEof() && m_table->GetFieldCount() > 0) {
        CSqlTab::TaxRate rate;
        // The tax rate function is set only when m_prices is non-zero; otherwise rate stays
        // default-constructed.
        if (m_prices) rate = [this](const char* column) { return TaxValue(column); };
        result = m_table->ReplaceMarkers(RecordBlockValues(result), m_prices != 0, rate);
        if (m_table->FindField("PRICE_RECM") > 0 && m_table->FindField("PRICE") == 0) {
            PriceCurrentRecord(1);
        }
    }
    // Conditionals run on the filled record before request values are put in.
    return ReplaceRequestValues(Conditionals(result));
}

// ---- page lists ----

CMyStr CSqlCgi::PageListPass(const CMyStr& text) {
    LogTrace(" ... Preparing Page List");
    LogFormat("MAXLOOP : %d", m_recordLimit);
    SetValue("RECORDMAX", m_recordLimit);
    uint64_t count = 0;
    if (IsTableOpen()) {
        LogLine(" ...... Calculating Order Key count");
        count = m_table->GetRecordCount();
        LogFormat("RECCOUNT: %d", static_cast<int>(count));
        SetValue("RECCOUNT", static_cast<int>(count));
    }
    CMyStr result = text;
    const int start = result.Find(kStartPageList);
    if (start >= 0) {
        const int end = result.Find(kEndPageList, start + Length(kStartPageList));
        if (end < 0) {
            LogLine("<!---end_pagelist---> missing");
            return result;
        }
        LogLine(" ...... Replicating Page List");
        CMyStr block = Slice(result, start + Length(kStartPageList), end);
        result = Slice(result, 0, start) + PageReplication(block) +
                 Tail(result, end + Length(kEndPageList));
    }
    int page = 0;
    int maxPage = 0;
    if (IsTableOpen()) {
        // Traced with m_recordLimit 10: position 25 gives page (25 - 1) / 10 + 1 = 3; position 0
        // or a limit of 0 gives page 1.
        const uint64_t position = m_table->GetRecordNumber();
        LogFormat(" ...... Position: %d", static_cast<int>(position));
        // Counted from the page's first record, so that with one record per
        // page record n is page n.
        page = m_recordLimit > 0 && position > 0
                   ? static_cast<int>((position - 1) / m_recordLimit + 1)
                   : 1;
        maxPage = PageCount(count);
        LogFormat("MAXPAGE : %d", maxPage);
        LogFormat("PAGE    : %d", page);
    }
    // With no open table both page values are set to 0.
    SetPageValues(page, maxPage);
    result = ReplaceValue(ReplaceValue(result, "MAXPAGE", maxPage), "PAGE", page);
    LogLine(" ... Page list created");
    return result;
}

int CSqlCgi::PageCount(uint64_t records) const {
    // Ceiling division: 25 records at 10 per page give 3 pages; 0 records, or a limit of 0 or
    // below, give 0 pages.
    if (m_recordLimit <= 0) return 0;
    return static_cast<int>((records + m_recordLimit - 1) / m_recordLimit);
}

void CSqlCgi::SetPageValues(int page, int maxPage) {
    SetValue("MAXPAGE", maxPage);
    SetValue("PAGE", page);
}

CMyStr CSqlCgi::PageReplication(const CMyStr& block) {
    const CMyStr copy = RemoveLoopTag(block);
    CMyStr result;
    uint64_t count = 0;
    if (IsTableOpen()) {
        count = m_table->GetRecordCount();
        const int pages = PageCount(count);
        SetValue("MAXPAGE", pages);
        // Each copy gets its page's first record number in -RECNO-, 21 for page 3 at 10 per page,
        // and the page number in -PAGE-.
        for (int64_t i = 1; i <= pages; ++i) {
            result += copy.StrTran("-RECNO-", Int64ToText((i - 1) * m_recordLimit + 1))
                          .StrTran("-PAGE-", Int64ToText(i));
        }
    }
    // Set only while still 0, so a count PageListPass already stored is kept.
    if (GetValueInt("RECCOUNT") == 0) {
        LogFormat("... Setting RecCount to %d", static_cast<int>(count));
        SetValue("RECCOUNT", static_cast<int>(count));
    }
    return result;
}

int CSqlCgi::LoopValue(const CMyStr& text) {
    const int start = text.Find(kLoopTag);
    if (start < 0) return 0;
    const int end = text.Find(kTagEnd, start + Length(kLoopTag));
    if (end < 0) return 0;
    const int value = Slice(text, start + Length(kLoopTag), end).ToInt();
    // A missing or unclosed loop tag gives 0; a negative count means no limit.
    return value < 0 ? kUnlimitedLoop : value;
}

CMyStr CSqlCgi::RemoveLoopTag(const CMyStr& text) {
    const int start = text.Find(kLoopTag);
    if (start < 0) return text;
    const int end = text.Find(kTagEnd, start + Length(kLoopTag));
    if (end < 0) return text;
    // Removes the whole tag, from its opening text through its closing dashes.
    return text.StrTran(Slice(text, start, end + Length(kTagEnd)), "");
}

CMyStr CSqlCgi::PageMove(int direction) {
    // The response text is taken before the cursor moves; Expand then fills it from the new
    // position.
    CMyStr text = ResponseOrError();
    if (IsTableOpen()) MoveByPages(direction);
    return Expand(text);
}

// Moves from the page of the request value PAGE by one page; a move past the
// last page stays on the last page, one before the first on the first.
void CSqlCgi::MoveByPages(int direction) {
    const int64_t size = m_table->GetPageSize();
    // A PAGE value below 1 counts as page 1.
    const int64_t page = std::max(1, GetValueInt("PAGE"));
    const int64_t first = (page - 1) * size + 1;
    const int64_t count = static_cast<int64_t>(m_table->GetRecordCount());
    const int64_t step = direction * size;
    if (step > 0) {
        // Forward moves stop at the last page's first record: 25 records at 10 per page give 21,
        // so a move forward from page 3 stays on record 21.
        const int64_t last = count > 0 ? (count - 1) / size * size + 1 : 1;
        m_table->GoTo(first + step > count ? last : first + step);
    } else {
        // A move before record 1 lands on record 1; direction 0 also comes here and stays on the
        // page's first record.
        m_table->GoTo(first + step > 0 ? first + step : 1);
    }
}
