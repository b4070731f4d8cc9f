// Breakpoint, data-breakpoint and tracepoint lists.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core_regs.h"
#include "device.h"
#include "device_program.h"
#include "hostif.h"

namespace {

// Keeps three fixed-size lists, of code breakpoints, data breakpoints and tracepoints, in step
// with what the target holds. For both kinds of breakpoint the target is changed first, while
// connected, and the list after it; without a connection the list alone changes. Code breakpoints
// and tracepoints stay packed at the front of their lists, while data breakpoints may leave gaps,
// so the searches differ. A step's hidden breakpoints share the list with the user's, and
// m_hiddenOverDisabled notes which disabled ones a step has armed. A recursive lock is held while
// entries are inserted, removed or copied for other threads.
bool BpEmpty(const BP& b) {
    return b.Addr == 0 && b.HitCnt == 0 && b.HostCheck == 0 && b.Written == 0 && b.State == 0 && b.Type == 0 &&
           b.ImplType == 0;
}

// All three masks leave the low four bits clear, so that SetBreakpoint can OR the size bits of
// GdbServerKindBits into them.
uint32_t TypeMask(BP_TYPES type) {
    if (type == BP_TYPE_ANY) return 0xFFFFFFF0u;
    if (type == BP_TYPE_HARD) return 0xFFFFFF00u;
    return 0x000000F0u;
}

// The low bits of a GDB server's breakpoint type flags: the breakpoint's size
// by the instruction set the program has at addr, as the core-support layer
// decodes it (mapping symbols, the core): 1 a 4-byte one (ARM; RISC-V on a word
// boundary without a compressed instruction), 2 a 2-byte one (Thumb, Thumb-2
// included, as gdb sends; RISC-V compressed or off a word boundary); 0 where the
// program says nothing (the GDB client asks the target). The probe library
// decides its breakpoints itself and gets none.
uint32_t GdbServerKindBits(U64 addr) {
    if (HOSTIF_GetCurrentApi() == &HostInterfaceApiProbe) return 0;
    uint32_t size = 0;
    DEVICE_INST_SET set = DEVICE_INST_SET_UNKNOWN;
    // Bit 0 is cleared before the lookup because it can mark Thumb code in an address and is no
    // part of the instruction's place. A failed lookup or size 0 means the program says nothing
    // here.
    if (DEVICE_InstSetAt(addr & ~1ull, &size, &set) != 0 || size == 0) return 0;
    if (set == DEVICE_INST_SET_THUMB) return 2;
    if (set == DEVICE_INST_SET_ARM) return 1;
    if (CORE_GetInfo().arch != CORE_ARCH_RISCV) return 0;
    // The conditional takes the whole OR as its test. A 4-byte instruction at 0x80000002 gives 2
    // because of its address, the same one at 0x80000004 gives 1, and a 2-byte one gives 2 at
    // either.
    return (addr & 2) || size == 2 ? 2 : 1;
}

// These six fields are a data breakpoint's identity. State, Result and SymbolSize are left out, so
// a request to disable or clear one still finds the entry that was stored when it was set.
bool SameWp(const WP& a, const WP& b) {
    return a.Addr == b.Addr && a.AddrMask == b.AddrMask && a.Data == b.Data && a.DataMask == b.DataMask &&
           a.AccessType == b.AccessType && a.AccessSize == b.AccessSize;
}

bool WpEmpty(const WP& w) { return !w.Written && w.State == 0 && w.Addr == 0 && w.AccessType == 0 && w.AccessSize == 0; }
bool TpEmpty(const TP& t) { return !t.Written && t.State == 0 && t.Addr == 0; }

using PointListGuard = std::lock_guard<std::recursive_mutex>;

}  // namespace

// ---- breakpoint list primitives ------------------------------------------------------

int CDevice::BpListFind(U64 addr) {
    // The search ends at the first empty entry, which is right only while the list has no gaps;
    // BpListRemove keeps it so by shifting. A gap would hide the entries behind it.
    for (int i = 0; i < kBpListSize && !BpEmpty(m_bpList[i]); ++i)
        if (m_bpList[i].Addr == addr) return i;
    return -1;
}

// With a packed list the first empty entry is the one just past the last breakpoint, so new ones
// are appended. A full list gives -1.
int CDevice::BpListGetInsertPos() {
    for (int i = 0; i < kBpListSize; ++i)
        if (BpEmpty(m_bpList[i])) return i;
    return -1;
}

int CDevice::BpListInsert(U64 addr, BP_STATES state, BP_TYPES type) {
    // The lock must be recursive: SetBreakpoint(const BP&) already holds it when its work reaches
    // this insert.
    PointListGuard guard(m_pointListLock);
    int i = BpListFind(addr);
    if (i < 0) {
        i = BpListGetInsertPos();
        if (i < 0) {
            LogErrorMsg("breakpoint list full.");
            return -1;
        }
        // A new entry starts from zero. An address already listed skips this and keeps its hit
        // count and host check, while the fields below are overwritten in either case.
        m_bpList[i] = BP{};
        if (m_bpCount < kBpListSize) ++m_bpCount;
    }
    BP& b = m_bpList[i];
    b.Addr = addr;
    b.State = state;
    b.Type = type;
    b.ImplType = 0;
    // Written keeps the entry from counting as empty even when address, state and type are all
    // zero. Without it a breakpoint at address 0 could end the searches early.
    b.Written = 1;
    b.Refused = 0;
    return i;
}

int CDevice::BpListRemove(int idx) {
    PointListGuard guard(m_pointListLock);
    if (idx < 0 || idx >= kBpListSize || BpEmpty(m_bpList[idx])) return -1;
    // Later entries move down by one to close the gap: A, B, C without index 0 becomes B, C,
    // empty. An index found before a removal may therefore name another breakpoint after it.
    for (int i = idx; i + 1 < kBpListSize; ++i) m_bpList[i] = m_bpList[i + 1];
    m_bpList[kBpListSize - 1] = BP{};
    if (m_bpCount > 0) --m_bpCount;
    return 0;
}

int CDevice::BpListOccupied(int idx) { return idx >= 0 && idx < kBpListSize && !BpEmpty(m_bpList[idx]); }

BP CDevice::GetBPListEntry(U64 addr) const {
    for (int i = 0; i < kBpListSize && !BpEmpty(m_bpList[i]); ++i)
        if (m_bpList[i].Addr == addr) return m_bpList[i];
    // An address that is not listed gives an all-zero record, which BpEmpty recognises.
    return BP{};
}

int CDevice::FindBPHandle(U64 addr) {
    if (addr >> 32 == 0) {
        const int h = HOSTIF_CALL(HOLVEX_FindBP, uint32_t(addr));
        // Zero stands for "no breakpoint" here, so negative results are folded into it and callers
        // can test the handle as a condition.
        return h > 0 ? h : 0;
    }
    // The table's search takes 32-bit addresses: cut, 0x18000002A would find the
    // breakpoint at 0x8000002A. A wider one's handle is the one its setting gave,
    // while the target's record of that handle still holds the address.
    PointListGuard guard(m_pointListLock);
    const auto it = m_wideBpHandles.find(addr);
    if (it == m_wideBpHandles.end()) return 0;
    alignas(8) uint8_t rec[40] = {};
    // The record begins with its own size, and with index -1 the handle at byte 4 selects the
    // breakpoint. The 64-bit address comes back at byte 32.
    rec[0] = 40;
    std::memcpy(rec + 4, &it->second, 4);
    U64 at = 0;
    // If the call fails, at stays 0. That cannot equal addr, which is at least 0x100000000 on this
    // path, so a failure counts as a stale handle.
    if (HOSTIF_CALL(HOLVEX_GetBPInfoEx, -1, rec) >= 0) std::memcpy(&at, rec + 32, 8);
    if (at == addr) return it->second;
    // The target no longer has this address under the handle, so the note is dropped before a
    // later clear could remove another breakpoint that has taken the number.
    m_wideBpHandles.erase(it);
    return 0;
}

bool CDevice::HiddenOverDisabled(U64 addr) const {
    for (U64 a : m_hiddenOverDisabled) {
        // Noted addresses are packed at the front, so the first kNone64 ends the list.
        if (a == kNone64) break;
        if (a == addr) return true;
    }
    return false;
}

void CDevice::ForgetHiddenOverDisabled(U64 addr) {
    // std::remove closes the gap and the fill below resets the tail. Writing kNone64 in place
    // instead would make HiddenOverDisabled stop before the addresses behind it.
    U64* end = std::remove(std::begin(m_hiddenOverDisabled), std::end(m_hiddenOverDisabled), addr);
    std::fill(end, std::end(m_hiddenOverDisabled), kNone64);
}

int CDevice::IsHiddenBPSet(U64 addr) {
    const int i = BpListFind(addr);
    if (i < 0) return 0;
    if (m_bpList[i].State == BP_STATE_HIDDEN) return 1;
    // A user's disabled breakpoint armed for a step is listed as set, not hidden, so the note of
    // lent addresses has to be asked as well.
    return m_bpList[i].State == BP_STATE_SET && HiddenOverDisabled(addr) ? 1 : 0;
}

// ---- breakpoints ---------------------------------------------------------------------

int CDevice::SetBreakpoint(U64 addr, BP_STATES state, BP_TYPES type) {
    if (state == BP_STATE_CLEARED) return ClearBreakpoint(addr);
    if (state != BP_STATE_HIDDEN && HiddenOverDisabled(addr)) {
        // The user's disabled breakpoint serves a step's hidden one. Disabled
        // again, it stays armed until the step ends, which disables it; enabled,
        // it is the user's from now on and the step's end leaves it so.
        if (state == BP_STATE_DISABLED) return 0;
        ForgetHiddenOverDisabled(addr);
    }
    const int existing = BpListFind(addr);
    if (state == BP_STATE_HIDDEN && existing >= 0) {
        if (m_bpList[existing].State == BP_STATE_DISABLED) {
            // The user's breakpoint is enabled with its own type, so that it
            // returns to its disabled form unchanged when hidden ones are cleared.
            type = BP_TYPES(m_bpList[existing].Type);
            for (U64& a : m_hiddenOverDisabled)
                if (a == kNone64) {
                    a = addr;
                    break;
                }
            // Listed as set, the entry is passed over when hidden ones are removed.
            // ClearAllBreakpoints(BP_STATE_HIDDEN) finds it through the note made above and
            // disables it instead.
            state = BP_STATE_SET;
        } else if (m_bpList[existing].State == BP_STATE_SET) {
            return 0;  // the user's breakpoint serves
        }
    }
    if (!CORE_AddressFits(addr)) {
        LogErrorMsg(("SetBreakpoint: " + CORE_AddressTooWideText(addr)).c_str());
        return -1;
    }
    // A new address needs a free list entry; refuse before touching the target
    // so that the list always says what the target holds.
    if (existing < 0 && BpListGetInsertPos() < 0) {
        LogErrorMsg("breakpoint list full.");
        return -1;
    }
    if (connected.load()) {
        bool clearedOne = false;
        if (FindBPHandle(addr)) {
            // The target already has this breakpoint with the same type, so only the listed state
            // changes, for example from hidden to set. Another type, or a request to disable,
            // needs the target's breakpoint cleared first.
            if (state != BP_STATE_DISABLED && existing >= 0 && m_bpList[existing].Type == type) {
                BpListInsert(addr, state, type);
                return 0;
            }
            // This also removes the list entry, so the index in existing must not be used below.
            // The insert at the end then appends a fresh entry, whose hit count starts at zero.
            if (ClearBreakpoint(addr) != 0) {
                LogErrorMsg("SetBreakpoint: HOLVEX API call failed");
                return -1;
            }
            clearedOne = true;
        }
        if (state == BP_STATE_SET || state == BP_STATE_HIDDEN) {
            // The type mask fills the upper bits and the size the lower ones: a BP_TYPE_HARD
            // breakpoint on a Thumb instruction gives 0xFFFFFF00 | 2 = 0xFFFFFF02.
            const uint32_t flags = TypeMask(type) | GdbServerKindBits(addr);
            // A handle, or 0 (the probe library) or -1 (the GDB client, an
            // unbound function) for a breakpoint the target refused.
            const int handle = HOSTIF_CALL(HOLVEX_SetBPEx_64, addr, flags);
            if (handle <= 0) {
                LogErrorMsg("SetBreakpoint: HOLVEX API call failed");
                // With nothing cleared before, a refusal leaves the list as it was. If an earlier
                // breakpoint had to go first, the address is kept as disabled, because the target
                // now holds nothing there and the user's entry would otherwise vanish.
                if (!clearedOne) return -1;
                state = BP_STATE_DISABLED;
            } else if (addr >> 32) {
                // FindBPHandle cannot search the target's table for an address this wide, so the
                // handle has to be kept from here.
                m_wideBpHandles[addr] = handle;
            }
        }
    }
    return BpListInsert(addr, state, type) < 0 ? -1 : 0;
}

int CDevice::SetBreakpoint(const BP& bp) {
    PointListGuard guard(m_pointListLock);
    SetBreakpoint(bp.Addr, BP_STATES(bp.State), BP_TYPES(bp.Type));
    const int i = BpListFind(bp.Addr);
    // The caller's whole record replaces the entry, which carries over values the plain call does
    // not take, such as hit count and host check. After a cleared state there is no entry and
    // nothing is copied.
    if (i >= 0) m_bpList[i] = bp;
    return 0;
}

int CDevice::SetBreakpoints(U32 cnt, U64* addrs, BP_STATES state, BP_TYPES type) {
    // The result counts the addresses that succeeded, so a value below cnt tells the caller that
    // some failed.
    if (!addrs || !cnt) return 0;
    int n = 0;
    for (U32 i = 0; i < cnt; ++i) {
        const int existing = BpListFind(addrs[i]);
        const bool userServes = state == BP_STATE_HIDDEN && existing >= 0 && m_bpList[existing].State == BP_STATE_SET;
        const int r = SetBreakpoint(addrs[i], state, type);
        if (r == 0 && (state == BP_STATE_CLEARED || userServes || BpListFind(addrs[i]) >= 0)) ++n;
    }
    return n;
}

int CDevice::ClearBreakpoint(U64 addr) {
    if (connected.load()) {
        const int h = FindBPHandle(addr);
        // A target that refuses the clear makes the call return before the list is touched, so the
        // entry stays for a breakpoint that is still in place. Without a handle there is nothing
        // to send.
        if (h && HOSTIF_CALL(HOLVEX_ClrBPEx, uint32_t(h)) != 0) {
            LogWarnMsg("ClearBreakpoint: HOLVEX API call failed");
            return -1;
        }
        m_wideBpHandles.erase(addr);
    }
    const int i = BpListFind(addr);
    // An address that is in neither the target nor the list still returns 0, so clearing twice is
    // no error.
    if (i >= 0) BpListRemove(i);
    return 0;
}

int CDevice::ClearBreakpoints(U32 cnt, U64* addrs) {
    if (!addrs) return 0;
    int n = 0;
    for (U32 i = 0; i < cnt; ++i)
        if (ClearBreakpoint(addrs[i]) == 0) ++n;
    return n;
}

int CDevice::ClearAllBreakpoints() {
    PointListGuard guard(m_pointListLock);
    // The handle 0xFFFFFFFF asks for all breakpoints at once. On failure the list and its count
    // stay whole, as the target may still hold them.
    if (connected.load() && HOSTIF_CALL(HOLVEX_ClrBPEx, 0xFFFFFFFFu) != 0) {
        LogWarnMsg("ClearAllBreakpoints: HOLVEX API call failed");
        return -1;
    }
    for (BP& b : m_bpList) b = BP{};
    m_wideBpHandles.clear();
    m_bpCount = 0;
    return 0;
}

int CDevice::ClearAllBreakpoints(BP_STATES state) {
    bool failed = false;
    for (int i = 0; i < kBpListSize && !BpEmpty(m_bpList[i]);) {
        if (m_bpList[i].State == state) {
            if (ClearBreakpoint(m_bpList[i].Addr) == 0) {
                // The removal has shifted the later entries down, so the scan starts over. It
                // still ends, since each restart follows the loss of one entry, and an entry that
                // could not be cleared is stepped over.
                i = 0;
                continue;
            }
            failed = true;
        }
        ++i;
    }
    if (state == BP_STATE_HIDDEN) {
        U64 overDisabled[kBpListSize];
        std::copy(std::begin(m_hiddenOverDisabled), std::end(m_hiddenOverDisabled), overDisabled);
        // The notes must be gone before the calls below: while an address is still noted,
        // SetBreakpoint answers a request to disable it with 0 and leaves it armed. The loop
        // therefore works from the copy.
        for (U64& a : m_hiddenOverDisabled) a = kNone64;
        for (U64 a : overDisabled) {
            if (a == kNone64) break;
            const int i = BpListFind(a);
            // Disabling takes an entry out and appends it again, so the index is looked up anew
            // for each address. One that the user has cleared meanwhile is passed over.
            if (i >= 0 && m_bpList[i].State == BP_STATE_SET) SetBreakpoint(a, BP_STATE_DISABLED, BP_TYPES(m_bpList[i].Type));
        }
    }
    return failed ? -1 : 0;
}

int CDevice::ResetBreakpoints() {
    PointListGuard guard(m_pointListLock);
    for (BP& b : m_bpList) b.HitCnt = 0;
    return 0;
}

// After a resume: the host interface inserts code breakpoints only as the
// target resumes, and one it could not insert keeps the target halted. Its
// information record says which (byte 25); reading it sends nothing.
int CDevice::MarkRefusedBreakpoints() {
    PointListGuard guard(m_pointListLock);
    int refused = 0;
    m_lastRefused.clear();
    for (int i = 0; i < kBpListSize; ++i) {
        BP& b = m_bpList[i];
        if (BpEmpty(b)) continue;
        // The mark speaks of the latest resume alone, so it is reset before the checks that may
        // skip this entry.
        b.Refused = 0;
        const int h = connected.load() ? FindBPHandle(b.Addr) : 0;
        if (!h) continue;
        alignas(8) uint8_t rec[40] = {};
        rec[0] = 40;
        std::memcpy(rec + 4, &h, 4);  // index -1: the breakpoint of this handle
        if (HOSTIF_CALL(HOLVEX_GetBPInfoEx, -1, rec) < 0 || rec[25] != 1) continue;
        b.Refused = 1;
        ++refused;
        // The addresses are also kept apart from the list, so LastRefusedBreakpoints can still
        // name one after its entry is cleared.
        m_lastRefused.push_back(b.Addr);
        char msg[128];
        std::snprintf(msg, sizeof msg, "Breakpoint at 0x%08" PRIX64 " could not be inserted: the target was not resumed",
                      b.Addr);
        LogWarnMsg(msg);
    }
    return refused;
}

int CDevice::UpdateBPImplTypes() {
    PointListGuard guard(m_pointListLock);
    for (int i = 0; i < m_bpCount; ++i) {
        // This value stands when there is no connection, no handle or no answer from the target.
        m_bpList[i].ImplType = 1;
        if (!connected.load()) continue;
        const int h = FindBPHandle(m_bpList[i].Addr);
        if (!h) continue;
        alignas(8) uint8_t rec[40] = {};
        rec[0] = 40;
        if (HOSTIF_CALL(HOLVEX_GetBPInfoEx, h, rec) < 0) continue;
        uint32_t f;
        std::memcpy(&f, rec + 16, 4);
        // The first matching bit decides, so the order matters: flags 0x11 give 3, not 1. With
        // none of the four bits set the value from above stays.
        if (f & 0x10) m_bpList[i].ImplType = 3;
        else if (f & 0x2) m_bpList[i].ImplType = 4;
        else if (f & 0x1) m_bpList[i].ImplType = 1;
        else if (f & 0x4) m_bpList[i].ImplType = 5;
    }
    return 0;
}

int CDevice::ClearBreakpointsBeforeFlashDL() {
    PointListGuard guard(m_pointListLock);
    m_savedBpCount = m_bpCount;
    if (m_bpCount > 0) {
        BP saved[kBpListSize];
        // ClearAllBreakpoints empties the list along with the target, while only the target is to
        // be emptied for the download. The entries are put back from this copy, and
        // RestoreBreakpointsAfterFlashDL sends them again.
        std::memcpy(saved, m_bpList, sizeof saved);
        const int count = m_bpCount;
        ClearAllBreakpoints();
        std::memcpy(m_bpList, saved, sizeof saved);
        m_bpCount = count;
    }
    return 0;
}

int CDevice::RestoreBreakpointsAfterFlashDL() {
    if (m_savedBpCount > 0) {
        BP saved[kBpListSize];
        // The loop reads from a copy because SetBreakpoint may remove and append entries in the
        // list while it runs.
        std::memcpy(saved, m_bpList, sizeof saved);
        for (int i = 0; i < m_savedBpCount; ++i)
            if (SetBreakpoint(saved[i].Addr, BP_STATES(saved[i].State), BP_TYPES(saved[i].Type)) < 0) {
                char msg[128];
                std::snprintf(msg, sizeof msg, "Failed to restore breakpoint following flash download at address %" PRIX64,
                              saved[i].Addr);
                LogWarnMsg(msg);
            }
    }
    // With the count at zero, a second restore without a new download does nothing.
    m_savedBpCount = 0;
    return 0;
}

int CDevice::ScheduleSetBreakpoint(U64 addr, BP_STATES state, BP_TYPES type) {
    DEVICE_JOB job{};
    job.Type = HT_SET_BP;
    job.Arg0 = addr;
    job.Arg1 = state;
    job.Arg2 = type;
    return ScheduleJob(&job, 3);
}

void CDevice::SetSemihostingBP() {
    const U64 a = Config().semihostingBpAddr;
    // kNone64 means that no address is configured. Being hidden, this breakpoint also goes when
    // the hidden ones are cleared, and has to be set again after that.
    if (a != kNone64) SetBreakpoint(a, BP_STATE_HIDDEN, m_defaultBpType);
}

// ---- data breakpoints ---------------------------------------------------------------

void CDevice::BuildDataEvent(const WP& wp, uint8_t* r) const {
    // The caller's buffer must hold 36 bytes. SetWatchpoint sends this record and
    // FindDataEventHandle compares against it, so a change in how it is built affects the search
    // as well.
    std::memset(r, 0, 36);
    const uint32_t v[6] = {36, 1, uint32_t(wp.Addr), uint32_t(wp.AddrMask), uint32_t(wp.Data), uint32_t(wp.DataMask)};
    std::memcpy(r, v, sizeof v);
    // The address's high half (an RV64 core's past 4 GiB) in reserved bytes, zero
    // on a 32-bit core as a probe expects them.
    const uint32_t high = uint32_t(wp.Addr >> 32);
    std::memcpy(r + kDataEventAddrHigh, &high, 4);
    uint8_t access = 0, mask = 0x10;
    if (wp.AccessType == 1) access |= 1;
    // "Automatic" leaves the width to a probe (the mask says so); a GDB server
    // needs one: the watched object's, a word for an address or a larger object.
    const int32_t size = wp.AccessSize != AW_ANY ? wp.AccessSize
                         : (wp.SymbolSize == 1 || wp.SymbolSize == 2) ? int32_t(wp.SymbolSize)
                                                                      : AW_WORD;
    if (size == 2) access |= 2;
    if (size == 4) access |= 4;
    // Access type 1 with size 4 gives access 1 | 4 = 5 and mask 0x10. Access type 2 with size 0
    // gives mask 0x10 | 1 | 6 = 0x17.
    if (wp.AccessType == 2) mask |= 1;
    if (wp.AccessSize == 0) mask |= 6;
    r[24] = access;
    r[25] = mask;
}

int CDevice::FindDataEventHandle(const WP& wp) {
    uint8_t want[36];
    BuildDataEvent(wp, want);
    for (int i = 0; i < kBpListSize; ++i) {
        alignas(8) uint8_t info[48] = {};
        info[0] = 48;
        const int count = HOSTIF_CALL(HOLVEX_GetWPInfoEx, i, info);
        // The call returns how many data breakpoints the target has, which bounds the loop; a
        // negative value is a failure and ends the search as not found.
        if (count < 0 || i >= count) break;
        // Address, address mask, data, data mask (32-bit each), then the access
        // and access-mask bytes, which the information record holds as words.
        uint32_t access, accessMask;
        std::memcpy(&access, info + 24, 4);
        std::memcpy(&accessMask, info + 28, 4);
        if (std::memcmp(info + 8, want + 8, 16) == 0 && access == want[24] && accessMask == want[25] &&
            std::memcmp(info + kDataEventInfoAddrHigh, want + kDataEventAddrHigh, 4) == 0) {
            uint32_t h;
            std::memcpy(&h, info + 4, 4);
            return int(h);
        }
    }
    // None is -1 here, not 0 as in FindBPHandle, so callers test for h >= 0 and a handle of 0 is
    // valid.
    return -1;
}

int CDevice::WpListFind(const WP& wp) {
    // The scan covers all slots because WpListRemove leaves gaps; stopping at an empty one could
    // miss a later entry.
    for (int i = 0; i < kBpListSize; ++i)
        if (!WpEmpty(m_wpList[i]) && SameWp(m_wpList[i], wp)) return i;
    return -1;
}

int CDevice::WpListGetInsertPos() {
    for (int i = 0; i < kBpListSize; ++i)
        if (WpEmpty(m_wpList[i])) return i;
    return -1;
}

int CDevice::WpListInsert(const WP& wp) {
    PointListGuard guard(m_pointListLock);
    int i = WpListFind(wp);
    if (i < 0) {
        i = WpListGetInsertPos();
        if (i < 0) {
            LogWarnMsg("data breakpoint list full");
            return -1;
        }
        ++m_wpCount;
    }
    m_wpList[i] = wp;
    m_wpList[i].Written = 1;
    return i;
}

int CDevice::WpListRemove(int idx) {
    PointListGuard guard(m_pointListLock);
    if (idx < 0 || idx >= kBpListSize || WpEmpty(m_wpList[idx])) return -1;
    // The slot is emptied in place and the others keep their index, which
    // ClearAllWatchpoints(state) relies on while it walks the list.
    m_wpList[idx] = WP{};
    if (m_wpCount > 0) --m_wpCount;
    return 0;
}

int CDevice::WpListOccupied(int idx) { return idx >= 0 && idx < kBpListSize && !WpEmpty(m_wpList[idx]); }

int CDevice::SetWatchpoint(WP wp) {
    if (wp.State == 0) return ClearWatchpoint(wp);
    if (!connected.load()) {
        WpListInsert(wp);
        return 0;
    }
    const int h = FindDataEventHandle(wp);
    // States 1 and 3 need the data breakpoint on the target, and one already there is not set
    // twice. State 2 takes it off the target but keeps it in the list.
    if (h < 0 && (wp.State == 1 || wp.State == 3)) {
        uint8_t rec[36];
        BuildDataEvent(wp, rec);
        uint32_t handle = 0;
        const int r = HOSTIF_CALL(HOLVEX_SetDataEvent, rec, &handle);
        if (r < 0) {
            wp.Result = r;
            // A refused data breakpoint is still listed, as state 2 with the error code in Result,
            // and the same code is returned. wp is the function's own copy, so the caller's record
            // does not change.
            wp.State = 2;
            char msg[128];
            std::snprintf(msg, sizeof msg, "SetWatchpoint: HOLVEX API call failed with error code %d", r);
            LogWarnMsg(msg);
        } else {
            wp.Result = 0;
        }
    } else if (h >= 0 && wp.State == 2) {
        const int r = HOSTIF_ClrDataEvent(uint32_t(h));
        if (r != 0) {
            wp.Result = r;
            LogWarnMsg("SetWatchpoint: HOLVEX API call failed");
        }
    }
    if (WpListInsert(wp) < 0) return -1;
    return wp.Result;
}

int CDevice::ClearWatchpoint(WP wp) {
    if (connected.load()) {
        const int h = FindDataEventHandle(wp);
        // The target goes first, and a refusal returns before the list changes, so the entry
        // remains.
        if (h >= 0 && HOSTIF_CALL(HOLVEX_ClrDataEvent, uint32_t(h)) != 0) {
            LogWarnMsg("ClearWatchpoint: HOLVEX API call failed");
            return -1;
        }
    }
    const int i = WpListFind(wp);
    if (i >= 0) WpListRemove(i);
    return 0;
}

int CDevice::SetWatchpoints(U32 cnt, WP* wps) {
    if (!wps || !cnt) return 0;
    int n = 0;
    // No more than kBpListSize records are taken from the array, however large cnt is.
    for (U32 i = 0; i < cnt && i < U32(kBpListSize); ++i)
        if (SetWatchpoint(wps[i]) == 0) ++n;
    return n;
}

int CDevice::ClearWatchpoints(U32 cnt, WP* wps) {
    if (!wps) return 0;
    int n = 0;
    for (U32 i = 0; i < cnt; ++i)
        if (ClearWatchpoint(wps[i]) == 0) ++n;
    return n;
}

int CDevice::ClearAllWatchpoints() {
    PointListGuard guard(m_pointListLock);
    if (connected.load() && HOSTIF_CALL(HOLVEX_ClrDataEvent, 0xFFFFFFFFu) != 0) {
        LogWarnMsg("ClearAllWatchpoints: HOLVEX API call failed");
        return -1;
    }
    for (WP& w : m_wpList) w = WP{};
    m_wpCount = 0;
    return 0;
}

int CDevice::ClearAllWatchpoints(BP_STATES state) {
    int n = 0;
    // ClearWatchpoint gets a copy of w and empties the slot without moving others, so the loop can
    // simply go on after a removal.
    for (WP& w : m_wpList)
        if (!WpEmpty(w) && w.State == int32_t(state) && ClearWatchpoint(w) == 0) ++n;
    return n;
}

// ---- tracepoints ---------------------------------------------------------------------

int CDevice::TpListFind(const TP& tp) {
    // The address alone identifies a tracepoint, so a second one at the same address replaces the
    // first. The packed list lets the search end at the first empty entry.
    for (int i = 0; i < kBpListSize && !TpEmpty(m_tpList[i]); ++i)
        if (m_tpList[i].Addr == tp.Addr) return i;
    return -1;
}

int CDevice::TpListGetInsertPos() {
    for (int i = 0; i < kBpListSize; ++i)
        if (TpEmpty(m_tpList[i])) return i;
    return -1;
}

int CDevice::TpListInsert(const TP& tp) {
    PointListGuard guard(m_pointListLock);
    int i = TpListFind(tp);
    if (i < 0) {
        i = TpListGetInsertPos();
        if (i < 0) {
            LogWarnMsg("tracepoint list full");
            return -1;
        }
        ++m_tpCount;
    }
    m_tpList[i] = tp;
    m_tpList[i].Written = 1;
    return i;
}

int CDevice::TpListRemove(int idx) {
    PointListGuard guard(m_pointListLock);
    if (idx < 0 || idx >= kBpListSize || TpEmpty(m_tpList[idx])) return -1;
    // Shifting keeps the list packed, which TpListFind and the copy for other threads depend on.
    for (int i = idx; i + 1 < kBpListSize; ++i) m_tpList[i] = m_tpList[i + 1];
    m_tpList[kBpListSize - 1] = TP{};
    if (m_tpCount > 0) --m_tpCount;
    return 0;
}

int CDevice::TpListOccupied(int idx) { return idx >= 0 && idx < kBpListSize && !TpEmpty(m_tpList[idx]); }

int CDevice::SetTracepoint(TP tp) {
    if (tp.State == 0) return ClearTracepoint(tp);
    int result = 0;
    if (connected.load() == 1 && tp.State == 2) {
        // The copy keeps the caller's handle for the clear, while tp goes back into the list with
        // -1, the mark of a tracepoint the target does not hold.
        TP old = tp;
        tp.Handle = -1;
        if (ClearTracepoint(old) == -1) LogErrorMsg("SetTracepoint: HOLVEX API call failed");
    } else if (connected.load() == 1 && tp.State == 1) {
        alignas(8) uint8_t rec[40] = {};
        rec[0] = 40;
        rec[5] = tp.Kind ? 1 : 0;
        std::memcpy(rec + 8, &tp.Addr, 8);
        const int r = HOSTIF_STRACE_Control(0, rec);
        if (r < 0) {
            const int i = TpListFind(tp);
            if (i >= 0) TpListRemove(i);
            // The refused tracepoint is inserted below as state 2 without a handle, so it stays
            // visible in the list although the call returns -1.
            tp.State = 2;
            tp.Handle = -1;
            char msg[128];
            std::snprintf(msg, sizeof msg, "Holvex API call failed: set tracepoint at %" PRIX64, tp.Addr);
            LogErrorMsg(msg);
            result = -1;
        } else {
            // The handle is kept in the entry because ClearTracepoint needs it to name this
            // tracepoint to the target.
            tp.Handle = r;
        }
    }
    if (TpListInsert(tp) < 0) return -1;
    return result;
}

int CDevice::ClearTracepoint(TP tp) {
    const int i = TpListFind(tp);
    // The last tracepoint on the target goes with the target's clear-all; one the
    // target never took (refused, handle -1) only leaves the list, also when the
    // target refuses that clear-all. A place the list does not hold clears nothing
    // of the one other tracepoint.
    if (m_tpCount == 0 || (m_tpCount == 1 && i >= 0 && m_tpList[i].Handle != -1)) return ClearAllTracepoints();
    if (i >= 0) {
        // The list's record replaces the caller's because it has the handle the target gave; a
        // caller may know just the address.
        tp = m_tpList[i];
        TpListRemove(i);
    }
    if (connected.load() && tp.Handle != -1) {
        int32_t h = tp.Handle;
        if (HOSTIF_STRACE_Control(1, &h) < 0) {
            char msg[128];
            std::snprintf(msg, sizeof msg, "Holvex API call failed: clear tracepoint at %" PRIX64, tp.Addr);
            LogErrorMsg(msg);
            return -1;
        }
    }
    return 0;
}

int CDevice::SetTracepoints(U32 cnt, TP* tps) {
    if (!tps) return 0;
    int n = 0;
    for (U32 i = 0; i < cnt && i < U32(kBpListSize); ++i)
        if (SetTracepoint(tps[i]) == 0) ++n;
    return n;
}

int CDevice::ClearTracepoints(U32 cnt, TP* tps) {
    if (!tps) return 0;
    int n = 0;
    for (U32 i = 0; i < cnt; ++i)
        if (ClearTracepoint(tps[i]) == 0) ++n;
    return n;
}

int CDevice::ClearAllTracepoints() {
    PointListGuard guard(m_pointListLock);
    if (connected.load()) {
        const int r = HOSTIF_STRACE_Control(2, nullptr);
        if (r != 0) {
            LogWarnMsg("ClearAllTracepoints: HOLVEX API call failed");
            // Entries the target never took (refused, handle -1) leave the list all
            // the same: a server without trace would otherwise keep them for ever.
            int kept = 0;
            for (int i = 0; i < kBpListSize && !TpEmpty(m_tpList[i]); ++i)
                if (m_tpList[i].Handle != -1) m_tpList[kept++] = m_tpList[i];
            for (int i = kept; i < kBpListSize; ++i) m_tpList[i] = TP{};
            m_tpCount = kept;
            return r;
        }
    }
    for (TP& t : m_tpList) t = TP{};
    m_tpCount = 0;
    return 0;
}

int CDevice::ResetTracepoints() {
    PointListGuard guard(m_pointListLock);
    // The entries stay but lose their handles, so a later ClearTracepoint sends the target no
    // handle from before the reset.
    for (int i = 0; i < m_tpCount; ++i) m_tpList[i].Handle = -1;
    return 0;
}

// ---- copies for other threads ----------------------------------------------------------

std::vector<BP> CDevice::CopyBPList() const {
    // The lock is held for the whole copy, so another thread does not see a list that a removal
    // has half shifted.
    PointListGuard guard(m_pointListLock);
    std::vector<BP> list;
    for (int i = 0; i < kBpListSize && !BpEmpty(m_bpList[i]); ++i) list.push_back(m_bpList[i]);
    return list;
}

std::vector<U64> CDevice::LastRefusedBreakpoints() const {
    PointListGuard guard(m_pointListLock);
    return m_lastRefused;
}

std::vector<WP> CDevice::CopyWPList() const {
    PointListGuard guard(m_pointListLock);
    std::vector<WP> list;
    // Gaps are skipped here, so positions in the copy need not match slots in m_wpList.
    for (const WP& w : m_wpList)
        if (!WpEmpty(w)) list.push_back(w);
    return list;
}

std::vector<TP> CDevice::CopyTPList() const {
    PointListGuard guard(m_pointListLock);
    std::vector<TP> list;
    for (int i = 0; i < kBpListSize && !TpEmpty(m_tpList[i]); ++i) list.push_back(m_tpList[i]);
    return list;
}

bool CDevice::SetBPHostCheck(U64 addr, bool check) {
    PointListGuard guard(m_pointListLock);
    for (int i = 0; i < kBpListSize && !BpEmpty(m_bpList[i]); ++i)
        if (m_bpList[i].Addr == addr) {
            m_bpList[i].HostCheck = check ? 1 : 0;
            return true;
        }
    // False tells the caller that no breakpoint is listed at this address; none is created for it.
    return false;
}

int CDevice::WriteVectorCatch(U32 mask) {
    // Vector catch belongs to the core-support plug-in.
    if (CORE_SetVectorCatch(mask) == 0) return 0;
    LogWarnMsg("SetVectorCatch: CORE API call failed");
    return -1;
}
