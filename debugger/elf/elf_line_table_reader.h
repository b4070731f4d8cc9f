#pragma once
/// The thread that decodes the program's line tables beside the DIE walk of
/// ELF_LoadDwarf (elf_dwarf.cpp), and the rows it hands the walk unit by unit.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <pthread.h>

#include "dwarf_access.h"
#include "elf_file.h"
#include "elf_message.h"

// The line tables read beside the unit walk: a second libdwarf context over
// the same image decodes them on a thread of its own, unit by unit in section
// order, a few units ahead of the walk; the walk takes each unit's rows when it
// is done with that unit, so that the rows, the units' file names and the
// messages come out as one pass reading both would give them. Its tables done,
// the thread runs `afterwards` (the reading ahead of the units, which it joins
// rather than leave its core idle and another thread's heap grow).
class LineTableReader {
public:
    struct Row {
        uint64_t address;
        uint32_t line, column, fileNumber, flags, path;  // path: index in Unit::paths
    };
    struct Unit {
        uint64_t dieOffset = ~0ull;
        DWA_RESULT result = DWA_NO_ENTRY;
        std::vector<Row> rows;
        std::vector<std::string> paths;
        // A row's path index by its file number, by its text for a number past
        // DWA_LINE_FILE_SLOTS; never by the text's address, whose hash would walk
        // other buckets each run (and the fuzz pass take another path).
        std::unordered_map<uint32_t, uint32_t> pathOfFile;
        std::unordered_map<std::string, uint32_t> pathOfText;
        DWA_LINE_FILES files;
        std::vector<ELF_HELD_MESSAGE> messages;
    };

    LineTableReader(ELF_FILE* file, uint64_t (*mapAddress)(uint64_t), std::function<void()> afterwards = {})
        : file_(file), map_(mapAddress), afterwards_(std::move(afterwards)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~LineTableReader() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // A unit taken, back for the thread to fill again: its buffers keep their
    // room, and nothing the thread allocated is freed by the walk.
    void HandBack(std::unique_ptr<Unit> unit) {
        if (!unit) return;
        std::lock_guard<std::mutex> lock(mutex_);
        spare_.push_back(std::move(unit));
    }

    // The unit whose DIE lies at dieOffset, when it has a line table the reader
    // decoded; null when the reader has none for it (the caller reads it itself).
    std::unique_ptr<Unit> Take(uint64_t dieOffset) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return !units_.empty() || done_; });
            if (units_.empty()) return nullptr;
            std::unique_ptr<Unit> u = std::move(units_.front());
            units_.pop_front();
            // The thread, ahead by a full queue, is woken once half of it is taken,
            // not for each unit.
            if (units_.size() <= kUnitsAhead / 2) changed_.notify_all();
            if (u->dieOffset == dieOffset) return u;
            if (u->dieOffset > dieOffset) {
                units_.push_front(std::move(u));
                return nullptr;
            }
            spare_.push_back(std::move(u));
        }
    }

private:
    static constexpr size_t kUnitsAhead = 64;

    // A unit handed back, emptied, else a new one.
    std::unique_ptr<Unit> Spare() {
        std::unique_ptr<Unit> u;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (spare_.empty()) return std::make_unique<Unit>();
            u = std::move(spare_.back());
            spare_.pop_back();
        }
        u->result = DWA_NO_ENTRY;
        u->rows.clear();
        u->paths.clear();
        u->pathOfFile.clear();
        u->pathOfText.clear();
        u->files = DWA_LINE_FILES{};
        u->messages.clear();
        return u;
    }

    static void Collect(void* context, const DWA_LINE_ROW& r) {
        auto* u = static_cast<Unit*>(context);
        const uint32_t next = static_cast<uint32_t>(u->paths.size());
        const uint32_t index = r.fileNumber < DWA_LINE_FILE_SLOTS ? u->pathOfFile.try_emplace(r.fileNumber, next).first->second
                                                                  : u->pathOfText.try_emplace(r.path, next).first->second;
        if (index == next) u->paths.emplace_back(r.path);
        u->rows.push_back(Row{r.address, r.line, r.column, r.fileNumber, r.flags, index});
    }

    void Run() {
        pthread_setname_np(pthread_self(), "KelvoLineTables");
        // Only the decoding's own messages are kept: the walk reports what the
        // unit headers and unit DIEs give itself.
        std::vector<ELF_HELD_MESSAGE> others;
        ELF_HoldMessages(&others);
        const DWA_READER reader = DWA_OpenReader(file_, map_);
        DWA_UNIT unit{};
        while (reader.dbg && DWA_NextUnit(reader.dbg, true, &unit) == DWA_OK) {
            std::unique_ptr<Unit> u = Spare();
            u->dieOffset = unit.dieOffset;
            DWA_DIE die = nullptr;
            if (unit.dieOffset != ~0ull && DWA_DieAt(reader.dbg, unit.dieOffset, true, &die) == DWA_OK && die) {
                if (DWA_HasAttr(die, DW_AT_stmt_list)) {
                    ELF_HoldMessages(&u->messages);
                    u->result = DWA_ForEachLineRow(die, Collect, u.get(), &u->files);
                    ELF_HoldMessages(&others);
                }
                DWA_FreeDie(die);
            }
            u->pathOfFile.clear();
            u->pathOfText.clear();
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return units_.size() < kUnitsAhead || stop_; });
            if (stop_) break;
            units_.push_back(std::move(u));
            changed_.notify_all();
        }
        if (reader.dbg) DWA_CloseReader(reader);
        ELF_HoldMessages(nullptr);
        bool stopped = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
            stopped = stop_;
            changed_.notify_all();
        }
        if (afterwards_ && !stopped) afterwards_();
    }

    ELF_FILE* file_;
    uint64_t (*map_)(uint64_t);
    const std::function<void()> afterwards_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Unit>> units_;
    std::vector<std::unique_ptr<Unit>> spare_;
    bool done_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// A unit's rows as the line thread decoded them, appended to the parser's rows
// at once, as AppendLine appends them one by one: one arena copy of each path
// text of the unit.
