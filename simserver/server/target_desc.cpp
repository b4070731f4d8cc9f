// The target description: one routine per architecture adds the registers in
// order, and each register's GDB number is its position in that order, so the
// target.xml document, the GDB register table and the "g" packet layout are
// built together and always agree.

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "console.h"
#include "server_settings.h"
#include "sim_facade.h"
#include "sim_setup.h"
#include "sys_xml.h"
#include "target_access.h"

namespace {

constexpr const char* kProlog = "<?xml version=\"1.0\"?>\r\n<!DOCTYPE feature SYSTEM \"gdb-target.dtd\">\r\n";

/// Q n is made of the simulator's 64-bit halves with ids 91 + 2n (low) and
/// 92 + 2n (high); entry ids are 91 + n. Little-endian targets see the low half
/// first, big-endian ones the whole 128-bit value big-endian.
int AccessQRegister(TargetContext*, const GdbRegister* entry, const void* source, void* destination, int write) {
    const uint32_t n = entry->id - 91;
    const uint32_t lowId = 91 + 2 * n;
    const bool big = g_ServerSettings.bigEndian == 1;
    auto put = [big](uint8_t* out, uint64_t value) {
        for (int i = 0; i < 8; ++i) out[big ? 7 - i : i] = static_cast<uint8_t>(value >> (8 * i));
    };
    auto get = [big](const uint8_t* in) {
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(in[big ? 7 - i : i]) << (8 * i);
        return value;
    };
    const int lowOffset = big ? 8 : 0;
    const int highOffset = big ? 0 : 8;
    if (write) {
        const auto* in = static_cast<const uint8_t*>(source);
        SIM_WriteRegister(g_SimInstance, lowId, get(in + lowOffset));
        SIM_WriteRegister(g_SimInstance, lowId + 1, get(in + highOffset));
    } else {
        auto* out = static_cast<uint8_t*>(destination);
        put(out + lowOffset, SIM_ReadRegister(g_SimInstance, lowId));
        put(out + highOffset, SIM_ReadRegister(g_SimInstance, lowId + 1));
    }
    return 0;
}

struct Builder {
    TargetContext* context;
    XML_TREE* tree;
    XML_NODE* root;

    XML_NODE* AddFeature(const char* name) {
        XML_NODE* feature = XML_AddChild(tree, root, "feature");
        XML_SetAttribute(tree, feature, "name", name);
        return feature;
    }

    void AddRegister(XML_NODE* feature, RegisterAccessFunction access, uint32_t id, uint32_t flags, const char* name,
                     unsigned bits, const char* type, const char* group) {
        XML_NODE* reg = XML_AddChild(tree, feature, "reg");
        char bitText[16];
        std::snprintf(bitText, sizeof bitText, "%u", bits);
        XML_SetAttribute(tree, reg, "name", name);
        XML_SetAttribute(tree, reg, "bitsize", bitText);
        if (type) XML_SetAttribute(tree, reg, "type", type);
        if (group) XML_SetAttribute(tree, reg, "group", group);

        const uint32_t number = context->nextNumber;
        if (number >= context->table.size()) context->table.resize((number + 64) & ~63u);
        GdbRegister& entry = context->table[number];
        entry.id = id;
        entry.flags = flags;
        entry.access = access;
        entry.name = name;
        entry.size = 0;
        if (bits % 8 != 0) {
            CONSOLE_Error("Internal error: Register %s specifies a BitSize that is not a multiple of 8!", name);
        } else {
            entry.size = bits / 8;
        }
        if (flags & 1) context->pcNumber = static_cast<int32_t>(number);
        if (flags & 2) context->secondNumber = static_cast<int32_t>(number);
        context->nextNumber = number + 1;
    }

    /// A numbered run of registers: prefix0 ... prefix(count-1) with ids firstId + step * i.
    void AddSeries(XML_NODE* feature, const char* prefix, unsigned count, uint32_t firstId, unsigned bits,
                   const char* type, const char* group, RegisterAccessFunction access = nullptr) {
        for (unsigned i = 0; i < count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "%s%u", prefix, i);
            AddRegister(feature, access, firstId + i, 0, name, bits, type, group);
        }
    }
};

void DescribeArm(Builder& b, uint64_t flags) {
    // GDB knows an M-profile core only by this feature and its "xpsr": given
    // "org.gnu.gdb.arm.core" with "cpsr" it reads the Thumb bit at bit 5 and
    // steps and breaks in ARM state. GDB number 16 stays the status register.
    const bool m = (flags & kArchMProfile) != 0;
    XML_NODE* core = b.AddFeature(m ? "org.gnu.gdb.arm.m-profile" : "org.gnu.gdb.arm.core");
    b.AddSeries(core, "r", 13, 11, 32, "uint32", nullptr);
    b.AddRegister(core, nullptr, 24, 0, "sp", 32, "data_ptr", nullptr);
    b.AddRegister(core, nullptr, 25, 0, "lr", 32, nullptr, nullptr);
    b.AddRegister(core, nullptr, 26, 1, "pc", 32, "code_ptr", nullptr);
    b.AddRegister(core, nullptr, 123, 2, m ? "xpsr" : "cpsr", 32, nullptr, nullptr);
    if (flags & 0x18) {
        static const struct { const char* name; uint32_t id; } kModes[] = {
            {"sp_usr", 127}, {"lr_usr", 128}, {"sp_irq", 129},  {"lr_irq", 130},
            {"spsr_irq", 131}, {"sp_svc", 132}, {"lr_svc", 133}, {"spsr_svc", 134},
        };
        XML_NODE* mode = b.AddFeature("com.tolvan.arm.core.mode");
        for (const auto& m : kModes) b.AddRegister(mode, nullptr, m.id, 0, m.name, 32, nullptr, nullptr);
    }
    if (flags & kArchMProfile) {
        // GDB's own "org.gnu.gdb.arm.m-system" holds msp and psp (below); these two
        // keep a feature of ours and their numbers behind xpsr.
        XML_NODE* system = b.AddFeature("com.tolvan.arm.m-system");
        b.AddRegister(system, nullptr, 135, 0, "primask", 32, "uint32", nullptr);
        if (!(flags & kArchMBaseline)) b.AddRegister(system, nullptr, 136, 0, "basepri", 32, "uint32", nullptr);
    }
    if (flags & kArchVfp) {
        XML_NODE* fpu = b.AddFeature("org.gnu.gdb.arm.fpu");
        // The unit's own registers only: an FPv4-SP-D16 (Cortex-M4F) has D0-D15
        // and no Q registers, as gdb shows them on QEMU.
        b.AddSeries(fpu, "d", (flags & kArchVfpD32) ? 32 : 16, 59, 64, "ieee_double", "fpu");
        b.AddSeries(fpu, "s", 32, 27, 32, "ieee_single", "fpu");
        const unsigned q = (flags & kArchNeon) ? 16 : (flags & kArchMve) ? 8 : 0;
        if (q) b.AddSeries(fpu, "q", q, 91, 128, "uint128", "fpu", AccessQRegister);
        b.AddRegister(fpu, nullptr, 124, 0, "fpscr", 32, "int", "fpu");
        // An M-profile core has no FPEXC.
        if (!m) b.AddRegister(fpu, nullptr, 137, 0, "fpexc", 32, "int", "fpu");
    }
    if (m) {
        // The main and process stack pointers, in gdb's own feature, which then unwinds
        // an exception frame from the stack the interrupted code used. Last, so that
        // every register before keeps its number.
        XML_NODE* stacks = b.AddFeature("org.gnu.gdb.arm.m-system");
        b.AddRegister(stacks, nullptr, 138, 0, "msp", 32, "data_ptr", nullptr);
        b.AddRegister(stacks, nullptr, 139, 0, "psp", 32, "data_ptr", nullptr);
    }
    b.context->listCount = 16;
}

/// The floating-point registers F or D imply, under their ABI names (fflags, frm and fcsr
/// are CSRs). With D each register is 64 bits wide and reads as either precision.
void DescribeRiscVFloat(Builder& b, bool hasDouble) {
    static const char* const kNames[32] = {"ft0", "ft1", "ft2",  "ft3",  "ft4", "ft5", "ft6",  "ft7",
                                           "fs0", "fs1", "fa0",  "fa1",  "fa2", "fa3", "fa4",  "fa5",
                                           "fa6", "fa7", "fs2",  "fs3",  "fs4", "fs5", "fs6",  "fs7",
                                           "fs8", "fs9", "fs10", "fs11", "ft8", "ft9", "ft10", "ft11"};
    XML_NODE* fpu = b.AddFeature("org.gnu.gdb.riscv.fpu");
    const char* type = "ieee_single";
    if (hasDouble) {
        type = "riscv_double";
        XML_NODE* either = XML_AddChild(b.tree, fpu, "union");
        XML_SetAttribute(b.tree, either, "id", type);
        for (const auto& [name, fieldType] : {std::pair{"float", "ieee_single"}, {"double", "ieee_double"}}) {
            XML_NODE* field = XML_AddChild(b.tree, either, "field");
            XML_SetAttribute(b.tree, field, "name", name);
            XML_SetAttribute(b.tree, field, "type", fieldType);
        }
    }
    for (uint32_t i = 0; i < 32; ++i)
        b.AddRegister(fpu, nullptr, (hasDouble ? 76 : 44) + i, 0, kNames[i], hasDouble ? 64 : 32, type, nullptr);
}

void DescribeRiscV(Builder& b, bool rv64, uint64_t flags) {
    const unsigned bits = rv64 ? 64 : 32;
    static const struct { const char* name; const char* type; uint32_t flags; } kCpu[] = {
        {"zero", "int", 0}, {"ra", "code_ptr", 2}, {"sp", "data_ptr", 0}, {"gp", "data_ptr", 0},
        {"tp", "data_ptr", 0}, {"t0", "int", 0}, {"t1", "int", 0}, {"t2", "int", 0},
        {"fp", "data_ptr", 0}, {"s1", "int", 0}, {"a0", "int", 0}, {"a1", "int", 0},
        {"a2", "int", 0}, {"a3", "int", 0}, {"a4", "int", 0}, {"a5", "int", 0},
        {"a6", "int", 0}, {"a7", "int", 0}, {"s2", "int", 0}, {"s3", "int", 0},
        {"s4", "int", 0}, {"s5", "int", 0}, {"s6", "int", 0}, {"s7", "int", 0},
        {"s8", "int", 0}, {"s9", "int", 0}, {"s10", "int", 0}, {"s11", "int", 0},
        {"t3", "int", 0}, {"t4", "int", 0}, {"t5", "int", 0}, {"t6", "int", 0},
    };
    XML_NODE* cpu = b.AddFeature("org.gnu.gdb.riscv.cpu");
    for (uint32_t i = 0; i < 32; ++i) b.AddRegister(cpu, nullptr, 11 + i, kCpu[i].flags, kCpu[i].name, bits, kCpu[i].type, nullptr);
    b.AddRegister(cpu, nullptr, 43, 1, "pc", bits, "code_ptr", nullptr);

    struct Csr { const char* name; uint32_t id; };
    static const Csr kRv32[] = {{"cycle", 117}, {"time", 118},    {"instret", 119}, {"cycleh", 121}, {"timeh", 122},
                                {"instreth", 123}, {"mvendorid", 120}, {"mstatus", 111}, {"mie", 112},  {"mepc", 113},
                                {"mcause", 114}, {"mtvec", 116},  {"mip", 115}};
    static const Csr kRv64[] = {{"fflags", 110}, {"frm", 109},    {"fcsr", 108}, {"cycle", 117}, {"time", 118},
                                {"instret", 119}, {"mvendorid", 120}, {"mstatus", 111}, {"mie", 112}, {"mtvec", 116},
                                {"mepc", 113},  {"mcause", 114}, {"mip", 115}};
    // fflags, frm and fcsr exist only with F; a core without it has no floating-point state.
    const bool hasFloat = (flags & (kArchRvFloat | kArchRvDouble)) != 0;
    XML_NODE* csr = b.AddFeature("org.gnu.gdb.riscv.csr");
    for (const Csr& c : rv64 ? kRv64 : kRv32) {
        if (!hasFloat && c.id >= 108 && c.id <= 110) continue;
        b.AddRegister(csr, nullptr, c.id, 0, c.name, bits, nullptr, "CSR");
    }
    if (hasFloat && !rv64) {
        b.AddRegister(csr, nullptr, 110, 0, "fflags", bits, nullptr, "CSR");
        b.AddRegister(csr, nullptr, 109, 0, "frm", bits, nullptr, "CSR");
        b.AddRegister(csr, nullptr, 108, 0, "fcsr", bits, nullptr, "CSR");
    }
    b.AddRegister(csr, nullptr, 124, 0, "misa", bits, nullptr, "CSR");
    // GDB refuses an image built for F or D without the registers they imply.
    if (hasFloat) DescribeRiscVFloat(b, (flags & kArchRvDouble) != 0);
    b.context->listCount = 33;
}

}  // namespace

void TA_BuildRegisterTables(TargetContext* context) {
    context->table.clear();
    context->list.clear();
    context->targetXml.clear();
    context->nextNumber = 0;
    context->listCount = 0;
    context->pcNumber = -1;
    context->secondNumber = -1;

    const uint64_t flags = context->archFlags;
    const char* architecture = (flags & kArchArm) ? "arm" : (flags & kArchRV32) ? "riscv:rv32"
                                                          : (flags & kArchRV64) ? "riscv:rv64"
                                                                                : nullptr;
    if (!architecture) return;

    XML_TREE* tree = XML_Create("target");
    if (!tree) return;
    Builder b{context, tree, XML_GetRoot(tree)};
    XML_SetAttribute(tree, b.root, "version", "1.0");
    XML_NODE* arch = XML_AddChild(tree, b.root, "architecture");
    XML_SetSiblingText(tree, arch, "architecture", architecture);
    // The simulated programs run bare-metal. A client that finds no OS ABI in
    // the program file takes this one instead of its host's (gdb-multiarch on
    // Linux: GNU/Linux), so it no longer reads the code at every stop to look
    // for Linux signal trampolines: 17 of the 22 requests of a Thumb stepi.
    XML_NODE* osabi = XML_AddChild(tree, b.root, "osabi");
    XML_SetSiblingText(tree, osabi, "osabi", "none");
    if (flags & kArchArm) {
        DescribeArm(b, flags);
    } else {
        DescribeRiscV(b, !(flags & kArchRV32), flags);
    }

    // Render behind the prolog; the writer refuses texts past its own ceiling,
    // which these documents (about 8 KB) never reach.
    std::string text(XML_WRITE_MAX_SIZE, '\0');
    const int length = XML_Write(tree, text.data(), static_cast<int>(text.size()), XML_WRITE_NO_DECLARATION);
    XML_Delete(tree);
    if (length < 0) return;
    text.resize(static_cast<size_t>(length));
    context->targetXml = kProlog + text;

    for (uint32_t n = 0; n < context->table.size() && context->list.size() < context->listCount; ++n) {
        const GdbRegister& entry = context->table[n];
        if (!entry.name.empty()) context->list.push_back({entry.name.c_str(), entry.size, n});
    }
}
