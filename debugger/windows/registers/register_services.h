#pragma once
/// What the register windows answer for the rest of the debugger, always from
/// register window 0: register names as expression operands (a CPU register's
/// value, a memory-mapped register's memory), address ranges of registers and
/// groups, writes by register id, the names of a DWARF register, and the
/// description files of the project and of a core.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>

class CSymbol;
struct CExprNode;
struct CSrcLoc;
class QAbstractItemModel;
class QModelIndex;
class QTreeView;

namespace RegisterServices {

/// {address, byte size}.
using AddrRange = QPair<uint64_t, uint64_t>;

/// What an expression name stands for: found, location kind (2 memory, 4 CPU
/// register), address and size of the memory, the register id.
struct SymbolRecord {
    int found = 0;
    int locationKind = 0;
    uint64_t address = 0;
    uint64_t size = 0;
    int32_t regNumber = 0;
};

SymbolRecord LookupRegisterSymbol(const QString& name);
/// One range per register below the node the name finds (case ignored); size 0
/// for registers below 8 bits and ranges that would wrap.
QList<AddrRange> FindRegisters(const QString& name);
bool WriteRegisterById(uint32_t id, uint64_t value);
/// The register's name, then its alias (those not empty).
QStringList GetRegisterNames(int id);
bool HasRegisterGroups();
/// The register's tool tip (exact name) in the shared tool tip, shown at the
/// mouse after `delayMs`: false when no register has the name. For the source view.
bool ShowRegisterToolTip(const QString& name, int delayMs);

/// The configured core: the core-support plug-in's, else the device's.
uint32_t CurrentCore();
/// The core's register description (plug-in operation 20), resolved beside the plug-in; empty when none.
QString GetCoreRegisterFilePath(uint32_t core);
/// True (and the old core's file replaced by the new one's in `files`) when the two differ and the old is listed.
bool ReplaceCoreRegisterFile(uint32_t oldCore, uint32_t newCore, QStringList& files);
/// The same with the old core's file given: a core of another family comes with a plug-in
/// of its own, which knows no file of the old core.
bool ReplaceCoreRegisterFile(const QString& oldFile, uint32_t newCore, QStringList& files);
/// The project's description files that exist, resolved, in project order.
QStringList GetRegisterFiles();
/// The <displayName> in the head of a description file, empty when none precedes <groups>.
QString GetSvdDisplayName(const QString& path);

/// The register source of Target.GetReg/SetReg and snapshots: a name's id (-1), a read, a write.
int FindRegisterId(const QString& name);
bool ReadRegisterById(uint32_t id, uint64_t* value);
/// Writes the register of any id (memory-mapped ones too).
bool WriteRegisterByAnyId(uint32_t id, uint64_t value);

/// Names of registers as expression operands (after the program's own names).
int32_t ResolveRegisterOperand(CExprNode* node, bool cppProgram, const CSrcLoc& scope);
/// Whether a data window's value is a register named in an expression, as
/// ResolveRegisterOperand made it: a memory-mapped register at its address, or
/// a CPU register's value. A program's variable, a member or a computed value
/// is none.
bool IsRegisterOperand(const CSymbol& value);
/// Writes such a value as the Registers window writes its register: the
/// register's write constraint and width are checked (the warning is logged
/// when they refuse the value, and nothing is written). False when refused or
/// when the value is no register operand.
bool WriteRegisterOperand(const CSymbol& value, uint64_t part);
/// The target exception dialog's register tree: a read-only model over window
/// 0's registers showing the listed paths (full paths or names the name index
/// finds) with their groups and fields; null without a register window or when
/// the description has none of them (the dialog then lists their names).
QAbstractItemModel* CreateExceptionRegisterModel(QTreeView* view, const QStringList& paths);
/// Reads the value of a row of that model.
void RefreshExceptionRegister(QAbstractItemModel* shown, const QModelIndex& row);

/// Installs the services the layers below the windows call: the expression
/// evaluator's register operands, the DWARF register names and the target
/// exception dialog's register values.
void Install();

}  // namespace RegisterServices
