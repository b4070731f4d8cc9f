#include "reg_access.h"

#include "device.h"
#include "device_data_manager.h"
#include "reg_tree.h"
#include "snap_regcache.h"

#include <QByteArray>

namespace {

class DeviceRegisterAccess : public RegisterTargetAccess {
public:
    bool IsConnected() override { return CDevice::GetInstance()->connected; }
    bool IsHalted() override { return CDevice::GetInstance()->halted; }
    int ReadMemValue(uint64_t address, uint32_t bytes, uint64_t* value) override {
        uint8_t data[8] = {};
        const int n = CDeviceDataManager::GetInstance()->ReadValue(address, bytes, 0, data);
        if (n != int(bytes)) return -1;
        uint64_t v = 0;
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
};

RegisterTargetAccess* g_access = nullptr;

const CRegister* RegisterOf(const CNode* node) {
    if (node && node->kind == RK_FIELD) node = node->parent;
    return node && node->kind == RK_REGISTER ? static_cast<const CRegister*>(node) : nullptr;
}

bool IsValueSize(uint64_t bits) { return bits == 8 || bits == 16 || bits == 32 || bits == 64; }

// CSR values also live in the snapshot's value table: every value read from the
// target goes there, and without a connection the table answers.
bool StoreCsr(const QByteArray& csr, uint64_t value) {
    if (!SNAP_IsRegCacheEnabled()) SNAP_ConfigureRegCache(1);
    return SNAP_PushValue(csr.constData(), value) == 0;
}

bool ReadCsr(RegisterTargetAccess* t, const QByteArray& csr, uint64_t* value) {
    if (!t->IsConnected()) return SNAP_LookupName(csr.constData(), value) == 0;
    if (t->ReadSysReg(csr.constData(), value) != 0) return false;
    StoreCsr(csr, *value);
    return true;
}

}  // namespace

RegisterTargetAccess* RegAccess_Target() {
    static DeviceRegisterAccess device;
    return g_access ? g_access : &device;
}

void RegAccess_SetTarget(RegisterTargetAccess* access) { g_access = access; }

bool ReadRegisterValue(const CNode* node, uint64_t* value) {
    const CRegister* reg = RegisterOf(node);
    *value = 0;
    if (!reg || reg->readAction != RA_NONE) return false;
    RegisterTargetAccess* t = RegAccess_Target();
    if (CRegisterTree::IsMemoryMappedRegister(reg)) {
        bool valid = false;
        const uint64_t address = CRegisterTree::GetNodeAddress(reg, &valid);
        return valid && IsValueSize(reg->size) && t->ReadMemValue(address, uint32_t(reg->size / 8), value) == 0;
    }
    if (CRegisterTree::HasCsrId(reg)) return ReadCsr(t, reg->csrId.toUtf8(), value);
    const uint32_t n = reg->indexCount;
    if (n == 0 || n > 8) return false;
    uint64_t parts[8] = {};
    uint8_t status[8] = {};
    if (t->ReadRegs(n, reg->indices, parts, status) != 0) return false;
    return CombineRegisterParts(reg, parts, status, value);
}

bool CombineRegisterParts(const CRegister* reg, const uint64_t* parts, const uint8_t* status, uint64_t* value) {
    const uint32_t n = reg ? reg->indexCount : 0;
    if (n == 0 || n > 8) return false;
    const uint64_t bits = n == 1 ? 0 : reg->size / n;
    uint64_t v = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (status[i] != 0 && status[i] != 2) return false;
        v |= parts[i] << ((i * bits) % 64);
    }
    *value = v;
    return true;
}

bool WriteRegisterValue(const CNode* node, uint64_t value) {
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
    const uint64_t partMask = bits >= 64 ? ~0ull : (1ull << bits) - 1;
    for (uint32_t i = 0; i < n; ++i) parts[i] = n == 1 ? value : (value >> ((i * bits) % 64)) & partMask;
    return t->WriteRegs(n, reg->indices, parts) == 0;
}

bool WriteRegisterPart(const CNode* node, uint64_t value) {
    const CRegister* reg = RegisterOf(node);
    if (!reg) return false;
    uint64_t current = 0;
    if (!ReadRegisterValue(reg, &current)) current = 0;
    uint64_t mask = ~0ull;
    unsigned shift = 0;
    if (node->kind == RK_FIELD) {
        mask = static_cast<const CField*>(node)->mask;
        shift = static_cast<const CField*>(node)->bitOffset;
    }
    uint64_t composed = 0;
    if (!ComposeRegisterWrite(reg, value, mask, shift, current, &composed)) return false;
    return WriteRegisterValue(reg, composed);
}
