/*
 * Reads and writes a description tree node's register by choosing one of three routes: memory
 * address, CSR text or CPU register indices, tested in that order. ReadRegisterValue and
 * WriteRegisterValue do the choosing, and WriteRegisterPart builds on both to change a single
 * field. They reach the target through RegAccess_Target, which gives the device-backed access
 * unless another one was installed. The Request calls answer a listener instead: the device's
 * version tries the data manager's cache and then queues a read, while the base class reads at
 * once and calls the listener before returning. CSR values read on the way are also kept in the
 * snapshot's table, which answers while nothing is connected.
 */
#include "reg_access.h"

#include "device.h"
#include "device_data_manager.h"
#include "reg_tree.h"
#include "snap_regcache.h"
#include "core_layer.h"
#include "core_regs.h"
#include "device_events.h"

#include <QByteArray>

#include <vector>

namespace {

bool g_deviceAsked = false;  // a request went to the data manager

// Holds no state of its own: the calls pass through to the device controller and its data manager,
// so one shared instance serves all callers.
class DeviceRegisterAccess : public RegisterTargetAccess {
public:
    bool IsConnected() override { return CDevice::GetInstance()->connected; }
    bool IsHalted() override { return CDevice::GetInstance()->halted; }
    int ReadMemValue(uint64_t address, uint32_t bytes, uint64_t* value) override {
        uint8_t data[8] = {};
        const int n = CDeviceDataManager::GetInstance()->ReadValue(address, bytes, 0, data);
        // A short read counts as a failure, and `*value` is then left untouched.
        if (n != int(bytes)) return -1;
        uint64_t v = 0;
        // Lowest address first: the bytes 78 56 34 12 give 0x12345678, whatever the host's byte
        // order.
        for (uint32_t i = 0; i < bytes; ++i) v |= uint64_t(data[i]) << (8 * i);
        *value = v;
        return 0;
    }
    int WriteMemValue(uint64_t address, uint32_t bytes, uint64_t value) override {
        uint8_t data[8];
        for (uint32_t i = 0; i < 8; ++i) data[i] = uint8_t(value >> (8 * i));
        return CDeviceDataManager::GetInstance()->WriteValue(address, bytes, data, 0);
    }
    int ReadRegs(uint32_t count, const uint32_t* indices, uint64_t* values, uint8_t* status) override {
        return CDeviceDataManager::GetInstance()->ReadRegs(count, indices, values, status);
    }
    int WriteRegs(uint32_t count, const uint32_t* indices, const uint64_t* values) override {
        // Any non-negative result counts as success here; callers of this interface test for 0.
        return CDevice::GetInstance()->ScheduleWriteRegs(count, indices, values) >= 0 ? 0 : -1;
    }
    int ReadSysReg(const char* name, uint64_t* value) override {
        return CDeviceDataManager::GetInstance()->ReadSysReg(name, value);
    }
    int WriteSysReg(const char* name, uint64_t value) override { return CDevice::GetInstance()->WriteSysReg(name, value); }
    bool IsTaskSelected() override { return DDM_IsTaskSelected(); }
    bool ReadTaskReg(uint32_t index, uint64_t* value, uint8_t* state) override {
        return DDM_ReadTaskRegister(index, value, state);
    }

    int RequestMem(CDeviceEventListener* listener, uint64_t address, uint32_t bytes) override {
        g_deviceAsked = true;
        // Always from the target (memory-mapped registers change by themselves); a
        // running target without background access is halted for the read.
        const uint32_t flags = BackgroundAccess() ? 18 : 26;
        return CDeviceDataManager::GetInstance()->ReadMemBlock(listener, address, bytes, nullptr, flags, 0, 0, 3);
    }
    int RequestRegs(CDeviceEventListener* listener, uint32_t count, const uint32_t* indices) override {
        g_deviceAsked = true;
        // Without the register cache nothing would answer a request: read at once.
        if (!CORE_IsRegisterCacheEnabled()) return RegisterTargetAccess::RequestRegs(listener, count, indices);
        // The cache keeps no slot for some registers (the system registers of a
        // core whose file lists more than the cache holds): it would answer them
        // as failed without asking. Such a list is read at once, each register
        // on its own, so that one the server does not serve fails alone.
        for (uint32_t i = 0; i < count; ++i)
            if (!CORE_ReadRegisterSlot(indices[i], nullptr, nullptr))
                return RegisterTargetAccess::RequestRegs(listener, count, indices);
        CDeviceDataManager* dm = CDeviceDataManager::GetInstance();
        // What the cache already knows, a failure included, is delivered to the listener here and
        // ends the request. Without a connection the cache's state is returned as it is, since no
        // read could follow.
        const int state = dm->DeliverRegsFromCache(count, indices, listener);
        if (state == CACHE_VALID || state == CACHE_FAILED || !IsConnected()) return state;
        // The listener is entered before the read is asked for, so that an answer finds it
        // waiting; if the read is refused, the entry is taken out again and no event is left to
        // expect.
        dm->AddRegsRequest(listener, count, indices);
        if (dm->RequestRegsRead(count, indices) < 0) {
            dm->CancelRequests(listener);
            return CACHE_FAILED;
        }
        return CACHE_PENDING;
    }
    // Takes the same steps as RequestRegs, by name: cache first, then the listener's entry, then
    // the read.
    int RequestSysReg(CDeviceEventListener* listener, const char* name) override {
        g_deviceAsked = true;
        CDeviceDataManager* dm = CDeviceDataManager::GetInstance();
        const int state = dm->DeliverSysRegFromCache(name, listener);
        if (state == CACHE_VALID || state == CACHE_FAILED || !IsConnected()) return state;
        dm->AddSysRegRequest(listener, name);
        if (dm->RequestSysRegRead(name) < 0) return CACHE_FAILED;
        return CACHE_PENDING;
    }
    bool SysRegFailed(const char* name) override {
        return CDeviceDataManager::GetInstance()->SysRegState(name) == CACHE_FAILED;
    }
    void InvalidateRegs() override { CDeviceDataManager::GetInstance()->InvalidateRegisters(); }
};


// Not owned; null means that the device's access is used.
RegisterTargetAccess* g_access = nullptr;

// The register itself, or the one a field belongs to; null for a null node, a group or any other
// kind.
const CRegister* RegisterOf(const CNode* node) {
    if (node && node->kind == RK_FIELD) node = node->parent;
    return node && node->kind == RK_REGISTER ? static_cast<const CRegister*>(node) : nullptr;
}

// The sizes, in bits, that can be moved as one memory value; a 24-bit register, for instance, is
// refused.
bool IsValueSize(uint64_t bits) { return bits == 8 || bits == 16 || bits == 32 || bits == 64; }

// CSR values also live in the snapshot's value table: every value read from the
// target goes there, and without a connection the table answers.
bool StoreCsr(const QByteArray& csr, uint64_t value) {
    // The table is switched on by the first value stored, so callers need not prepare it.
    if (!SNAP_IsRegCacheEnabled()) SNAP_ConfigureRegCache(1);
    return SNAP_PushValue(csr.constData(), value) == 0;
}

bool ReadCsr(RegisterTargetAccess* t, const QByteArray& csr, uint64_t* value) {
    if (!t->IsConnected()) return SNAP_LookupName(csr.constData(), value) == 0;
    if (t->ReadSysReg(csr.constData(), value) != 0) return false;
    // The result is ignored: a value that the table does not take was still read from the target.
    StoreCsr(csr, *value);
    return true;
}

}  // namespace

int RegisterTargetAccess::RequestMem(CDeviceEventListener* listener, uint64_t address, uint32_t bytes) {
    uint64_t value = 0;
    // The value travels in one 64-bit word, so a block of more than 8 bytes is answered as failed
    // without reading.
    if (bytes > 8 || ReadMemValue(address, bytes, &value) != 0) {
        listener->OnDeviceReadMemFailed(address, bytes, nullptr);
        return CACHE_FAILED;
    }
    uint8_t data[8], status[8] = {};
    for (uint32_t i = 0; i < 8; ++i) data[i] = uint8_t(value >> (8 * i));
    listener->OnDeviceReadMemDone(address, bytes, nullptr, data, status);
    return CACHE_VALID;
}

int RegisterTargetAccess::RequestRegs(CDeviceEventListener* listener, uint32_t count, const uint32_t* indices) {
    std::vector<uint32_t> index(indices, indices + count);
    std::vector<uint64_t> values(count, 0);
    // Starting from failed keeps a register that ReadRegs leaves unmarked from passing as a valid
    // 0. One failed register does not fail the request: the listener has to look at each status
    // byte.
    std::vector<uint8_t> status(count, CACHE_FAILED);
    if (ReadRegs(count, indices, values.data(), status.data()) != 0) {
        listener->OnDeviceReadRegsFailed(count, index.data());
        return CACHE_FAILED;
    }
    listener->OnDeviceReadRegsDone(count, index.data(), values.data(), status.data());
    return CACHE_VALID;
}

int RegisterTargetAccess::RequestSysReg(CDeviceEventListener* listener, const char* name) {
    uint64_t value = 0;
    if (ReadSysReg(name, &value) != 0) {
        listener->OnDeviceReadSysRegFailed(name);
        return CACHE_FAILED;
    }
    listener->OnDeviceReadSysRegDone(name, value);
    return CACHE_VALID;
}

RegisterTargetAccess* RegAccess_Target() {
    // Built on the first call and kept until the program ends, so the returned pointer stays
    // usable after another access is installed and removed.
    static DeviceRegisterAccess device;
    return g_access ? g_access : &device;
}

void RegAccess_SetTarget(RegisterTargetAccess* access) { g_access = access; }

void RegAccess_CancelRequests(CDeviceEventListener* listener) {
    // Until a device request has been made there is nothing to cancel, so the data manager is not
    // touched, as when only an installed access was used. The flag is never cleared again.
    if (g_deviceAsked) CDeviceDataManager::GetInstance()->CancelRequests(listener);
}

void RegAccess_RememberCsr(const char* name, uint64_t value) {
    if (name && *name) StoreCsr(QByteArray(name), value);
}

bool ReadRegisterValue(const CNode* node, uint64_t* value, uint64_t* high) {
    const CRegister* reg = RegisterOf(node);
    *value = 0;
    if (high) *high = 0;
    // A register whose read changes the target is refused before any access. For a field the
    // register's whole value is returned, neither masked nor shifted.
    if (!reg || reg->readAction != RA_NONE) return false;
    RegisterTargetAccess* t = RegAccess_Target();
    if (CRegisterTree::IsMemoryMappedRegister(reg)) {
        bool valid = false;
        const uint64_t address = CRegisterTree::GetNodeAddress(reg, &valid);
        return valid && IsValueSize(reg->size) && t->ReadMemValue(address, uint32_t(reg->size / 8), value) == 0;
    }
    if (CRegisterTree::HasCsrId(reg)) return ReadCsr(t, reg->csrId.toUtf8(), value);
    const uint32_t n = reg->indexCount;
    // A register has room for eight indices; one without any cannot be reached by this route.
    if (n == 0 || n > 8) return false;
    uint64_t parts[8] = {};
    uint8_t status[8] = {};
    if (t->ReadRegs(n, reg->indices, parts, status) != 0) return false;
    return CombineRegisterParts(reg, parts, status, value, high);
}

bool IsWideRegister(const CNode* node) {
    return node && node->kind == RK_REGISTER && static_cast<const CRegister*>(node)->size > 64 &&
           static_cast<const CRegister*>(node)->size <= 128;
}

bool CombineRegisterParts(const CRegister* reg, const uint64_t* parts, const uint8_t* status, uint64_t* value,
                          uint64_t* high) {
    const uint32_t n = reg ? reg->indexCount : 0;
    if (n == 0 || n > 8) return false;
    // The width of one part: a 64-bit register of two parts has 32 bits each, so the parts
    // 0x11111111 and 0x22222222 combine to 0x2222222211111111. A single part needs no shift.
    const uint64_t bits = n == 1 ? 0 : reg->size / n;
    const bool wide = IsWideRegister(reg);
    unsigned __int128 w = 0;
    uint64_t v = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // One unusable part spoils the whole value; the outputs are not written then.
        if (status[i] != 0 && status[i] != 2) return false;
        // Within 64 bits the shift wraps at 64; a wide register places its parts side by side.
        if (wide)
            w |= static_cast<unsigned __int128>(parts[i] & RegDesc_BitMask(unsigned(bits), 0)) << (i * bits);
        else
            v |= parts[i] << ((i * bits) % 64);
    }
    *value = wide ? uint64_t(w) : v;
    if (high) *high = wide ? uint64_t(w >> 64) : 0;
    return true;
}

bool WriteRegisterValue(const CNode* node, uint64_t value, const uint64_t* high) {
    // Fields are refused, because writing one needs the register's other bits; WriteRegisterPart
    // does that.
    if (!node || node->kind != RK_REGISTER) return false;
    const auto* reg = static_cast<const CRegister*>(node);
    RegisterTargetAccess* t = RegAccess_Target();
    if (CRegisterTree::IsMemoryMappedRegister(reg)) {
        bool valid = false;
        const uint64_t address = CRegisterTree::GetNodeAddress(reg, &valid);
        // The data manager writes 1, 2, 4 or 8 bytes; any other size is reported as not written.
        return valid && IsValueSize(reg->size) && t->WriteMemValue(address, uint32_t(reg->size / 8), value) == 0;
    }
    if (CRegisterTree::HasCsrId(reg)) {
        const QByteArray csr = reg->csrId.toUtf8();
        if (!t->IsConnected()) return StoreCsr(csr, value);  // stands for the target until the next connection
        return t->WriteSysReg(csr.constData(), value) == 0;
    }
    const uint32_t n = reg->indexCount;
    if (n == 0 || n > 8) return false;
    uint64_t parts[8];
    const uint64_t bits = reg->size / n;
    // Shifting a 64-bit word by 64 is undefined in C++, so parts of 64 bits or more get the full
    // mask directly.
    const uint64_t partMask = bits >= 64 ? ~0ull : (1ull << bits) - 1;
    const bool wide = IsWideRegister(reg);
    const unsigned __int128 whole = (static_cast<unsigned __int128>(high ? *high : 0) << 64) | value;
    uint32_t count = n;
    for (uint32_t i = 0; i < n; ++i) {
        if (n == 1) parts[i] = value;
        else if (wide) parts[i] = uint64_t(whole >> (i * bits)) & partMask;
        else parts[i] = (value >> ((i * bits) % 64)) & partMask;
        // Stops at the first part that reaches above bit 63. For 128 bits in two 64-bit parts,
        // part 1 ends at bit 128, so count becomes 1; in four 32-bit parts, part 2 ends at bit 96,
        // so count becomes 2.
        if (wide && !high && (i + 1) * bits > 64 && count == n) count = i;  // the parts above a 64-bit value
    }
    // Count is 0 when even the first part is wider than 64 bits and no high word was given;
    // nothing is written then.
    return count > 0 && t->WriteRegs(count, reg->indices, parts) == 0;
}

bool WriteRegisterPart(const CNode* node, uint64_t value) {
    const CRegister* reg = RegisterOf(node);
    if (!reg) return false;
    uint64_t current = 0;
    // A register that cannot be read, or must not be because of its read action, is composed on 0.
    if (!ReadRegisterValue(reg, &current)) current = 0;
    // For a whole register the mask covers every bit and the shift is 0; a field narrows both to
    // its own bits.
    uint64_t mask = ~0ull;
    unsigned shift = 0;
    if (node->kind == RK_FIELD) {
        mask = static_cast<const CField*>(node)->mask;
        shift = static_cast<const CField*>(node)->bitOffset;
    }
    uint64_t composed = 0;
    if (!ComposeRegisterWrite(reg, value, mask, shift, current, &composed)) return false;
    // No high word is passed, so a wide register changes only in its low 64 bits.
    return WriteRegisterValue(reg, composed);
}

bool RegAccess_TargetLacks(const CNode* node) {
    if (!node || !CORE_TargetDescriptionKnown()) return false;
    if (node->kind == RK_CPU_GROUP) {
        bool any = false;
        for (const CNode* child : node->children) {
            // A nested group, or one register the target has, is enough to keep the whole group.
            if (child->kind != RK_REGISTER) return false;
            if (!RegAccess_TargetLacks(child)) return false;
            any = true;
        }
        // An empty group is not reported as lacking.
        return any;
    }
    if (!CRegisterTree::IsIndexedCpuRegister(node)) return false;
    const auto* reg = static_cast<const CRegister*>(node);
    if (reg->indexCount == 0) return false;
    // Only an answer of 0 counts as missing; any other result leaves the register in place.
    for (uint32_t i = 0; i < reg->indexCount && i < 8; ++i)
        if (CORE_TargetDescribesIndex(int(reg->indices[i])) == 0) return true;
    // The parts may exist without the whole: a target can describe two D registers but no Q
    // register made of them. A register with a single index is judged by that index alone.
    return reg->indexCount > 1 && CORE_TargetDescribesName(reg->name.toUtf8().constData()) == 0;
}
