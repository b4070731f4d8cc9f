// The assembler-source export's top level and its executable sections: the
// order of the output, functions split into memory blocks, the comment block
// and directives of each function, each instruction rewritten into assembler
// syntax, literal pools, jump tables and movw/movt pairs.

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstring>

#include "asm_export.h"
#include "asm_export_text.h"
#include "core_layer.h"
#include "elf_program_tables.h"
#include "elf_query.h"
#include "elfw_state.h"

namespace {

constexpr uint64_t kNone = ~uint64_t{0};
// Offset at which the comment behind an instruction starts, counted without the four blanks that
// PrintCodeBlock puts before each line.
constexpr size_t kCommentColumn = 35;

// Indexed by register number 0 to 15, so the order must agree with what GetRegisterIndex returns.
const char* const kRegNames[] = {"R0", "R1", "R2",  "R3",  "R4",  "R5", "R6", "R7",
                                 "R8", "R9", "R10", "R11", "R12", "SP", "LR", "PC"};

// A text shorter than the prefix does not match, because its terminating null already differs.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

}  // namespace

// ---- top level -------------------------------------------------------------------------------

int CDASM::Export(const QString& outputPath, std::string* result) {
    if (!result) return -1;
    // The state of a previous run is cleared so that Export can be called again on the same
    // object; what Create collected, such as symbols and labels, stays.
    inst_ = Analysis{};
    ClearBlock();
    section_ = Section{};
    function_ = Function{};
    progress_ = 0;
    lastPercent_ = -1;
    failures_ = 0;
    const std::string path = outputPath.toStdString();
    // Both separators count, so "C:\out/app.s" gives "app.s".
    const size_t slash = path.find_last_of("/\\");
    outputName_ = (slash == std::string::npos ? path : path.substr(slash + 1)).substr(0, 255);
    std::string out;
    // A guess of 50 characters of text per program byte, capped at 2^28: 65536 bytes reserve
    // 3276800 characters. It only saves reallocations, as the string still grows beyond it.
    out.reserve(size_t(std::min<uint64_t>((GetCodeSize() + GetDataSize()) * 50, 1u << 28)));
    PrintFileHeader(out);
    out += "    .syntax unified\n\n";
    const int printed = PrintSections(out);
    *result = std::move(out);
    // The text has already been handed over at this point, so the caller gets the partial source
    // even when the result is -1.
    return printed < 0 || failures_ ? -1 : 0;
}

int CDASM::PrintSections(std::string& out) {
    for (uint32_t i = 0; i < file_->sectionCount; ++i) {
        if (!IsExportedSection(i)) continue;
        // Fills section_, which the printers called below read instead of taking the section as an
        // argument.
        SelectSection(int32_t(i));
        const bool vectors = int32_t(i) == vectorSection_;
        int r = 0;
        if (vectors) r = PrintVectorSectionHeader(out);
        else {
            PrintBlockComment("Section", section_.name, section_.start, int64_t(section_.size), true, out);
            r = PrintSectionHeader(out);
        }
        if (r < 0) {
            DasmReport("failed to print section %s", section_.name.c_str());
            return -1;
        }
        out += "\n";
        uint64_t start = section_.start;
        bool done = false;
        if (vectors) {
            // The result is the number of bytes the table covers. A table of 0x1C0 bytes in a
            // section of 0x1C0 finishes it; in a larger section the remaining content starts 0x1C0
            // further on. With zero or a negative result the whole section is printed in the
            // ordinary way.
            const int64_t e = PrintVectorTable(out);
            if (e > 0 && uint64_t(e) >= section_.size) done = true;
            else if (e > 0) start += uint64_t(e);
        }
        if (!done) {
            r = section_.flags & SHF_EXECINSTR ? PrintFunctions(start, out) : PrintDataSection(start, out);
            if (r < 0) {
                DasmReport("failed to print section %s", section_.name.c_str());
                return -1;
            }
        }
        out += "\n";
    }
    return 0;
}

// ---- functions -------------------------------------------------------------------------------

int CDASM::PrintFunctions(uint64_t start, std::string& out) {
    // Function, symbol and block still describe the previous section and would otherwise be
    // credited with the first bytes of this one.
    SelectFunction(-1);
    symbol_ = DASM_SYMBOL{};
    ClearBlock();
    // Gives inst_.set a value for this section before the first function is flushed, since the
    // directives read it.
    AnalyzeInst(start, nullptr);
    std::string functionText;
    bool lastWasCode = false;
    for (uint64_t a = start;;) {
        int32_t index = -1;
        if (a < section_.end) {
            // A function symbol found by the non-exact lookup wins; an untyped symbol starts a new
            // piece only exactly at its address. With neither, the index stays -1 and the bytes
            // are collected without a name.
            if (FindSymbolAt(a, false, DASM_FUNCTION) >= 0) index = symbol_.index;
            else if (FindSymbolAt(a, true, DASM_UNTYPED) >= 0) index = symbol_.index;
        }
        // A function is written only once the next one begins, because its comment block states
        // sizes that are known after its last block. The end of the section forces a last flush
        // even if the index did not change. Trimming comes first, as it lowers codeBytes, and
        // SelectFunction comes last, as the flush still reads the old function_. On the first pass
        // the text is empty and the flush writes nothing.
        if (index != function_.index || a >= section_.end) {
            if (lastWasCode && (options_.flags & DASM_OPT_REMOVE_TRAILING_NOPS)) RemoveTrailingNops(functionText);
            FlushFunction(functionText, out);
            SelectFunction(index);
            functionText.clear();
            if (a >= section_.end) break;
        }
        UpdateBlockInfo(a);
        std::string blockText;
        int64_t n = 0;
        // The block must start exactly at this address; otherwise n stays 0 and the bytes count as
        // lost instead of being printed out of place.
        if (block_.start == a && block_.end > a)
            n = block_.kind == DASM_BLOCK_CODE ? PrintCodeBlock(blockText) : int64_t(PrintDataBlock(blockText));
        if (n <= 0) {
            // Nothing consumed: the rest of the section cannot be written.
            DasmReport("the code at %.8llX could not be written", (unsigned long long)a);
            // The counter makes Export return -1 at the end, while the 0 returned here lets the
            // following sections still be printed.
            ++failures_;
            FlushFunction(functionText, out);
            return 0;
        }
        lastWasCode = block_.kind == DASM_BLOCK_CODE;
        AppendBlock(blockText, functionText);
        (lastWasCode ? function_.codeBytes : function_.poolBytes) += n;
        // Advances by the bytes really printed, not to block_.end: PrintCodeBlock may stop early
        // at data, and the next round then picks up there.
        a += uint64_t(n);
        AddProgress(uint64_t(n), GetCodeSize());
    }
    return 0;
}

void CDASM::RemoveTrailingNops(std::string& text) {
    while (text.size() >= 5) {
        // A line ending in " nop" and its line feed fills exactly these five characters, so a nop
        // with a comment behind it ends the trimming.
        const size_t at = text.find("nop", text.size() - 5);
        if (at == std::string::npos) return;
        const size_t lf = text.rfind('\n', at);
        // A nop on the very first line stays, so the text never becomes empty and FlushFunction
        // does not drop the function together with its label.
        if (lf == std::string::npos) return;
        function_.codeBytes -= text.find("nop.w", lf) != std::string::npos ? 4 : 2;
        text.resize(lf + 1);
    }
}

int CDASM::FlushFunction(const std::string& functionText, std::string& out) {
    if (functionText.empty()) return -1;
    const DASM_SYMBOL& f = function_.symbol;
    const std::string label = function_.index >= 0 && !f.label.empty() ? f.label : std::string("?");
    const std::string pad = "   ";
    out += "/*********************************************************************\n*\n";
    out += DasmFormat("*       Function %s\n*\n", label.c_str());
    out += DasmFormat("*       Start:%s0x%.08X\n", pad.c_str(), unsigned(f.address));
    // With 24 code bytes and 8 others this reads "24 + 8 Pool"; jump tables count as pool too,
    // since every block that is not code is added there.
    out += DasmFormat("*       Size: %s%d%s\n", pad.c_str(), int(function_.codeBytes),
                      function_.poolBytes ? DasmFormat(" + %d Pool", int(function_.poolBytes)).c_str() : "");
    if (function_.tailOptimized)
        out += DasmFormat("*       Note: %sTail optimized - Keep with code following\n", pad.c_str());
    if (function_.index >= 0) {
        std::vector<std::string> callers;
        for (int32_t c : callers_[size_t(function_.index)]) callers.push_back(symbols_[size_t(c)].label.substr(0, 1023));
        // Sorting by label makes the list independent of the order in which the callers were
        // collected.
        std::sort(callers.begin(), callers.end());
        for (size_t i = 0; i < callers.size(); ++i)
            out += DasmFormat(i ? "*                %s\n" : "*       Callers: %s\n", callers[i].c_str());
    }
    out += "*/\n";
    // The result is not checked: a piece without a name still gets its comment block and its body,
    // just no directives and no label.
    PrintFunctionDirectives(out);
    out += functionText + "\n";
    return 0;
}

int CDASM::PrintFunctionDirectives(std::string& out) {
    const DASM_SYMBOL& f = function_.symbol;
    if (function_.index < 0 || f.label.empty()) {
        DasmReport("function with empty name encountered");
        return -1;
    }
    if (f.address == entryAddress_) out += DasmFormat("    .global %s\n", f.label.c_str());
    // The body has been printed into text before this runs, so this is the instruction set of the
    // instruction analysed last, not of the first one.
    const uint32_t set = inst_.set;
    if (set != function_.announcedSet && set != 0) {
        out += set == 1 ? "    .thumb\n" : "    .arm\n";
        function_.announcedSet = set;
    }
    // Must stand before the label: it makes the assembler treat that label as Thumb code, so that
    // addresses taken from it carry the Thumb bit.
    if (set == 1 && f.kind == 3) out += "    .thumb_func\n";
    if (function_.alignAllowed) {
        // The assembler aligns offsets in the section and pads the section's end to
        // its largest alignment: an alignment the section's start or size does not
        // share would move code or add bytes.
        uint32_t align = 16;
        // Halves the alignment until address, section offset and section size are all multiples of
        // it. A function at 0x08000188 in a section at 0x08000000 of size 0x400 fails at 16, since
        // 0x188 leaves 8, and gets 8. The loop ends at 1 at the latest.
        while (align > 1 && (f.address % align || (f.address - section_.start) % align || section_.size % align))
            align /= 2;
        const uint32_t limit = options_.maxFuncAlign;
        // The default limit is far above 16 and changes nothing; a limit of 4 would lower an
        // alignment of 8 to 4.
        if (limit != 0 && limit < align) align = limit;
        out += DasmFormat("    .balign %d\n", int(align));
    }
    if (f.kind == 3) out += DasmFormat("    .type %s, %%function\n", f.label.c_str());
    out += f.label + ":\n";
    return 0;
}

// ---- code blocks and instructions ------------------------------------------------------------

int64_t CDASM::PrintCodeBlock(std::string& out) {
    if (block_.start >= block_.end) return -1;
    // The minimum of 1 matters twice: an alignment of 0 would turn the mask below into 0, and it
    // would leave the fallback step at the end of the loop at 0, so the loop would not advance.
    const uint64_t align = std::max(ELF_CodeAlignment, 1u);
    uint64_t s = block_.start & ~(align - 1);
    std::string blockText;
    while (s < block_.end && !IsData(s)) {
        std::string label;
        // The function's own address is left out because PrintFunctionDirectives writes that
        // label. A label containing "+" is an expression relative to another symbol and cannot be
        // defined as a name. The binary search needs labels_ to be sorted.
        if (s != function_.symbol.address && std::binary_search(labels_.begin(), labels_.end(), s) &&
            GetLabelForAddr(s, &label) == 0 && label.find('+') == std::string::npos) {
            blockText += label + ":\n";
        } else if (s != function_.symbol.address && FindSymbolAt(s, true, DASM_UNTYPED) >= 0 &&
                   DasmNameUsable(symbol_.name)) {
            blockText += symbol_.label + ":\n";
        }
        std::string text;
        const int length = PrintInstruction(s, text);
        blockText += "    " + text + "\n";
        // After a failed disassembly the loop still has to move on, by the analysed size or, if
        // that is 0, by the code alignment. PrintInstruction has already counted the failure.
        if (length > 0) s += uint64_t(length);
        else s += inst_.size ? inst_.size : align;
    }
    // Runs on the whole block because other instructions may stand between a movw and its movt; a
    // pair split over two blocks keeps its numbers.
    RewriteMovPairs(blockText);
    out += blockText;
    const uint64_t n = s - block_.start;
    // A length of 2^31 or more is returned as 0, which PrintFunctions treats as nothing consumed.
    return n > 0 && n < (uint64_t(1) << 31) ? int64_t(n) : 0;
}

int CDASM::PrintInstruction(uint64_t address, std::string& text) {
    char raw[1024] = {};
    const int length = CORE_DisasmInst(address, raw, sizeof raw);
    text = raw;
    if (length < 1) {
        DasmReport("disassembly of memory location %.08llX failed.", (unsigned long long)address);
        ++failures_;
        return length;
    }
    // A 32-bit Thumb instruction keeps its width: the assembler would take a
    // 16-bit encoding where one exists.
    // A 16-bit branch keeps its width too: to a label in another section the
    // assembler cannot measure the distance and takes the 32-bit form.
    AnalyzeInst(address, nullptr);
    if (inst_.set == 1) {
        const size_t end = text.find_first_of("\t ");
        const std::string mnemonic = text.substr(0, end);
        // The branches flag rules out other mnemonics in "b" such as "bics". "bl" is compared as a
        // whole word, so that "ble", "bls" and "blt" still count as narrow branches, whereas a
        // prefix test would drop them.
        const bool narrowBranch = length == 2 && inst_.branches && StartsWithNoCase(mnemonic, "b") &&
                                  !StartsWithNoCase(mnemonic, "bx") && !StartsWithNoCase(mnemonic, "blx") &&
                                  !StartsWithNoCase(mnemonic, "bkpt") && strcasecmp(mnemonic.c_str(), "bl") != 0;
        // A mnemonic that already has a dot carries a qualifier and gets no second one. A
        // four-byte "ldr" becomes "ldr.W" and a two-byte "beq" becomes "beq.N"; the lower-casing
        // below turns these into ".w" and ".n".
        if (mnemonic.find('.') == std::string::npos && (length == 4 || narrowBranch))
            text.insert(end == std::string::npos ? text.size() : end, length == 4 ? ".W" : ".N");
    }
    // ";" comments become "//" comments.
    for (size_t at = text.find(';'); at != std::string::npos; at = text.find(';', at + 2)) text.replace(at, 1, "//");
    // The ".W" width qualifier stays: without it the assembler may choose a narrower encoding.
    AlignOperands(text);
    // Only the part before the operands is lower-cased, so operands and comments keep their
    // spelling.
    const size_t field = std::min<size_t>(OperandColumn() - 1, text.size());
    std::transform(text.begin(), text.begin() + ptrdiff_t(field), text.begin(),
                   [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); });
    // The address a literal load reads, "[0x08000134]" (with " =" behind it): the label says it.
    if (const size_t comment = text.find("//"); comment != std::string::npos) {
        // "[0x08000134]" has 12 characters with its closing bracket at offset 11, and 14 are
        // erased when " =" follows. An address with another number of digits does not fit the test
        // and stays.
        const size_t open = text.find('[', comment);
        if (open != std::string::npos && open + 11 < text.size() && text[open + 11] == ']')
            text.erase(open, open + 13 < text.size() && text[open + 13] == '=' ? 14 : 12);
    }
    // Analysed again with the rewritten text, since the tests below depend on the mnemonic.
    AnalyzeInst(address, text.c_str());
    // The copy is put back after each replacement, so that the next test and the code that runs
    // after this method see this instruction, whatever the replacement did to inst_.
    const Analysis analysed = inst_;
    // tbb and tbh take their targets from a table, so their register operand must not be replaced
    // by a label.
    const bool table = StartsWithNoCase(inst_.mnemonic, "tb");
    if (inst_.branches && !table) ReplaceBranchTarget(inst_.target, text);
    inst_ = analysed;
    if (inst_.loads && inst_.target) ReplaceLiteralOperand(inst_.target, text);
    inst_ = analysed;
    // An ADR names its target: a jump table's label or a word in the code.
    if (inst_.target && StartsWithNoCase(inst_.mnemonic, "adr")) {
        // A word in the code has a label made from its address: a target of 0x08000134 becomes
        // "_lit_08000134". Everything behind the first comma is replaced, including a comment.
        if (literals_.count(inst_.target)) {
            const size_t column = std::min<size_t>(OperandColumn() - 1, text.size());
            const size_t comma = text.find(", ", column);
            if (comma != std::string::npos)
                text = text.substr(0, comma + 2) + DasmFormat("_lit_%.08llX", (unsigned long long)inst_.target);
        } else if (std::binary_search(labels_.begin(), labels_.end(), inst_.target)) {
            ReplaceBranchTarget(inst_.target, text);
        }
        inst_ = analysed;
    }
    if (const size_t comment = text.find("//"); comment != std::string::npos) {
        size_t start = comment;
        while (start > 0 && text[start - 1] == ' ') --start;
        const std::string body = text.substr(0, start);
        const std::string rest = text.substr(comment);
        // A body of 20 characters gets 15 blanks before its comment; one of 35 or more gets a
        // single blank.
        text = body + std::string(body.size() < kCommentColumn ? kCommentColumn - body.size() : 1, ' ') + rest;
        if (rest.size() < 4) text = body;  // "//" with fewer than two characters behind it
    }
    return length;
}

void CDASM::AlignOperands(std::string& text) const {
    const size_t tab = text.find('\t');
    if (tab == std::string::npos) return;
    const size_t blank = text.rfind(' ', tab);
    // Length of the last word before the tab, plus one. With an operand column of 10, "ldr.w"
    // counts 6 and gets 4 blanks, so the operands start at offset 9. That is why other code looks
    // for them from OperandColumn() - 1.
    const size_t count = tab - (blank == std::string::npos ? 0 : blank + 1) + 1;
    const size_t column = OperandColumn();
    text.replace(tab, 1, std::string(column > count ? column - count : 1, ' '));
    // RewriteMovPairs splits lines at blanks only, so no tab may remain.
    std::replace(text.begin(), text.end(), '\t', ' ');
}

void CDASM::AppendBlock(const std::string& block, std::string& functionText) {
    switch (block_.kind) {
    case DASM_BLOCK_TBH:
    case DASM_BLOCK_WORD_TABLE: {
        // The assembler aligns offsets in the section: only an alignment the
        // section's start shares keeps the table where it is.
        if ((block_.start - section_.start) % block_.itemSize == 0 && section_.size % block_.itemSize == 0)
            functionText += DasmFormat("    .balign %llu\n", (unsigned long long)block_.itemSize);
        std::string label;
        // The table gets a label only if its address was collected as one, and the label stands
        // behind .balign so that it names the first item.
        if (std::binary_search(labels_.begin(), labels_.end(), block_.start) && GetLabelForAddr(block_.start, &label) == 0)
            functionText += label + ":\n";
        functionText += block;
        break;
    }
    default: functionText += block; break;
    }
}

// ---- movw/movt pairs -------------------------------------------------------------------------

int CDASM::RewriteMovPairs(std::string& text) {
    struct Line {
        size_t start = 0, end = 0;  // the line without its indent, up to and including its line feed
        std::string mnemonic, first, second;
        int reg = -1;
    };
    auto tokenize = [&] {
        std::vector<Line> lines;
        for (size_t p = 0; p < text.size();) {
            const size_t lf = text.find('\n', p);
            const size_t e = lf == std::string::npos ? text.size() : lf + 1;
            Line l;
            l.start = text.find_first_not_of(' ', p);
            if (l.start == std::string::npos || l.start > e) l.start = e;
            // The line feed belongs to the range, so a replacement has to bring its own.
            l.end = e;
            const std::string body = text.substr(l.start, e - l.start - (lf == std::string::npos ? 0 : 1));
            const size_t blank = body.find(' ');
            l.mnemonic = body.substr(0, blank);
            if (blank != std::string::npos) {
                const size_t f = body.find_first_not_of(' ', blank);
                l.first = f == std::string::npos ? std::string() : body.substr(f);
                l.reg = GetRegisterIndex(l.first.c_str());
                const size_t comma = l.first.find(',');
                if (comma != std::string::npos) {
                    const size_t s = l.first.find_first_not_of(' ', comma + 1);
                    l.second = s == std::string::npos ? std::string() : l.first.substr(s);
                }
            }
            lines.push_back(l);
            p = e;
        }
        return lines;
    };
    // Reads the number as hexadecimal with or without "0x" and ignores a comment behind it:
    // "#0x800 // x" gives 0x800. An operand already rewritten to ":lower16:name" fails here, so a
    // finished pair is not rewritten again.
    auto parseHex = [](std::string s, uint64_t* v) {
        if (!s.empty() && s[0] == '#') s.erase(0, 1);
        const size_t cut = s.find_first_of(" /");
        if (cut != std::string::npos) s.resize(cut);
        char* end = nullptr;
        *v = std::strtoull(s.c_str(), &end, 16);
        return !s.empty() && end && *end == '\0';
    };
    std::vector<Line> lines = tokenize();
    for (int r = 0; r < 16; ++r) {
        for (size_t i = 0; i < lines.size(); ++i) {
            const Line t = lines[i];
            if (t.reg != r || !StartsWithNoCase(t.mnemonic, "movt")) continue;
            size_t w = i;
            bool found = false;
            // Searches backwards for the nearest earlier movw or mov.w with the same destination
            // register.
            while (w > 0 && !found) {
                --w;
                found = lines[w].reg == r &&
                        (StartsWithNoCase(lines[w].mnemonic, "movw") || StartsWithNoCase(lines[w].mnemonic, "mov.w"));
            }
            if (!found) continue;
            const Line m = lines[w];
            uint64_t hi = 0, lo = 0;
            if (!parseHex(t.second, &hi) || !parseHex(m.second, &lo)) continue;
            // movt with 0x800 and movw with 0x134 give 0x800 * 65536 + 0x134 = 0x08000134.
            const uint64_t value = (hi & 0xFFFF) * 65536 + (lo & 0xFFFF);
            // A constant that does not point into the program's loaded bytes is taken as a plain
            // number and stays one.
            if (!InLoadedFileBytes(value, true)) continue;
            std::string ref;
            // The closest name is preferred: a symbol exactly at the value, then an object found
            // by the non-exact lookup, then a label based on the section. If none gives a usable
            // name, both instructions keep their numbers.
            if (FindSymbolAt(value, true, DASM_ANY) >= 0) ref = symbol_.label;
            else if (FindSymbolAt(value, false, DASM_OBJECT) >= 0) PrintSymbolLabel(symbol_.index, value, &ref);
            else PrintSectionLabel(value, &ref);
            if (!DasmNameUsable(ref)) continue;
            // The mnemonics stay as written: a condition suffix ("movwls") is kept.
            std::string newT = DasmFormat("%s\t%s, #:upper16:%s", t.mnemonic.c_str(), kRegNames[r], ref.c_str());
            std::string newW = DasmFormat("%s\t%s, #:lower16:%s", m.mnemonic.c_str(), kRegNames[r], ref.c_str());
            AlignOperands(newT);
            AlignOperands(newW);
            // Later line first, so the earlier line's offsets stay valid.
            text.replace(t.start, t.end - t.start, newT + "\n");
            text.replace(m.start, m.end - m.start, newW + "\n");
            // The new lines differ in length, so all stored offsets are stale. The number of lines
            // is unchanged, which keeps i valid.
            lines = tokenize();
        }
    }
    return 0;
}

// ---- the file --------------------------------------------------------------------------------

int DasmExportAsmFile(const QString& path, const DASM_OPTIONS& options, QString* error) {
    std::unique_ptr<CDASM> dasm;
    QString program;
    int created = -1;
    {
        // Held while the shared program pointer is tested and Create reads the program; created
        // stays -1 when no program is open.
        QMutexLocker lock(&ELFW_Mutex);
        if (ELF_TablesFile) {
            program = QFileInfo(ELFW_ProgramPath).fileName();
            created = CDASM::Create(ELF_TablesFile, program, &options, &dasm);
        }
    }
    if (created < 0 || !dasm) {
        *error = QStringLiteral("No program to export");
        return -1;
    }
    std::string text;
    // An incomplete export ends before the output file is opened, so a file already at the path
    // keeps its content.
    if (dasm->Export(path, &text) < 0) {
        *error = QStringLiteral("The program could not be written completely as assembler source");
        return -1;
    }
    QSaveFile file(path);
    // The conditions run in order, so commit is reached only after every byte was written. Until
    // commit the data sits in QSaveFile's temporary file, which is discarded on the error path.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
        !file.commit()) {
        *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return -1;
    }
    return 0;
}
