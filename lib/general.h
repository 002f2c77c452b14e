// General helpers: case-insensitive comparison, hashing, rounding, number and
// character-set conversion, content types, platform texts, the program path
// and the date-format selector shared with CMyTime. Free functions only.
#pragma once

#include <cstdint>

#include "cmystr.h"

// The bytes that open and close the engine's references to sealed values.
// Text never brings them from outside: WithoutMarkers removes them wherever
// text enters (request, headers, files, database rows, mail replies).
constexpr char kMarkerOpen = '\x0E';
constexpr char kMarkerClose = '\x0F';
bool HasMarkers(const CMyStr& text);
CMyStr WithoutMarkers(const CMyStr& text);

// Throws the assertion error (general code 55) naming source and line.
[[noreturn]] void AssertionFailed(const char* source, int line);

// Checks a precondition; `source` is the short source name such as "lib/carray".
#define MY_ASSERT(condition, source)                         \
    do {                                                     \
        if (!(condition)) AssertionFailed(source, __LINE__); \
    } while (0)

// Case-insensitive; both null 0, only a null -1, only b null 1. With `prefix`
// and a at least as long as b, only the first strlen(b) characters count.
int StrCompareI(const char* a, const char* b, bool prefix = false);
char* StrLower(char* text);
char* StrUpper(char* text);
char* StrReverse(char* text);

// h = h * 33 + (signed) byte over the lower-cased name, 32-bit wrapping.
int32_t NameHash(const char* name);

// Rounds through printf and atof, so 2.675 gives 2.67 as printing does.
double RoundTo(double value, int decimals);
// Reads digits from the end; any non-digit counts as 0 ("12a4" gives 1204).
int64_t DecimalToInt64(const char* text);
CMyStr Int64ToText(int64_t value, int base = 10);

// DOS code page 437 bytes from 0x80 up become ISO 8859-1 / Windows-1252.
void DosToLatin(char* data, int length);
unsigned char DosToLatinByte(unsigned char c);
// DOS code page 437 text in UTF-8: every byte keeps its own character (box
// drawing, Greek letters and all), where Latin-1 has to approximate some.
CMyStr DosToUtf8(const char* data, int length);

// Content type by the file name's last extension; "application/octet-stream"
// when unknown.
const char* ContentTypeOf(const char* fileName);

const char* CompilerName();
CMyStr OsDescription();
int32_t ClockMilliseconds();
int LastErrno();
int ThreadId();
uint16_t Swap16(uint16_t value);
uint32_t Swap32(uint32_t value);
int IncrementCounter(int& counter);
int DecrementCounter(int& counter);

// The date layout index (0 to 8) used by CMyTime; returns the previous one.
int SelectDateFormat(int index);
int CurrentDateFormat();

// The program path recorded at start-up; empty when none was recorded.
void SetProgramPath(const char* path);
const char* ProgramPath();

bool FileExists(const char* path);

// 128 random bits from the system as 32 lower-case hexadecimal digits: ids
// that nobody can guess from the process or the time.
CMyStr RandomId();
