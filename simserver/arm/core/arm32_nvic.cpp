// M-profile exception priorities and the NVIC: which pending exception preempts, the
// active set, and the interrupt controller's registers. PendSV (14) and SysTick (15)
// keep their state bytes (bit 0 pending, bit 1 active); SVCall (11) and HardFault (3)
// are only ever active (an SVC enters at once or escalates); the external interrupts 16 up
// are bits of the irq words. Exceptions pend only by the program's writes (ICSR, ISPR,
// STIR) and SysTick's count: no peripheral raises an interrupt.

#include "arm32_simulator.h"

#include <algorithm>

namespace {

constexpr u32 kFirstInterrupt = 16;

bool Bit(const u32* words, u32 n) { return (words[n / 32] >> (n % 32)) & 1; }

}  // namespace

u32 ARM32Simulator::PendingException(u32* priority) const {
    u32 best = 0, bestPriority = 256;
    // In number order: of equal priorities the lower number wins.
    if ((pendSvState & 1) && pendSvPriority < bestPriority) best = 14, bestPriority = pendSvPriority;
    if ((timerState & 1) && timerPriority < bestPriority) best = 15, bestPriority = timerPriority;
    for (u32 w = 0; w < kInterruptWords; ++w) {
        for (u32 bits = irqPending[w] & irqEnabled[w]; bits != 0; bits &= bits - 1) {
            const u32 n = 32 * w + static_cast<u32>(__builtin_ctz(bits));
            if (irqPriority[n] < bestPriority) best = kFirstInterrupt + n, bestPriority = irqPriority[n];
        }
    }
    *priority = bestPriority;
    return best;
}

u32 ARM32Simulator::GroupPriority(u32 priority) const {
    return priority & (0xFFu << (priorityGroup + 1)) & 0xFFu;
}

u32 ARM32Simulator::BoostedPriority() const {
    const ARM32BankedM& m = banked.m;
    if (hardFaultActive) return 0;  // priority -1: no configurable priority preempts it
    u32 level = m.basepri ? GroupPriority(m.basepri) : 256;
    auto boost = [&](u32 priority) { level = std::min(level, GroupPriority(priority)); };
    if (svCallActive) boost(svCallPriority);
    if (pendSvState & 2) boost(pendSvPriority);
    if (timerState & 2) boost(timerPriority);
    for (u32 w = 0; w < kInterruptWords; ++w)
        for (u32 bits = irqActive[w]; bits != 0; bits &= bits - 1)
            boost(irqPriority[32 * w + static_cast<u32>(__builtin_ctz(bits))]);
    return level;
}

bool ARM32Simulator::ExceptionActive(u32 number) const {
    if (number == 3) return hardFaultActive != 0;
    if (number == 11) return svCallActive != 0;
    if (number == 14) return (pendSvState & 2) != 0;
    if (number == 15) return (timerState & 2) != 0;
    if (number < kFirstInterrupt || number >= kFirstInterrupt + kInterrupts) return false;
    return Bit(irqActive, number - kFirstInterrupt);
}

void ARM32Simulator::SetExceptionActive(u32 number, bool active) {
    if (number == 3) {
        hardFaultActive = active;
    } else if (number == 11) {
        svCallActive = active;
    } else if (number == 14) {
        pendSvState = active ? 2 : pendSvState & 1;
    } else if (number == 15) {
        timerState = active ? 2 : timerState & 1;
    } else if (number >= kFirstInterrupt && number < kFirstInterrupt + kInterrupts) {
        const u32 n = number - kFirstInterrupt, mask = 1u << (n % 32);
        if (active) {
            irqActive[n / 32] |= mask;
            irqPending[n / 32] &= ~mask;
        } else {
            irqActive[n / 32] &= ~mask;
        }
    }
}

u32 ARM32Simulator::ActiveExceptionCount() const {
    u32 count = ((pendSvState >> 1) & 1) + ((timerState >> 1) & 1) + hardFaultActive + svCallActive;
    for (u32 w : irqActive) count += static_cast<u32>(__builtin_popcount(w));
    return count;
}

u32 ARM32Simulator::ReadIcsr() const {
    u32 priority;
    const u32 pending = PendingException(&priority);
    const u32 active = modeByte & 0x1FF;
    u32 v = active | (pending << 12);
    // RETTOBASE: the handler running is the only active exception.
    if (active != 0 && ActiveExceptionCount() == 1) v |= 1u << 11;
    for (u32 w = 0; w < kInterruptWords; ++w)
        if (irqPending[w]) v |= 1u << 22;
    if (timerState & 1) v |= 1u << 26;
    if (pendSvState & 1) v |= 1u << 28;
    return v;
}

void ARM32Simulator::WriteIcsr(u32 v) {
    // A set and a clear of the same exception together: the clear is ignored.
    if (v & (1u << 28)) pendSvState |= 1;
    else if (v & (1u << 27)) pendSvState &= static_cast<u8>(~1);
    if (v & (1u << 26)) timerState |= 1;
    else if (v & (1u << 25)) timerState &= static_cast<u8>(~1);
    if (v & ((1u << 28) | (1u << 26))) ScheduleInterruptCheck();
}

u32 ARM32Simulator::ReadAircr() const { return 0xFA050000u | (u32{priorityGroup} << 8); }

void ARM32Simulator::WriteAircr(u32 v) {
    if ((v >> 16) != 0x05FA) return;
    priorityGroup = static_cast<u8>((v >> 8) & 7);
    ScheduleInterruptCheck();  // a wider group can let a pending exception preempt
}

bool ARM32Simulator::AccessNvic(u32 a, u32 size, bool write, u64* value) {
    const u32 v = static_cast<u32>(*value);
    // STIR: the number of the interrupt to pend.
    if (a == 0xE000EF00) {
        if (write && (v & 0x1FF) < kInterrupts) {
            irqPending[(v & 0x1FF) / 32] |= 1u << (v % 32);
            ScheduleInterruptCheck();
        } else if (!write) {
            *value = 0;
        }
        return true;
    }
    // IPR0..: a priority byte an interrupt, any width.
    if (a >= 0xE000E400 && a < 0xE000E400 + kInterrupts) {
        u32 result = 0;
        for (u32 i = 0; i < size && a - 0xE000E400 + i < kInterrupts; ++i) {
            u8& p = irqPriority[a - 0xE000E400 + i];
            if (write)
                p = static_cast<u8>(v >> (8 * i));
            else
                result |= u32{p} << (8 * i);
        }
        if (write) ScheduleInterruptCheck();
        else *value = result;
        return true;
    }
    // ISER, ICER, ISPR, ICPR, IABR: a bit an interrupt, words 0x80 bytes apart.
    if (a < 0xE000E100 || a >= 0xE000E380 || size != 4 || (a & 3) != 0) return false;
    const u32 group = (a - 0xE000E100) / 0x80, word = (a & 0x7F) / 4;
    if (word >= kInterruptWords) {
        if (!write) *value = 0;
        return true;
    }
    u32* bits = group <= 1 ? irqEnabled : group <= 3 ? irqPending : irqActive;
    if (!write) {
        *value = bits[word];
        return true;
    }
    if (group == 4) return true;  // IABR is read-only
    if (group % 2 == 0) {
        bits[word] |= v;
        ScheduleInterruptCheck();
    } else {
        bits[word] &= ~v;
    }
    return true;
}
