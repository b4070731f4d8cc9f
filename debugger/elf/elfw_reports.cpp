/*
 * Lays out the program file's memory use as two text tables, one row per segment or section with a
 * totals row below, and logs them line by line. Both reports hold ELFW_Mutex from the first query
 * to the last line, fix the column widths before printing the heading, and add up the totals while
 * they print the rows. Number cells are made as text of the full column width first, so the row
 * formats insert them with a plain %s.
 */
#include "elfw_reports.h"

#include <QMutexLocker>
#include <QString>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app_log.h"
#include "core_support.h"
#include "elf_file.h"
#include "elf_query.h"
#include "elfw_segments.h"
#include "elfw_state.h"
#include "util_numtext.h"
#include "util_printf.h"

namespace {

constexpr int kLineSize = 512;
// The widest grouped number of this size is 999,999,999,999; NumberField's buffer has one more
// byte for the terminator.
constexpr int kMaxNumberWidth = 15;

// Declared apart from its definition because GCC takes a trailing attribute only on a declaration;
// the attribute has the arguments checked against the format.
void Print(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

void Print(const char* format, ...) {
    char line[kLineSize];
    UTIL_PRINT_CTX ctx{};
    ctx.buffer = line;
    ctx.capacity = kLineSize;
    va_list ap;
    va_start(ap, format);
    UTIL_VPrintf(&ctx, format, ap);
    va_end(ap);
    LogInfo(QString::fromUtf8(line));
}

// A decimal in groups of three, right-aligned in `width` characters; W blanks
// for a zero that should show as empty. The grouped formatter is at most 15
// wide, so wider columns are padded in front to keep the columns aligned.
std::string NumberField(uint64_t value, int width, bool blankZero) {
    if (blankZero && value == 0) return std::string(static_cast<size_t>(width), ' ');
    char out[16];
    UTIL_FormatGroupedDec(value, width < kMaxNumberWidth ? width : kMaxNumberWidth, 0, out);
    std::string s(out);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), ' ');
    return s;
}

// The shared run buffers change with each call: keep a copy.
std::string Dashes(int n) { return std::string(UTIL_Dashes(n)); }
std::string Blanks(int n) { return std::string(UTIL_Spaces(n)); }

// The flags become an index with read as 4, write as 2 and execute as 1: read and execute give 5,
// "R E". Each text is three characters long, as wide as the "Flg" column.
const char* FlagText(uint32_t flags) {
    static const char* const kText[8] = {"", "  E", " W ", " WE", "R  ", "R E", "RW ", "RWE"};
    return kText[((flags & PF_R) ? 4 : 0) | ((flags & PF_W) ? 2 : 0) | ((flags & PF_X) ? 1 : 0)];
}

// Address digits: twice the target's address size, 8 while it is not known.
int AddressDigits() {
    const int a = static_cast<int>(2 * CORE_AddrSize);
    return a == 0 ? 8 : a;
}

}  // namespace

void ELFW_PrintSegments() {
    QMutexLocker lock(&ELFW_Mutex);
    const ELF_FILE* f = ELF_LastOpenedFile;
    const uint32_t n = ELF_GetNumProgramHeaders(f);
    if (n == 0) return;
    // The sums are written through bare pointers without a count, so each vector needs one element
    // per program header.
    std::vector<uint64_t> code(n), ro(n), rw(n), zi(n);
    ELFW_SumSegmentSizes(code.data(), ro.data(), rw.data(), zi.data());

    const int a = AddressDigits();
    // Eight address digits give columns of 9 characters, enough for 9,999,999; sixteen digits give
    // columns of 16.
    const int w = a > 9 ? a : 9;
    const char* const kHeadFormat = "%*s    %*s    %*s    %*s    %*s    %*s    %*s\n";
    Print("Program segments:\n");
    Print(kHeadFormat, w, "Address", w, "Size", w, "Code", w, "RO Data", w, "RW Data", w, "ZI Data", 3, "Flg");
    const std::string rule = Dashes(w);
    auto printRule = [&] {
        Print(kHeadFormat, w, rule.c_str(), w, rule.c_str(), w, rule.c_str(), w, rule.c_str(), w, rule.c_str(), w,
              rule.c_str(), 3, "---");
    };
    printRule();
    uint64_t sums[5] = {};
    for (uint32_t i = 0; i < n; i++) {
        const uint64_t total = code[i] + ro[i] + rw[i] + zi[i];
        // A segment without bytes in any of the four classes gets no row.
        if (total == 0) continue;
        const Elf64_Phdr* p = ELF_GetProgramHeader(f, i);
        // A segment whose header cannot be had still gets its row, with an address of sixteen F
        // digits.
        const uint64_t vaddr = p ? p->p_vaddr : ~0ull;
        const uint64_t values[5] = {total, code[i], ro[i], rw[i], zi[i]};
        std::string fields[5];
        for (int k = 0; k < 5; k++) {
            // Zeros are left blank in the rows, while the totals below print them.
            fields[k] = NumberField(values[k], w, true);
            sums[k] += values[k];
        }
        // The address is zero-filled to its own digits and the blanks fill the rest of the column:
        // one blank and eight digits for a width of 9.
        Print("%s%0*llX    %s    %s    %s    %s    %s    %*s\n", Blanks(w - a).c_str(), a,
              static_cast<unsigned long long>(vaddr), fields[0].c_str(), fields[1].c_str(), fields[2].c_str(),
              fields[3].c_str(), fields[4].c_str(), 3, FlagText(ELF_GetSegmentFlags(f, i)));
    }
    printRule();
    std::string totals[5];
    for (int k = 0; k < 5; k++) totals[k] = NumberField(sums[k], w, false);
    Print("%*s    %s    %s    %s    %s    %s    %*s\n", w, "Total:", totals[0].c_str(), totals[1].c_str(),
          totals[2].c_str(), totals[3].c_str(), totals[4].c_str(), 3, "   ");
    printRule();
    Print("For further information on ELF file data sections, execute command Elf.PrintSectionInfo(0).");
}

void ELFW_PrintSections(bool sortByName) {
    QMutexLocker lock(&ELFW_Mutex);
    const ELF_FILE* f = ELF_LastOpenedFile;
    if (!ELF_IsFileValid(f)) return;
    const uint32_t n = ELF_GetNumSections(f);
    if (n == 0) return;

    auto nameOf = [&](uint32_t i) {
        // A missing name becomes an empty string, since strlen and %s need a valid pointer.
        const char* s = ELF_GetSectionName(f, i);
        return s ? s : "";
    };
    // The name column is as wide as the longest name among the allocated sections, the only ones
    // that get a row.
    int l = 0;
    for (uint32_t i = 0; i < n; i++)
        if (ELF_GetSectionFlags(f, i) & SHF_ALLOC) l = std::max(l, static_cast<int>(std::strlen(nameOf(i))));

    std::vector<uint32_t> order;
    if (sortByName) {
        // The map sorts and removes duplicates in one pass: ".Data" and ".data" share a key, and
        // the higher index overwrites the lower.
        std::map<std::string, uint32_t> byName;
        for (uint32_t i = 0; i < n; i++) byName[QString::fromUtf8(nameOf(i)).toLower().toStdString()] = i;
        for (const auto& [name, index] : byName) order.push_back(index);
    } else {
        for (uint32_t i = 0; i < n; i++) order.push_back(i);
    }

    const int a = AddressDigits();
    const int w = a < 10 ? 9 : a;
    Print("Data sections:\n");
    Print("%-*s    %*s    %*s    %*s    %*s    %*s\n", l, "Name", w, "Address", w, "Code", w, "RO Data", w, "RW Data",
          w, "ZI Data");
    const std::string nameRule = Dashes(l);
    const std::string rule = Dashes(w);
    auto printRule = [&] {
        Print("%*s    %*s    %*s    %*s    %*s    %*s\n", l, nameRule.c_str(), w, rule.c_str(), w, rule.c_str(), w,
              rule.c_str(), w, rule.c_str(), w, rule.c_str());
    };
    printRule();
    uint64_t sums[4] = {};
    for (const uint32_t i : order) {
        if (!(ELF_GetSectionFlags(f, i) & SHF_ALLOC)) continue;
        uint64_t values[4] = {};
        const ELFW_SECTION_CLASS c = ELFW_GetSectionClass(i);
        // The class serves as the column index, so its values other than ELFW_CLASS_NONE must be 0
        // to 3 in the order of the headings. A section's whole size goes into one column; a
        // section without a class is listed with four zeros and adds nothing to the totals.
        if (c != ELFW_CLASS_NONE) values[c] = ELF_GetSectionSize(f, i);
        std::string fields[4];
        for (int k = 0; k < 4; k++) {
            fields[k] = NumberField(values[k], w, false);
            sums[k] += values[k];
        }
        Print("%-*s    %s%0*llX    %s    %s    %s    %s\n", l, nameOf(i), Blanks(w - a).c_str(), a,
              static_cast<unsigned long long>(ELF_GetSectionAddr(f, i)), fields[0].c_str(), fields[1].c_str(),
              fields[2].c_str(), fields[3].c_str());
    }
    printRule();
    std::string totals[4];
    for (int k = 0; k < 4; k++) totals[k] = NumberField(sums[k], w, false);
    // Addresses have no total, so blanks fill that column and keep the sums under their headings.
    Print("%*s    %*s    %s    %s    %s    %s\n", l, "Total:", w, Blanks(w).c_str(), totals[0].c_str(),
          totals[1].c_str(), totals[2].c_str(), totals[3].c_str());
    printRule();
}
