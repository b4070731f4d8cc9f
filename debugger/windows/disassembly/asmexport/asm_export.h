#pragma once
/// The assembler-source export: the open program as one GNU-assembler source
/// in unified ARM/Thumb syntax. Functions become instructions whose branch
/// targets, literal loads, jump tables, movw/movt pairs and address constants
/// name labels; data becomes .byte/.hword/.word items whose pointers name
/// symbols; literal pools are left to the assembler's .pool. Assembled and
/// linked with each section at its address the text gives the program's
/// loadable bytes again.
///
/// One object per export: Create reads the program (symbols, labels, callers,
/// the vector table, jump tables), Export prints. Text is kept in growing
/// strings, so nothing is cut; every loss (a section that cannot be printed, a
/// block that consumes no bytes) is reported and makes Export fail.

#include <QString>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "elf_file.h"

/// Option bits of DASM_OPTIONS::flags.
enum DASM_OPTION_FLAGS : uint32_t { DASM_OPT_REMOVE_TRAILING_NOPS = 1u << 0, DASM_OPT_DEMANGLE = 1u << 2 };

struct DASM_OPTIONS {
    uint32_t flags = 0;
    /// Limit of the alignment written before a function; 0 or 0x7FFFFFFF: none.
    uint32_t maxFuncAlign = 0x7FFFFFFF;
    /// The exporting program's version: major*10000 + minor*100 + revision (1 = a).
    uint32_t version = 0;
};

/// Every message of the export (severity 1); null drops them.
using DasmErrorCallback = void (*)(const char* text, int severity);
/// The accumulated progress in whole percent, when it changed; null: none.
using DasmProgressCallback = void (*)(int percent);
void DASM_SetErrorCallback(DasmErrorCallback callback);
void DASM_SetProgressCallback(DasmProgressCallback callback);

struct DASM_SYMBOL {
    uint64_t address = 0;  ///< function symbols without the Thumb bit
    uint64_t end = 0;
    uint64_t size = 0;
    int32_t index = -1;
    int32_t kind = 0;  ///< 1 untyped, 2 object, 3 function, 0 not looked up
    bool thumb = false;  ///< a function whose symbol value carries the Thumb bit
    std::string name;
    std::string label;  ///< the name, or a unique label for names defined more than once
};

/// Kinds of memory block inside a code section.
enum DASM_BLOCK_KIND : uint32_t {
    DASM_BLOCK_CODE = 0,
    DASM_BLOCK_LITERALS = 1,
    DASM_BLOCK_TBB = 2,
    DASM_BLOCK_TBH = 3,
    DASM_BLOCK_WORD_TABLE = 4,
    DASM_BLOCK_OBJECT = 5,
};
/// Symbol kind preferences of FindSymbolAt.
enum DASM_SYM_PREF : int { DASM_ANY = 0, DASM_UNTYPED = 1, DASM_OBJECT = 2, DASM_FUNCTION = 3 };

class CDASM {
public:
    /// Reads the program: 0 with the object in *out, or -1 (reported) without one.
    static int Create(const ELF_FILE* file, const QString& programPath, const DASM_OPTIONS* options,
                      std::unique_ptr<CDASM>* out);
    /// Prints the whole source into *result: 0, or -1 when part of the program
    /// could not be written (the messages say which; *result holds what was printed).
    int Export(const QString& outputPath, std::string* result);

    // ---- the program model (queries the printers use) ---------------------------------------
    int SelectSection(int32_t index);
    /// 1 another symbol became current, 0 it already was, -1 none (current cleared).
    int FindSymbolAt(uint64_t address, bool exact, int preference);
    int SelectSymbol(int32_t index);
    int SelectFunction(int32_t index);
    int AnalyzeInst(uint64_t address, const char* text);
    int FindBlockEnd(uint64_t address, uint64_t* end);
    int UpdateBlockInfo(uint64_t address);
    int ReadDataItem(uint64_t address, uint32_t size, uint64_t* value);
    int ReadInstWord(uint64_t address, uint32_t* word);
    /// 2 when the pointer at the address can be written as a symbol label, else 1.
    int ReadPointer(uint64_t address, uint64_t* value);
    int GetLabelForAddr(uint64_t address, std::string* text);
    int PrintSymbolLabel(int32_t index, uint64_t address, std::string* text);
    int PrintSectionLabel(uint64_t address, std::string* text);
    static int GetRegisterIndex(const char* text);
    size_t GetMaxSectionNameLen() const;
    uint64_t GetCodeSize() const;
    uint64_t GetDataSize() const;
    bool IsExportedSection(uint32_t index) const;

    const std::vector<DASM_SYMBOL>& Symbols() const { return symbols_; }
    const std::vector<uint64_t>& Labels() const { return labels_; }
    const std::vector<int32_t>& Callers(int32_t index) const { return callers_[size_t(index)]; }
    int32_t VectorSection() const { return vectorSection_; }
    const DASM_SYMBOL& CurrentSymbol() const { return symbol_; }

    // ---- printers: header, data and vector table --------------------------------------------
    void PrintFileHeader(std::string& out);
    void PrintBlockComment(const char* kind, const std::string& name, uint64_t address, int64_t size, bool longForm,
                           std::string& out) const;
    int PrintSectionDirective(std::string* out) const;
    int PrintSectionHeader(std::string& out) const;
    int PrintVectorSectionHeader(std::string& out);
    int64_t PrintVectorTable(std::string& out);
    int PrintDataSection(uint64_t start, std::string& out);
    uint64_t PrintDataObject(std::string& out);
    uint64_t GetDistToNextSymbol(uint64_t address);
    uint64_t PrintDataBlock(std::string& out);
    uint32_t PrintDataItem(uint64_t address, uint32_t size, std::string& out, bool plain = false);
    int ReplaceLiteralOperand(uint64_t address, std::string& line);
    int ReplaceBranchTarget(uint64_t target, std::string& line);

    // ---- printers: functions and instructions -----------------------------------------------
    int PrintSections(std::string& out);
    int PrintFunctions(uint64_t start, std::string& out);
    int FlushFunction(const std::string& functionText, std::string& out);
    int PrintFunctionDirectives(std::string& out);
    int64_t PrintCodeBlock(std::string& out);
    int PrintInstruction(uint64_t address, std::string& text);
    void AlignOperands(std::string& text) const;
    void AppendBlock(const std::string& block, std::string& functionText);
    int RewriteMovPairs(std::string& text);
    void RemoveTrailingNops(std::string& functionText);

private:
    CDASM() = default;
    void InitProgramInfo();
    void BuildSymbolNames();
    std::string MakeUniqueLabel(int32_t index) const;
    void CollectLabels();
    void CollectTableTargets(uint32_t section);
    bool IsData(uint64_t address) const;
    bool InLoadedFileBytes(uint64_t value, bool physical) const;
    int32_t ExecSectionOf(uint64_t address) const;
    void AddProgress(uint64_t bytes, uint64_t total);
    void ClearBlock() { block_ = Block{}; }
    uint32_t OperandColumn() const;
    uint32_t AccessSize(uint64_t address) const;
    bool NameUsable(const std::string& name) const;

    DASM_OPTIONS options_;
    const ELF_FILE* file_ = nullptr;
    std::string programPath_;
    std::string outputName_;
    uint64_t loadAddress_ = ~uint64_t{0};
    bool bigEndian_ = false;
    uint64_t largestFunction_ = 0;
    uint64_t largestObject_ = 0;
    int32_t vectorSection_ = -1;
    uint64_t vectorAddress_ = ~uint64_t{0};
    uint64_t vectorSize_ = 0;
    uint64_t entryAddress_ = ~uint64_t{0};

    struct Section {
        int32_t index = -1;
        uint64_t start = 0, end = 0, size = 0;
        const uint8_t* data = nullptr;
        std::string name;
        uint32_t flags = 0;
        uint32_t type = 1;  ///< SHT_PROGBITS, or one of the constructor and destructor arrays
    } section_;
    struct Function {
        int32_t index = -1;
        DASM_SYMBOL symbol;
        int64_t codeBytes = 0, poolBytes = 0;
        bool tailOptimized = false;
        bool alignAllowed = false;
        uint32_t announcedSet = 0;
    } function_;
    struct Block {
        uint32_t kind = DASM_BLOCK_CODE;
        uint64_t start = 0, end = 0, size = 0, itemSize = 0;
    } block_;
    struct Analysis {
        uint64_t address = ~uint64_t{0};
        uint64_t target = 0;
        uint32_t size = 0;
        uint32_t set = 0;  ///< 1 Thumb, 2 ARM, 0 unknown
        int32_t firstReg = -1, baseReg = -1;
        bool loads = false, branches = false, flow = false, hasTarget = false;
        std::string mnemonic;
    } inst_;
    DASM_SYMBOL symbol_;  ///< the current symbol (index -1: none)

    std::vector<DASM_SYMBOL> symbols_;
    /// Symbol indices by address, per kind (1..3), for the lookups.
    std::vector<int32_t> byAddr_[4];
    std::vector<uint64_t> labels_;
    std::vector<std::vector<int32_t>> callers_;
    /// Words in code that instructions load or address: written where they are,
    /// each under its label "_lit_<address>".
    std::set<uint64_t> literals_;
    double progress_ = 0;
    int lastPercent_ = -1;
    int failures_ = 0;
};

/// Writes the assembler source of the open program to the path through a
/// temporary file: 0, or -1 with the reason in *error (the export's own
/// messages are logged as they come).
int DasmExportAsmFile(const QString& path, const DASM_OPTIONS& options, QString* error);
