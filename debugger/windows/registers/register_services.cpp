/*
 * Answers questions about registers from the tree that register window 0 has loaded. Register
 * lookups fetch that tree anew at every call, so without the window they come back empty, false or
 * -1. What a name finds is turned into address ranges, a symbol record or an expression value, and
 * reads and writes go through the shared register access functions. An expression value made here
 * is later recognised by its name and location, so the two routines have to agree on both. Install
 * hooks all this into the layers that use it.
 */
#include "register_services.h"

#include "core_layer.h"
#include "core_plugin.h"
#include "device.h"
#include "elfw_addr_ranges.h"
#include "expr_node.h"
#include "file_finder.h"
#include "gui_util.h"
#include "hfile.h"
#include "project.h"
#include "reg_access.h"
#include "register_window.h"
#include "register_proxy.h"
#include "registers_model.h"
#include "target_exception_dialog.h"
#include "tool_tip.h"

#include <QCursor>
#include "symbol.h"

#include <QFileInfo>

#include <algorithm>

namespace RegisterServices {
namespace {

// The tree belongs to the window's model, so the pointer is fetched for each use and not kept.
// When the first window closes, the next in the list becomes number 0.
CRegisterTree* Tree() {
    CRegisterWindow* w = CRegisterWindow::GetInstance(0);
    return w ? &w->Model()->Tree() : nullptr;
}

void Collect(CNode* node, QList<AddrRange>& out) {
    if (node->kind == RK_REGISTER) {
        bool valid = false;
        const uint64_t address = CRegisterTree::GetNodeAddress(node, &valid);
        if (!valid) return;
        const uint64_t bits = static_cast<const CRegister*>(node)->size;
        // Bits to whole bytes, rounded down: 32 gives 4, 12 gives 1 and 4 gives 0. A size of 0 is
        // still listed, so the address is not lost.
        uint64_t size = bits < 8 ? 0 : bits / 8;
        // At 0xFFFFFFFFFFFFFFFE a size of 4 would end at address 1, below the start, and becomes
        // 0; a size of 2 ends on the last address and stays.
        if (size && address + size - 1 < address) size = 0;  // would wrap past the top
        out.append({address, size});
        return;
    }
    for (CNode* c : std::as_const(node->children)) Collect(c, out);
}

}  // namespace

QList<AddrRange> FindRegisters(const QString& name) {
    QList<AddrRange> out;
    CRegisterTree* tree = Tree();
    if (CNode* node = tree ? tree->FindNode(name, false) : nullptr) Collect(node, out);
    return out;
}

SymbolRecord LookupRegisterSymbol(const QString& name) {
    SymbolRecord r;
    CRegisterTree* tree = Tree();
    if (!tree) return r;
    if (CRegister* reg = tree->FindRegister(name, false); reg && reg->indexCount > 0 && reg->indices[0] != 0xFFFFFFFFu &&
                                                           CRegisterTree::IsIndexedCpuRegister(reg)) {
        r.found = 1;
        r.locationKind = 4;
        r.size = uint64_t(RegDesc_RegisterWidth());
        r.regNumber = CRegisterTree::GetCpuRegIndex(reg);
        return r;
    }
    QList<AddrRange> ranges = FindRegisters(name);
    if (ranges.isEmpty()) return r;
    std::sort(ranges.begin(), ranges.end());
    AddrRange merged = ranges.first();
    for (const AddrRange& next : std::as_const(ranges)) {
        // Sorting lets one pass do the merge. With {0x100, 4}, {0x104, 4} and {0x10C, 4} the
        // second touches the end and makes the block 8 bytes long; the third starts beyond 0x108
        // and ends the loop. The block thus reaches up to the first gap.
        if (next.first > merged.first + merged.second) break;  // neither overlapping nor touching
        // The larger end wins, as a range may lie inside the merged one: {0x102, 2} leaves {0x100,
        // 8} as it is.
        merged.second = std::max(merged.first + merged.second, next.first + next.second) - merged.first;
    }
    r.found = 1;
    r.locationKind = 2;
    r.address = merged.first;
    r.size = merged.second;
    return r;
}

// Looks in the table of CPU registers only; an id not in it is refused, where WriteRegisterByAnyId
// goes on to search the tree.
bool WriteRegisterById(uint32_t id, uint64_t value) {
    CRegisterTree* tree = Tree();
    CRegister* reg = tree ? tree->cpuRegsByKey.value(int32_t(id)) : nullptr;
    // As the window writes it: its write constraint first (range, width, read-back value).
    return reg && WriteRegisterPart(reg, value);
}

QStringList GetRegisterNames(int id) {
    CRegisterTree* tree = Tree();
    CRegister* reg = tree ? tree->cpuRegsByKey.value(id) : nullptr;
    QStringList names;
    if (!reg) return names;
    if (!reg->name.isEmpty()) names << reg->name;
    if (!reg->aliasName.isEmpty()) names << reg->aliasName;
    return names;
}

bool ShowRegisterToolTip(const QString& name, int delayMs) {
    CRegisterWindow* window = CRegisterWindow::GetInstance(0);
    // Case counts here, unlike in this file's other name lookups.
    CRegister* reg = window ? window->Model()->Tree().FindRegister(name, true) : nullptr;
    if (!reg) return false;
    window->Model()->GetRegisterToolTip(reg);
    CToolTip::Instance()->ShowAt(QCursor::pos(), delayMs);
    return true;
}

bool HasRegisterGroups() {
    CRegisterTree* tree = Tree();
    return tree && !tree->nodesByKind.value(RK_CPU_GROUP).isEmpty();
}

// ---- the register source of commands and snapshots ---------------------------------------

namespace {
// A memory-mapped register's id is its address: found again by walking the tree.
CRegister* RegisterById(uint32_t id) {
    CRegisterTree* tree = Tree();
    if (!tree) return nullptr;
    // The table goes first, so a CPU register wins when its id equals the address of a
    // memory-mapped one.
    if (CRegister* reg = tree->cpuRegsByKey.value(int32_t(id))) return reg;
    QList<CNode*> stack(tree->topNodes.begin(), tree->topNodes.end());
    while (!stack.isEmpty()) {
        CNode* n = stack.takeLast();
        if (n->kind == RK_REGISTER && uint32_t(CRegisterTree::GetCpuRegIndex(n)) == id) return static_cast<CRegister*>(n);
        stack += n->children;
    }
    return nullptr;
}
}  // namespace

int FindRegisterId(const QString& name) {
    CRegisterTree* tree = Tree();
    CRegister* reg = tree ? tree->FindRegister(name, false) : nullptr;
    // The id is a signed int, so a register at 0xE000ED00 comes out negative: callers have to test
    // for -1 and not for a value below 0.
    return reg ? CRegisterTree::GetCpuRegIndex(reg) : -1;
}

bool ReadRegisterById(uint32_t id, uint64_t* value) {
    CRegister* reg = RegisterById(id);
    return reg && ReadRegisterValue(reg, value);
}

bool WriteRegisterByAnyId(uint32_t id, uint64_t value) {
    CRegister* reg = RegisterById(id);
    return reg && WriteRegisterPart(reg, value);
}

// ---- files ------------------------------------------------------------------------------------

uint32_t CurrentCore() {
    if (CORE_PluginInitialised()) return CORE_SavedInitRecord().coreId;
    return CDevice::GetInstance()->CoreId();
}

QString GetCoreRegisterFilePath(uint32_t core) {
    const CorePluginApi& api = CORE_PluginApi();
    if (!api.GetRegisterFile) return QString();
    char buffer[2048] = {};
    if (api.GetRegisterFile(core, buffer, sizeof buffer) != 0) return QString();
    const QString name = QString::fromUtf8(buffer);
    CFileFinder* finder = CFileFinder::Instance();
    // First the name as the file finder resolves it, then the same name in the plug-in's folder.
    // The second result is returned without a test for existence, so the caller has to check it,
    // as the window's load list does.
    QString path = finder->ResolveFile(name, false);
    if (!QFileInfo(path).isFile()) {
        const QString folder = QFileInfo(QString::fromUtf8(CORE_SavedInitRecord().pluginPath)).absolutePath();
        path = finder->ResolveFile(folder + QLatin1Char('/') + name, false);
    }
    return path;
}

bool ReplaceCoreRegisterFile(uint32_t oldCore, uint32_t newCore, QStringList& files) {
    return ReplaceCoreRegisterFile(GetCoreRegisterFilePath(oldCore), newCore, files);
}

bool ReplaceCoreRegisterFile(const QString& old, uint32_t newCore, QStringList& files) {
    files = GetRegisterFiles();
    const QString next = GetCoreRegisterFilePath(newCore);
    if (old.isEmpty() || next == old) return false;
    // The list holds resolved paths, so the old path has to be a resolved one too for this
    // comparison of texts to find it.
    const qsizetype at = files.indexOf(old);
    if (at < 0) return false;
    files[at] = next;
    return true;
}

QStringList GetRegisterFiles() {
    QStringList out;
    for (const QString& f : std::as_const(CProject::Instance()->svdFiles)) {
        const QString path = CFileFinder::Instance()->ResolveFile(f, false);
        if (QFileInfo(path).isFile()) out << path;
    }
    return out;
}

QString GetSvdDisplayName(const QString& path) {
    if (!GuiUtil::IsSvdFile(path)) return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    const QString head = QString::fromUtf8(file.read(1000));
    const qsizetype g = head.indexOf(QLatin1String("<groups>"), 0, Qt::CaseInsensitive);
    const qsizetype d = head.indexOf(QLatin1String("<displayName>"), 0, Qt::CaseInsensitive);
    if (d > g) return QString();
    const qsizetype c = head.indexOf(QLatin1Char('>'), d);
    // With the tag at position 0 and the name Foo, c is 12 and e is 16: the 3 characters from
    // position 13 on are the answer.
    const qsizetype e = head.indexOf(QLatin1Char('<'), c);
    return c < e ? head.mid(c + 1, e - c - 1) : QString();
}

// ---- expression operands ---------------------------------------------------------------------

int32_t ResolveRegisterOperand(CExprNode* node, bool, const CSrcLoc&) {
    // An operand that already has a value is left alone. 0 means resolved, -1 that the name gave
    // no usable register.
    if (node->value.IsValid()) return 0;
    CRegisterTree* tree = Tree();
    if (!tree) return -1;
    const int elfClass = RegDesc_RegisterWidth() == 8 ? 2 : 1;
    ELF_SYM_LOC loc{};
    loc.count = 1;
    if (CRegister* reg = tree->FindRegister(node->text, false); reg && !CRegisterTree::IsMemoryMappedRegister(reg)) {
        // A CPU register or CSR: its current value.
        uint64_t v = 0;
        if (!ReadRegisterValue(reg, &v)) return -1;
        loc.pieces[0].kind = ELF_LOC_VALUE;
        loc.pieces[0].value = v;
        const DataType type(elfClass, reg->size > 32 ? int(BT_ULONGLONG) : int(BT_UINT));
        node->value = CSymbol(node->text, type, loc);
        // The bytes passed are the first type.size of the 8 in v, which on a little-endian host
        // are the low ones.
        node->value.CompareValue(QByteArray(reinterpret_cast<const char*>(&v), int(type.size)));
        return 0;
    }
    SymbolRecord r = LookupRegisterSymbol(node->text);
    // A memory-mapped path may leave out the root: "SCB.CPUID" for "Peripherals.SCB.CPUID".
    if (!r.found && node->text.contains(QLatin1Char('.')))
        r = LookupRegisterSymbol(QStringLiteral("Peripherals.") + node->text);
    if (!r.found || r.locationKind != 2) return -1;
    // Memory-mapped: the register's memory, as an unsigned integer of its size.
    const int code = r.size == 1 ? BT_UCHAR : r.size == 2 ? BT_USHORT : r.size == 8 ? BT_ULONGLONG : BT_UINT;
    // A group's name gets here too: unless its merged range is 1, 2 or 8 bytes long, it counts as
    // one BT_UINT at the start of the range.
    loc.pieces[0].kind = ELF_LOC_ADDRESS;
    loc.pieces[0].address = r.address;
    node->value = CSymbol(node->text, DataType(elfClass, code), loc);
    return 0;
}

namespace {
// The register a value made by ResolveRegisterOperand stands for: found by its
// name again, and only where its location is the one the resolver gave it.
CRegister* OperandRegister(const CSymbol& value) {
    CRegisterTree* tree = Tree();
    // The resolver's values have a name but no handle and no parent, so others drop out here
    // before the tree is searched.
    if (!tree || value.handle != 0 || value.GetParent() || value.name.isEmpty()) return nullptr;
    const ELF_SYM_LOC loc = value.GetLocation();
    if (loc.count != 1) return nullptr;
    const ELF_LOC_PIECE& piece = loc.pieces[0];
    CRegister* reg = tree->FindRegister(value.name, false);
    // A CPU register has to come as a value: something of the same name that lies at an address is
    // not mistaken for it.
    if (reg && !CRegisterTree::IsMemoryMappedRegister(reg)) return piece.kind == ELF_LOC_VALUE ? reg : nullptr;
    // The same added root as in the resolver; without it SCB.CPUID would resolve but not be
    // recognised when written.
    if (!reg && value.name.contains(QLatin1Char('.')))
        reg = tree->FindRegister(QStringLiteral("Peripherals.") + value.name, false);
    bool valid = false;
    const uint64_t address = reg ? CRegisterTree::GetNodeAddress(reg, &valid) : 0;
    // Without a register, valid is still false, so the stand-by address 0 cannot match. A register
    // whose address has changed since the value was made is refused as well.
    return valid && piece.kind == ELF_LOC_ADDRESS && piece.address == address ? reg : nullptr;
}
}  // namespace

bool IsRegisterOperand(const CSymbol& value) { return OperandRegister(value) != nullptr; }

bool WriteRegisterOperand(const CSymbol& value, uint64_t part) {
    CRegister* reg = OperandRegister(value);
    return reg && WriteRegisterPart(reg, part);
}

// ---- the target exception dialog ------------------------------------------------------------

QAbstractItemModel* CreateExceptionRegisterModel(QTreeView* view, const QStringList& paths) {
    CRegisterWindow* window = CRegisterWindow::GetInstance(0);
    if (!window) return nullptr;
    QStringList shown;
    for (const QString& text : paths) {
        const QString path = text.trimmed();
        if (path.isEmpty()) continue;
        // Names become full paths, so the filter gets one form whatever the caller wrote; unknown
        // ones are dropped.
        if (CNode* node = window->Model()->Tree().FindNode(path, false)) shown << node->GetFullPath();
    }
    if (shown.isEmpty()) return nullptr;  // the description knows none of them: the dialog lists their names
    auto* model = new CRegistersDataModel(view, window->Model());
    model->readOnly = true;
    auto* proxy = new CRegisterProxyModel(view, model);
    proxy->setSourceModel(model);
    model->setParent(proxy);  // the dialog deletes what it shows: the proxy, and with it the model
    proxy->SetFilterList(shown, true);
    return proxy;
}

void RefreshExceptionRegister(QAbstractItemModel* shown, const QModelIndex& row) {
    // A model of another kind makes the casts null and the call does nothing. The row is one of
    // the proxy's, hence the mapping to its source.
    auto* proxy = dynamic_cast<CRegisterProxyModel*>(shown);
    auto* model = proxy ? dynamic_cast<CRegistersDataModel*>(proxy->sourceModel()) : nullptr;
    if (model) model->RequestItemData(proxy->mapToSource(row));
}

void Install() {
    // A second call must not add the operand resolver again.
    static bool installed = false;
    if (installed) return;
    installed = true;
    EXPR_AddOperandResolver(&ResolveRegisterOperand);
    // The symbols name DWARF registers: the names of the register index each stands for.
    ELFW_SetRegisterNameSource([](uint32_t reg) {
        // Two steps: from the DWARF number to the register index, then from the index to the id
        // under which the tree files the register.
        const int index = CORE_RegIndexOfDwarfReg(reg);
        return index < 0 ? QStringList() : GetRegisterNames(CRegisterTree::CpuRegIdOfIndex(uint32_t(index)));
    });
    CTargetExceptionDialog::SetRegisterModelSource({&CreateExceptionRegisterModel, &RefreshExceptionRegister});
}

}  // namespace RegisterServices
