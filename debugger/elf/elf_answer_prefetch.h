#pragma once
/// The thread that asks each DIE of the compilation units the walk's first
/// questions beside the DIE walk of ELF_LoadDwarf (elf_dwarf.cpp), the answers
/// it hands the walk unit by unit, and what the two ask and how deep they go alike.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <dwarf.h>
#include <pthread.h>
#include <sched.h>

#include "dwarf_access.h"
#include "elf_die.h"
#include "elf_file.h"
#include "elf_message.h"

/// The DIE's size in bytes (DW_AT_byte_size, else DW_AT_bit_size / 8), 0 without either.
inline uint64_t ELF_DieByteSize(DWA_DIE die) {
    uint64_t v = 0;
    if (DWA_AttrValue(die, DW_AT_byte_size, &v)) return v;
    if (DWA_AttrValue(die, DW_AT_bit_size, &v)) return v / 8;
    return 0;
}

/// True for the tags of types with members: class, enumeration, structure, union.
inline bool ELF_IsAggregateTag(uint64_t tag) {
    return tag == DW_TAG_class_type || tag == DW_TAG_enumeration_type || tag == DW_TAG_structure_type ||
           tag == DW_TAG_union_type;
}

/// True for the tags whose entries are the function scope of the entries below them.
inline bool ELF_IsFunctionScopeTag(uint64_t tag) {
    return tag == DW_TAG_subroutine_type || tag == DW_TAG_inlined_subroutine || tag == DW_TAG_subprogram;
}

// The DIE walk's depth bound, which its read-ahead follows step for step: an entry
// with children nested kMaxWalkDepth levels deep ends the walk of its unit
// (kWarnTooDeep), its children unread. Every level above it is walked, subtrees
// that name their sibling too: an inline chain is as deep as the expansions nest,
// and gdb shows every frame of it. Below the bound each level's step to its sibling
// would read the whole subtree again, and the walk's recursion would need more than
// a thread's stack under a sanitizer.
constexpr int kMaxWalkDepth = 1024;

/// Whether the walk ends at this DIE of that depth: its children are not read, nor
/// the rest of its unit.
inline bool ELF_WalkEndsAt(DWA_DIE die, int depth) { return depth >= kMaxWalkDepth && DWA_HasChildren(die); }

// What each DIE of a unit was first asked, read beside the walk (AnswerPrefetch).
struct ELF_UNIT_ANSWERS {
    static constexpr int kAnswers = 8;
    struct Die {
        uint64_t offset;
        uint8_t count;
        bool sound;
        DWA_ANSWER answers[kAnswers];
        uint64_t firstChild;   // where the steps to the DIE's first child and to its
        uint64_t nextSibling;  // sibling went (ELF_GetFirstChild, ELF_GetNextSibling)
    };
    uint64_t ordinal = 0;   // among the compilation units' headers, from 0
    std::vector<Die> dies;  // in the walk's order, which is the offsets'
    std::atomic<uint64_t> reached{0};  // the offset of the last DIE recorded, while it is read
};

// The walk's first questions to each DIE of the compilation units, asked beside
// it: a pool of threads (and the line tables' thread once its tables are done,
// Help), each with a libdwarf context of its own over the same image, walks
// the units as the walk does, ahead of it, and asks each DIE what
// the collectors, the name index and the registration ask most DIEs first, and
// where the steps to its first child and to its sibling go; the walk then
// starts each DIE's hold from those answers instead of searching the DIE's
// values itself, and steps where the thread went instead of scanning the DIE's
// attributes and subtree again (libdwarf finds a sibling that no DW_AT_sibling
// names by reading through everything below the DIE). Only what came without a
// message is handed over (the walk reads any other itself and reports as it
// always has). Every thread goes through all unit headers (libdwarf knows a
// unit once its iteration has passed it) and claims the next unit no thread
// has claimed, so the units are read in order, several at once; the walk takes
// them in unit order whatever order they are done in. A unit not read yet when
// the walk comes to it is read by the walk alone, unless a thread has read most
// of it (then waiting for the rest costs less than reading it all without its
// answers); the threads go on a few units ahead of the walk. The answers
// only spare the walk reads: its tables are the same with or without them,
// whatever the threads' timing. The units' buffers are the walk's and go round
// between it and the threads: nothing a thread allocated outlives the pool in
// the walk's hands, so that once it is done its heap holds nothing of the
// open's (glibc still keeps the top of each thread's heap, up to its trim
// threshold: a reader more costs that much memory).
class AnswerPrefetch {
public:
    // The threads of the pool's own: one for each core of the process's beyond
    // the walk's (the line tables' thread, which needs little of one, joins the
    // pool once its tables are done), none on one core.
    static int ThreadCount() {
        cpu_set_t cores;
        CPU_ZERO(&cores);
        if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 0;
        const int n = CPU_COUNT(&cores);
        return n < 2 ? 0 : std::min(n - 1, kMaxThreads);
    }

    AnswerPrefetch(ELF_FILE* file, uint64_t (*mapAddress)(uint64_t), int threads) : file_(file), map_(mapAddress) {
        for (size_t i = 0; i < kUnitsAhead + size_t(threads); i++) {
            spare_.push_back(std::make_unique<ELF_UNIT_ANSWERS>());
            spare_.back()->dies.reserve(512);
        }
        for (int i = 0; i < threads; i++) threads_.emplace_back([this] { Run(); });
    }
    ~AnswerPrefetch() {
        Stop();
        std::unique_lock<std::mutex> lock(mutex_);
        helpersDone_.wait(lock, [this] { return helpers_ == 0; });
        lock.unlock();
        for (std::thread& t : threads_) t.join();
    }

    // Reads ahead on the calling thread too, until the units run out or Stop.
    void Help() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) return;
            helpers_++;
        }
        Run();
        std::lock_guard<std::mutex> lock(mutex_);
        if (--helpers_ == 0) helpersDone_.notify_all();
    }

    // Ends the reading: each thread finishes the unit it reads and stops.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        spareFreed_.notify_all();
    }

    // The answers read for the ordinal-th compilation unit (counting every unit
    // header from 0), null when they are not ready; handed back when walked.
    // Asked in ascending order.
    // start, end: where the unit's header starts and the next one's.
    std::unique_ptr<ELF_UNIT_ANSWERS> Take(uint64_t ordinal, uint64_t start, uint64_t end) {
        std::unique_lock<std::mutex> lock(mutex_);
        passed_ = ordinal + 1;
        bool freed = false;
        for (size_t i = 0; i < ready_.size();) {
            if (ready_[i]->ordinal < ordinal) {
                spare_.push_back(std::move(ready_[i]));
                ready_[i] = std::move(ready_.back());
                ready_.pop_back();
                freed = true;
            } else {
                i++;
            }
        }
        // The readers are woken only when they wait: a wake-up is a system call.
        if (freed && readersWaiting_) spareFreed_.notify_all();
        for (bool waited = false;; waited = true) {
            for (size_t i = 0; i < ready_.size(); i++)
                if (ready_[i]->ordinal == ordinal) {
                    std::unique_ptr<ELF_UNIT_ANSWERS> unit = std::move(ready_[i]);
                    ready_[i] = std::move(ready_.back());
                    ready_.pop_back();
                    return unit;
                }
            auto read = std::find_if(reading_.begin(), reading_.end(),
                                     [ordinal](const ELF_UNIT_ANSWERS* u) { return u->ordinal == ordinal; });
            if (read == reading_.end()) return nullptr;
            // Three fifths of the unit read: the rest and the walk with the answers
            // take less than the walk without them.
            const uint64_t reached = (*read)->reached.load(std::memory_order_relaxed);
            if (!waited && (reached <= start || (reached - start) * 5 < (end - start) * 3)) return nullptr;
            walkWaits_ = true;
            unitRead_.wait(lock);
            walkWaits_ = false;
        }
    }
    void HandBack(std::unique_ptr<ELF_UNIT_ANSWERS> unit) {
        if (!unit) return;
        std::lock_guard<std::mutex> lock(mutex_);
        spare_.push_back(std::move(unit));
        if (readersWaiting_) spareFreed_.notify_one();
    }

private:
    static constexpr int kMaxThreads = 2;  // each reader's heap keeps some of its memory
    static constexpr size_t kUnitsAhead = 16;
    static constexpr uint64_t kLead = 4;  // units

    // What the collectors, the name index and the registration ask a DIE first,
    // asked as they ask it.
    // inFunction: the DIE lies below a function (a variable there is global only
    // with a static location).
    static void AskFirstQuestions(DWA_DIE die, uint64_t tag, bool inFunction) {
        uint64_t v = 0;
        DWA_AttrString(die, DW_AT_name);
        DWA_AttrValue(die, DW_AT_declaration, &v);
        DWA_AttrValue(die, DW_AT_artificial, &v);
        DWA_AttrValue(die, DW_AT_specification, &v);
        if (ELF_IsAggregateTag(tag)) ELF_DieByteSize(die);
        if (tag == DW_TAG_namespace) DWA_AttrValue(die, DW_AT_extension, &v);
        if (tag == DW_TAG_variable && inFunction) DWA_HasStaticLocation(die);
        // The pc range the walk notes of a function or an expansion (ELF_GetDiePcRange).
        if (tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine) {
            if (DWA_HasAttr(die, DW_AT_low_pc)) {
                DWA_AttrValue(die, DW_AT_low_pc, &v);
                if (DWA_AttrForm(die, DW_AT_high_pc)) DWA_AttrValue(die, DW_AT_high_pc, &v);
            } else {
                DWA_HasAttr(die, DW_AT_ranges);
            }
        }
    }

    static constexpr size_t kNoRecord = ~size_t{0};

    // The walk's steps (Visit), asking instead of collecting; the index of the
    // DIE's record in unit.dies, kNoRecord when it has none.
    size_t ReadAhead(DWA_DEBUG dbg, DWA_DIE die, int depth, bool inFunction, uint64_t& steps, ELF_UNIT_ANSWERS& unit,
                     const std::vector<ELF_HELD_MESSAGE>& noise) {
        if (++steps > stepLimit_) return kNoRecord;
        DWA_HoldAttrs(die);
        struct Release {
            ~Release() { DWA_ReleaseAttrs(); }
        } release;
        const size_t heard = noise.size();
        const uint64_t tag = DWA_Tag(die);
        AskFirstQuestions(die, tag, inFunction);
        // As the walk: the unit's reading ends below an entry nested too deep.
        const bool skip = ELF_WalkEndsAt(die, depth);
        if (skip) steps = stepLimit_ + 1;
        size_t own = kNoRecord;
        if (noise.size() == heard) {
            own = unit.dies.size();
            ELF_UNIT_ANSWERS::Die& d = unit.dies.emplace_back();
            d.offset = DWA_Offset(die);
            unit.reached.store(d.offset, std::memory_order_relaxed);
            d.count = static_cast<uint8_t>(DWA_HeldAnswers(die, d.answers, ELF_UNIT_ANSWERS::kAnswers, &d.sound));
            d.firstChild = d.nextSibling = ELF_SIBLING_UNKNOWN;
        }
        if (!DWA_HasChildren(die) || skip) return own;
        DWA_DIE child = nullptr;
        const size_t beforeStep = noise.size();
        const DWA_RESULT r = DWA_FirstChild(die, &child);
        if (r != DWA_OK) child = nullptr;
        if (own != kNoRecord && r != DWA_ERROR && noise.size() == beforeStep)
            unit.dies[own].firstChild = child ? DWA_Offset(child) : ELF_NO_SIBLING;
        while (child) {
            const uint64_t childOffset = DWA_Offset(child);
            const size_t record =
                ReadAhead(dbg, child, depth + 1, inFunction || ELF_IsFunctionScopeTag(tag), steps, unit, noise);
            DWA_DIE next = nullptr;
            if (steps <= stepLimit_) {
                // A step without a message is handed over: the walk goes where it went
                // instead of stepping over the child's subtree again.
                const size_t beforeStep = noise.size();
                const DWA_RESULT r = DWA_NextSibling(dbg, child, true, &next);
                if (r != DWA_OK) next = nullptr;
                if (record != kNoRecord && r != DWA_ERROR && noise.size() == beforeStep)
                    unit.dies[record].nextSibling = next ? DWA_Offset(next) : ELF_NO_SIBLING;
            }
            DWA_FreeDie(child);
            if (next && DWA_Offset(next) <= childOffset) {
                DWA_FreeDie(next);
                next = nullptr;
            }
            child = next;
        }
        return own;
    }

    // Whether the thread at the ordinal-th unit header reads that unit: the
    // next one no thread has claimed and the walk has not passed. Under mutex_.
    bool Claim(uint64_t ordinal, ELF_UNIT_ANSWERS* into) {
        // Every thread passes every header and claims only the one it is at, so
        // the next unclaimed one is never behind it.
        if (ordinal < next_) return false;
        if (ordinal < passed_) {
            // Caught up with by the walk (which reads the unit it is at itself):
            // the threads go on a few units ahead of it.
            next_ = passed_ + kLead;
            return false;
        }
        next_ = ordinal + 1;
        into->ordinal = ordinal;
        into->reached.store(0, std::memory_order_relaxed);
        reading_.push_back(into);
        return true;
    }

    void Run() {
        pthread_setname_np(pthread_self(), "KelvoDieAnswers");
        std::vector<ELF_HELD_MESSAGE> noise;  // what the walk reads itself it reports itself
        ELF_HoldMessages(&noise);
        const DWA_READER reader = DWA_OpenReader(file_, map_);
        DWA_UNIT unit{};
        uint64_t ordinal = 0, guard = 0;
        // Held before a unit is claimed: no unit waits for a buffer once claimed.
        std::unique_ptr<ELF_UNIT_ANSWERS> read;
        while (reader.dbg && DWA_NextUnit(reader.dbg, true, &unit) == DWA_OK && guard++ < stepLimit_) {
            const uint64_t n = ordinal++;
            if (unit.dieOffset == ~0ull) continue;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (!read) {
                    readersWaiting_++;
                    spareFreed_.wait(lock, [this] { return !spare_.empty() || stop_; });
                    readersWaiting_--;
                    if (stop_) break;
                    read = std::move(spare_.back());
                    spare_.pop_back();
                }
                if (stop_) break;
                if (!Claim(n, read.get())) continue;
            }
            read->dies.clear();
            DWA_DIE die = nullptr;
            if (DWA_DieAt(reader.dbg, unit.dieOffset, true, &die) == DWA_OK && die) {
                uint64_t steps = 0;
                ReadAhead(reader.dbg, die, 0, false, steps, *read, noise);
                DWA_FreeDie(die);
            }
            noise.clear();
            std::lock_guard<std::mutex> lock(mutex_);
            reading_.erase(std::find(reading_.begin(), reading_.end(), read.get()));
            ready_.push_back(std::move(read));
            if (walkWaits_) unitRead_.notify_one();
        }
        if (reader.dbg) DWA_CloseReader(reader);
        ELF_HoldMessages(nullptr);
        std::lock_guard<std::mutex> lock(mutex_);
        if (read) spare_.push_back(std::move(read));
    }

    ELF_FILE* file_;
    uint64_t (*map_)(uint64_t);
    const uint64_t stepLimit_ = file_->dieSpaceSize + 1;
    // Under mutex_: the units read and not taken yet, the spare buffers, the
    // units being read, the next unit to claim, the first the walk has not passed,
    // and who waits: the readers for a spare buffer, the walk for a unit being read.
    std::mutex mutex_;
    std::condition_variable spareFreed_, unitRead_, helpersDone_;
    int helpers_ = 0;  // threads in Help
    std::vector<const ELF_UNIT_ANSWERS*> reading_;
    int readersWaiting_ = 0;
    bool walkWaits_ = false;
    std::vector<std::unique_ptr<ELF_UNIT_ANSWERS>> ready_;
    std::vector<std::unique_ptr<ELF_UNIT_ANSWERS>> spare_;
    uint64_t next_ = 0;
    uint64_t passed_ = 0;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};
