#pragma once
/// What plug-in scripts reach outside the script engine: the target, the
/// program's symbols, the user's preferences and the RTOS window. The
/// application installs the services at start-up; a missing service answers
/// as a failed access (reads give nothing, writes fail), so the plug-in layer
/// itself links only the engine and the utilities.

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

/// One value of a C expression as the plug-in layer hands it to a script.
struct PluginSymbolValue {
    enum Kind { Undefined, Number, Text, Boolean, Object, Array };
    Kind kind = Undefined;
    double number = 0;
    QString text;
    QString name;   ///< member name inside its parent
    std::vector<PluginSymbolValue> members;
};

struct PluginTargetServices {
    /// Reads up to n bytes: the number obtained (0 on failure).
    std::function<uint32_t(uint64_t addr, uint32_t n, uint8_t* out)> readMemory;
    /// Reads or writes one word of 1, 2, 4 or 8 bytes: true on success.
    std::function<bool(uint64_t addr, int size, uint64_t* value)> readWord;
    std::function<bool(uint64_t addr, int size, uint64_t value)> writeWord;
    /// The access width of the memory region holding addr (4 when unknown).
    std::function<uint32_t(uint64_t addr)> regionAccessSize;
    std::function<bool(const QByteArray& name, uint64_t* value)> getRegister;
    std::function<bool(const QByteArray& name, uint64_t value)> setRegister;
    /// Writes a script's message to the log (the Util.Log command).
    std::function<void(const QString& text)> logMessage;
    /// Name of the function containing addr, of the symbol at addr.
    std::function<QString(uint64_t addr)> functionAt;
    std::function<QString(uint64_t addr)> symbolAt;
    /// Evaluates a C expression over the program's symbols with target reads.
    std::function<PluginSymbolValue(const QString& expression)> evaluate;
    /// Instruction bytes for the disassembly plug-ins: the number obtained.
    std::function<uint32_t(uint64_t addr, uint32_t n, uint8_t* out)> readProgramData;
    /// The user's execution time limit per call in ms (0: none set).
    std::function<uint32_t()> timeLimitMs;
};

void PLUGIN_SetTargetServices(const PluginTargetServices& services);
const PluginTargetServices& PLUGIN_TargetServices();

/// The RTOS window as the Threads class of RTOS scripts fills it. Every call
/// runs on the GUI thread, possibly from within the window's own update.
class IRtosTableSink {
public:
    virtual ~IRtosTableSink() = default;
    virtual void Clear() = 0;
    /// Creates the table (or makes the existing one current): 0, or -1 when it existed.
    virtual int NewTable(const QString& name, bool defaultColumns) = 0;
    virtual void ShowTable(const QString& name, bool show) = 0;
    virtual bool HasTable(const QString& name) const = 0;
    virtual int TableCount() const = 0;
    virtual QString FirstTableName() const = 0;
    virtual void SetCurrentTable(const QString& name) = 0;
    virtual int NumRows() const = 0;
    virtual int AddRow() = 0;
    virtual int SetValue(int row, int column, const QString& text) = 0;
    virtual int RemoveAllColumns() = 0;
    virtual int AddColumn(const QString& name) = 0;
    virtual void SetSortByNumber(const QString& column, bool on) = 0;
    virtual void SetStatePatterns(const QList<QRegularExpression>& patterns) = 0;
    virtual bool IsTableVisible(const QString& name) const = 0;
    virtual void SetTaskHandle(int row, int64_t handle) = 0;
    virtual void SetTaskRegisters(const QList<uint64_t>& registers) = 0;
};

/// The RTOS window registers itself while it exists (null: none).
void PLUGIN_SetRtosSink(IRtosTableSink* sink);
IRtosTableSink* PLUGIN_RtosSink();
