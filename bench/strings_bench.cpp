// Text work of the template engine and the mail client: placeholder
// replacement over a page, the search for a marker in it and Base64 of an
// attachment, each beside a
// std::string version doing the same work. Every benchmark takes the text
// size as a multiple of its base size, so scaling can be read from the times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "cmystr.h"

namespace {

// Each benchmark builds its input once, outside the timed loop, and runs a CMyStr call and its
// std::string counterpart on the same text: ReplaceAll pairs with StrTran and Base64Lines with
// Base64Encode. DoNotOptimize keeps every result alive. The bytes processed count the input
// length, so the throughputs of a pair compare directly.
constexpr int kPageSize = 64 * 1024;
constexpr int kPlaceholders = 1000;
constexpr int kAttachmentSize = 1024 * 1024;
constexpr const char kPlaceholder[] = "-PRODUCT_NAME-";
constexpr const char kValue[] = "Espresso machine, stainless";

// A 64 KiB page holding 1000 placeholders, repeated `copies` times.
std::string Page(int copies) {
    std::string unit;
    // Each placeholder and its gap fill 65 characters: 65536 / 1000 = 65, and taking away the 14
    // characters of the placeholder leaves 51 letters.
    const int gap = kPageSize / kPlaceholders - static_cast<int>(sizeof kPlaceholder - 1);
    for (int i = 0; i < kPlaceholders; ++i) {
        unit.append(static_cast<size_t>(gap), static_cast<char>('a' + i % 26));
        unit += kPlaceholder;
    }
    // The 1000 units fill 65000 characters, and 536 dots pad the unit to exactly 64 KiB.
    unit.resize(kPageSize, '.');
    std::string page;
    for (int i = 0; i < copies; ++i) page += unit;
    return page;
}

std::string Attachment(int copies) {
    std::string data(static_cast<size_t>(kAttachmentSize) * copies, '\0');
    // Each byte is computed from its index and truncated to char, so the input is binary, starting
    // with a zero byte.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    return data;
}

std::string ReplaceAll(const std::string& text, const std::string& search,
                       const std::string& replace) {
    std::string result;
    result.reserve(text.size());
    size_t from = 0;
    // Each search resumes after the previous hit, so matches never overlap. The reserve covers
    // only the input, so the result grows as each 27-character value replaces a 14-character
    // placeholder.
    for (size_t hit; (hit = text.find(search, from)) != std::string::npos;
         from = hit + search.size()) {
        result.append(text, from, hit - from);
        result += replace;
    }
    result.append(text, from, std::string::npos);
    return result;
}

std::string Base64Lines(const std::string& data) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4 * 74 / 72 + 2);
    size_t lineFill = 0;
    for (size_t i = 0; i < data.size(); i += 3) {
        size_t count = std::min<size_t>(3, data.size() - i);
        // Up to three bytes are packed, high byte first, into 24 bits and read as four 6-bit
        // indices. A byte that is absent leaves zeros, and its characters become '='.
        unsigned value = static_cast<unsigned char>(data[i]) << 16;
        if (count > 1) value |= static_cast<unsigned char>(data[i + 1]) << 8;
        if (count > 2) value |= static_cast<unsigned char>(data[i + 2]);
        out += alphabet[(value >> 18) & 0x3F];
        out += alphabet[(value >> 12) & 0x3F];
        out += count > 1 ? alphabet[(value >> 6) & 0x3F] : '=';
        out += count > 2 ? alphabet[value & 0x3F] : '=';
        lineFill += 4;
        // A line ends after 18 groups (72 characters) or after the last group, so non-empty output
        // ends with CRLF. The 1048576 bytes of one attachment leave 1 byte in the last group,
        // which encodes with two '='.
        if (lineFill == 72 || i + 3 >= data.size()) {
            out += "\r\n";
            lineFill = 0;
        }
    }
    return out;
}

void BM_StrTran(benchmark::State& state) {
    std::string source = Page(static_cast<int>(state.range(0)));
    CMyStr page(source.data(), static_cast<int>(source.size()));
    for (auto _ : state) {
        CMyStr result = page.StrTran(kPlaceholder, kValue);
        benchmark::DoNotOptimize(result.c_str());
    }
    // Throughput counts the source page, not the longer result, just as the baseline does.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page.GetLength());
}

void BM_StrTran_Baseline(benchmark::State& state) {
    std::string page = Page(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string result = ReplaceAll(page, kPlaceholder, kValue);
        benchmark::DoNotOptimize(result.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page.size());
}

// A page of markup whose class names are full of dashes, searched for a
// marker it does not hold, as every pass of the template engine does.
std::string DashedPage(int copies) {
    // Class names and -PRICE- markers are full of dashes, the first character of "-DATE-", so a
    // scan keyed on that character keeps stopping without a match.
    const std::string row =
        "<tr class=\"product-row\"><td class=\"price-net\">-PRICE-</td>"
        "<td class=\"price-gross\">-PRICE-BRUTTO-</td><td class=\"add-to-basket\"></td></tr>\n";
    std::string page;
    while (page.size() < static_cast<size_t>(kPageSize) * copies) page += row;
    return page;
}

void BM_FindAbsentMarker(benchmark::State& state) {
    const std::string source = DashedPage(static_cast<int>(state.range(0)));
    const CMyStr page(source.data(), static_cast<int>(source.size()));
    for (auto _ : state) benchmark::DoNotOptimize(page.Find("-DATE-"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page.GetLength());
}

void BM_FindAbsentMarker_Baseline(benchmark::State& state) {
    const std::string page = DashedPage(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(page.find("-DATE-"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page.size());
}

void BM_Base64(benchmark::State& state) {
    std::string source = Attachment(static_cast<int>(state.range(0)));
    CMyStr data(source.data(), static_cast<int>(source.size()));
    for (auto _ : state) {
        // Base64Encode works on its own object, so each timed pass also copies the 1 MiB
        // attachment.
        CMyStr encoded(data);
        encoded.Base64Encode();
        benchmark::DoNotOptimize(encoded.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.GetLength());
}

void BM_Base64_Baseline(benchmark::State& state) {
    std::string data = Attachment(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string encoded = Base64Lines(data);
        benchmark::DoNotOptimize(encoded.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
}

}  // namespace

// Argument 10 makes a 640 KiB page, so the two runs show how replacement scales with size.
BENCHMARK(BM_StrTran)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StrTran_Baseline)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindAbsentMarker)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindAbsentMarker_Baseline)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Base64)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Base64_Baseline)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
