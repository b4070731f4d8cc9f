#pragma once
/// Reading and writing the registers the description tree names: memory-mapped
/// registers through the device data manager (its memory cache while halted),
/// indexed CPU registers through the data manager's register cache, CSRs by
/// their text. The target is reached through RegisterTargetAccess; the
/// application uses the device controller, tests a fake.

#include <cstdint>

class CNode;
class CDeviceEventListener;

class RegisterTargetAccess {
public:
    virtual ~RegisterTargetAccess() = default;
    virtual bool IsConnected() = 0;
    virtual bool IsHalted() = 0;
    /// Memory can be read while the target runs.
    virtual bool BackgroundAccess() { return false; }
    /// A value of 1, 2, 4 or 8 bytes (little-endian): 0, or -1.
    virtual int ReadMemValue(uint64_t address, uint32_t bytes, uint64_t* value) = 0;
    virtual int WriteMemValue(uint64_t address, uint32_t bytes, uint64_t value) = 0;
    /// CPU registers by index, one status byte each (0 valid): 0, or -1.
    virtual int ReadRegs(uint32_t count, const uint32_t* indices, uint64_t* values, uint8_t* status) = 0;
    virtual int WriteRegs(uint32_t count, const uint32_t* indices, const uint64_t* values) = 0;
    virtual int ReadSysReg(const char* name, uint64_t* value) = 0;
    virtual int WriteSysReg(const char* name, uint64_t value) = 0;
    /// A task of the RTOS window is selected: its registers stand for the CPU's.
    virtual bool IsTaskSelected() { return false; }
    /// A register of the selected task: true with its value (state 0 valid), false without a task.
    virtual bool ReadTaskReg(uint32_t /*index*/, uint64_t* /*value*/, uint8_t* /*state*/) { return false; }

    // Asynchronous reads of the register window. The answer comes to the
    // listener as OnDeviceReadMemDone / OnDeviceReadRegsDone /
    // OnDeviceReadSysRegDone (or ...Failed), at once when it is known. They
    // give the request's state: CACHE_VALID or CACHE_FAILED when answered or
    // refused, CACHE_PENDING when an event follows. By default they read at
    // once through the calls above.
    virtual int RequestMem(CDeviceEventListener* listener, uint64_t address, uint32_t bytes);
    virtual int RequestRegs(CDeviceEventListener* listener, uint32_t count, const uint32_t* indices);
    virtual int RequestSysReg(CDeviceEventListener* listener, const char* name);
    /// Whether a system register's last read failed (a failed read is also answered as done, value 0).
    virtual bool SysRegFailed(const char* /*name*/) { return false; }
    /// Forgets the cached CPU and system registers: the next requests read the target.
    virtual void InvalidateRegs() {}
};

/// The access in use (the device controller's unless a test set another).
RegisterTargetAccess* RegAccess_Target();
/// Installs an access (null: the device controller's); the caller keeps ownership.
void RegAccess_SetTarget(RegisterTargetAccess* access);

/// Drops a listener's requests at the device data manager (before the listener goes away).
void RegAccess_CancelRequests(CDeviceEventListener* listener);

/// Keeps a CSR value read from the target in the snapshot's value table (which
/// answers for CSRs while no target is connected).
void RegAccess_RememberCsr(const char* name, uint64_t value);

class CRegister;
/// An indexed CPU register's value from the values of its parts (part i shifted
/// by i times size/parts bits): false when a part's state is neither 0 (valid)
/// nor 2 (requested), or the register has no part. A register wider than 64
/// bits (ARM's 128-bit Q registers made of two D registers) keeps its parts at
/// bit 64 and above in `high`; `value` is then its low 64 bits.
bool CombineRegisterParts(const CRegister* reg, const uint64_t* parts, const uint8_t* status, uint64_t* value,
                          uint64_t* high = nullptr);
/// A register wider than 64 bits: its value does not fit one 64-bit word.
bool IsWideRegister(const CNode* node);

/// True for a CPU register the connected target does not have, by the target's
/// description (a GDB server's): one of its indices is missing, or (a register made of
/// several, such as ARM's Q registers from two D registers) the description has no
/// register of its name. Also for a CPU group all of whose registers are such. False
/// for every node while no description is known, and for memory-mapped registers and CSRs.
bool RegAccess_TargetLacks(const CNode* node);

/// The register's current value (a field's register for a field): false when
/// it cannot be read, has a read side effect, or names no register. `high`
/// takes bits 64 to 127 of a wide register (0 for any other).
bool ReadRegisterValue(const CNode* node, uint64_t* value, uint64_t* high = nullptr);
/// Writes a whole register: a memory-mapped one as size/8 bytes (false when the
/// size is not 1, 2, 4 or 8 bytes or the write is refused), an indexed CPU
/// register split into its parts, a CSR by its text. A wide register takes
/// bits 64 to 127 from `high`; without it only the parts in the low 64 bits
/// are written and the others keep their values (a 64-bit write of a Q
/// register leaves its high D register as it was).
bool WriteRegisterValue(const CNode* node, uint64_t value, const uint64_t* high = nullptr);
/// Writes the part a node stands for: a register's whole value, a field's bits.
/// The register's constraint is checked and the bits outside the part are sent
/// as its modifiedWriteValues says, on the register's current value.
bool WriteRegisterPart(const CNode* node, uint64_t value);
