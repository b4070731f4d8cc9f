#include "file_worker.h"

#include <QChar>
#include <QFile>
#include <QMutexLocker>

#include <algorithm>
#include <climits>

#include "app_log.h"
#include "elf_addr_lookup.h"
#include "elf_file.h"
#include "elf_open.h"
#include "elf_query.h"
#include "elfw_state.h"
#include "gui_util.h"
#include "hfile.h"
#include "image_records.h"
#include "msg_catalogue.h"

namespace {

constexpr int kMsgCorruptRecord = 22;
constexpr int kMsgReadingFile = 196;

int ProgressOf(qint64 v) { return static_cast<int>(std::min<qint64>(v, INT_MAX)); }

HFile::LOAD_PROGRESS g_progress = {};

void ShowMessage(const QString& text) {
    if (g_progress.setMessage) g_progress.setMessage(text);
}
void StartProgress(int minimum, int maximum) {
    if (g_progress.start) g_progress.start(minimum, maximum);
}
void SetProgressValue(int value) {
    if (g_progress.setValue) g_progress.setValue(value);
}
void EndProgress() {
    if (g_progress.end) g_progress.end();
}

// Opens the file for a block-wise load and starts the progress display.
bool OpenForLoad(const QString& path, QFile& file) {
    HFile::SetFileName(path, file);
    if (!file.exists() || !HFile::Open(QIODevice::ReadOnly, file)) return false;
    ShowMessage(QString::fromUtf8(MSG_GetText(kMsgReadingFile, nullptr, 0)));
    StartProgress(0, ProgressOf(file.size()));
    return true;
}

void EndLoad(QFile& file) {
    SetProgressValue(ProgressOf(file.size()));
    EndProgress();
    HFile::Close(file);
}

// White space as Latin-1 characters: blank, tab, CR, LF, vertical tab, form
// feed, next line and no-break space.
bool IsSpace(char c) { return QChar::fromLatin1(c).isSpace(); }

bool KeepRecord(const DataRecord& r, bool mot) {
    if (r.data.isEmpty()) return false;
    return mot ? (r.type >= 1 && r.type <= 3) : r.type == 0;
}

DataSegment FromRecord(DataRecord&& r) {
    DataSegment s;
    s.address = r.address;
    s.size = r.size;
    s.virtualAddress = r.virtualAddress;
    s.memorySize = r.memorySize;
    s.data = std::move(r.data);
    s.extra = std::move(r.extra);
    return s;
}

}  // namespace

void MergeDataSegments(DataSegmentList& list) {
    if (list.isEmpty()) return;
    std::stable_sort(list.begin(), list.end());
    DataSegmentList merged;
    qsizetype first = 0;
    while (first < list.size()) {
        const uint64_t start = list[first].address;
        unsigned __int128 end = static_cast<unsigned __int128>(start) + list[first].data.size();
        qsizetype last = first + 1;
        while (last < list.size() && list[last].address <= end) {
            const unsigned __int128 e = static_cast<unsigned __int128>(list[last].address) + list[last].data.size();
            if (e > end) end = e;
            last++;
        }
        DataSegment group;
        group.address = start;
        group.virtualAddress = start;
        group.data.resize(static_cast<qsizetype>(end - start));
        for (qsizetype i = first; i < last; i++) {
            const QByteArray& d = list[i].data;
            std::copy(d.constBegin(), d.constEnd(), group.data.begin() + static_cast<qsizetype>(list[i].address - start));
        }
        group.size = group.memorySize = static_cast<uint64_t>(group.data.size());
        merged.append(std::move(group));
        first = last;
    }
    list = std::move(merged);
}

namespace HFile {

void SetLoadProgress(const LOAD_PROGRESS& progress) { g_progress = progress; }
LOAD_PROGRESS GetLoadProgress() { return g_progress; }

CFileWorker* CFileWorker::GetInstance() {
    static CFileWorker* instance = new CFileWorker(nullptr);
    return instance;
}

DataSegmentList CFileWorker::LoadFile(const QString& path, uint64_t base) {
    if (!GuiUtil::FileExists(path)) return {};
    DataSegmentList segments = LoadDataFile(path);
    if (base != kNoBase) {
        uint64_t lowest = ~0ull;
        for (const DataSegment& s : segments) lowest = std::min(lowest, s.address);
        if (lowest != base)
            for (DataSegment& s : segments) s.address += base - lowest;
    }
    return segments;
}

DataSegmentList CFileWorker::LoadDataFile(const QString& path) {
    if (GuiUtil::GetFileExtension(path).toLower() == QLatin1String("bin")) return LoadBinFile(path);
    if (GuiUtil::IsElfFile(path)) return LoadElfFile(path);
    if (GuiUtil::IsSrecFile(path) || GuiUtil::IsHexFile(path)) {
        int32_t bad = -1;
        DataSegmentList segments = LoadRecordFile(path, &bad);
        if (bad != -1) {
            const QByteArray utf8 = path.toUtf8();
            LogError(QString::fromUtf8(MSG_GetText(kMsgCorruptRecord, MSG_TextBuffer, MSG_TEXT_SIZE, utf8.constData(), bad)));
            return {};
        }
        return segments;
    }
    LogError(QStringLiteral("not a supported data file type: ") + path);
    return {};
}

DataSegmentList CFileWorker::LoadBinFile(const QString& path) {
    QFile file;
    if (!OpenForLoad(path, file)) return {};
    DataSegmentList segments;
    qint64 total = 0;
    for (;;) {
        file.seek(total);
        const QByteArray block = file.read(kBlockSize);
        if (segments.isEmpty()) {
            segments.append(DataSegment{});
            segments[0].data = block;
        } else {
            segments[0].data.append(block);
        }
        total += block.size();
        SetProgressValue(ProgressOf(total));
        if (block.size() < kBlockSize) break;
    }
    segments[0].size = segments[0].memorySize = static_cast<uint64_t>(segments[0].data.size());
    EndLoad(file);
    return segments;
}

DataSegmentList CFileWorker::LoadRecordFile(const QString& path, int32_t* badLine) {
    int32_t bad = -1;
    if (badLine) *badLine = -1;
    const bool mot = GuiUtil::IsSrecFile(path);
    const bool hex = GuiUtil::IsHexFile(path);
    QFile file;
    if (!OpenForLoad(path, file)) return {};
    DataSegmentList records;
    uint32_t extended = 0;
    int32_t recordNumber = 1;
    qint64 position = 0;

    for (;;) {
        file.seek(position);
        const QByteArray block = file.read(kBlockSize);
        const qint64 n = block.size();
        if (n <= 0) break;
        const bool lastBlock = n < kBlockSize || position + n >= file.size();
        const char* p = block.constData();
        qint64 i = 0;
        qint64 consumed = 0;  // start of the first line not parsed in this block
        for (;;) {
            while (i < n && IsSpace(p[i])) i++;
            if (i == n) {
                consumed = n;
                break;
            }
            const qint64 start = i;
            qint64 end = start;
            while (end < n && p[end] != '\r' && p[end] != '\n') end++;
            // A line cut at the block's end is read again whole with the next
            // block; only the file's last line may end without a terminator.
            if (end == n && !lastBlock) {
                consumed = start;
                break;
            }
            bool ok = false;
            DataRecord r;
            if (mot)
                r = ParseMotFileRecord(p + start, static_cast<int>(end - start), &ok);
            else if (hex)
                r = ParseHexFileRecord(p + start, static_cast<int>(end - start), &extended, &ok);
            if (ok && KeepRecord(r, mot)) records.append(FromRecord(std::move(r)));
            SetProgressValue(ProgressOf(position + end));
            if (!ok && bad == -1) bad = recordNumber;
            recordNumber++;
            i = end;
        }
        if (lastBlock) break;
        if (consumed == 0) {
            // One line longer than a whole block: no record is that long.
            if (bad == -1) bad = recordNumber;
            break;
        }
        position += consumed;
    }

    if (records.size() > 1) MergeDataSegments(records);
    for (DataSegment& s : records) s.size = s.memorySize = static_cast<uint64_t>(s.data.size());
    EndLoad(file);
    if (badLine) *badLine = bad;
    return records;
}

DataSegmentList CFileWorker::LoadElfFile(const QString& path) {
    QString programPath;
    {
        QMutexLocker lock(&ELFW_Mutex);
        programPath = ELFW_ProgramPath;
    }
    ELF_FILE* file = nullptr;
    ELF_FILE* previous = nullptr;
    bool opened = false;
    if (!programPath.isEmpty() && programPath == path) {
        file = ELFW_File;
    } else {
        if (ELF_OpenBusy || ELF_CloseBusy) return {};
        previous = ELF_LastOpenedFile;
        file = ELF_Open(path.toUtf8().constData(), 0);
        opened = true;
    }
    if (!file) return {};
    DataSegmentList segments = GetElfSegments(file);
    if (opened) {
        ELF_CloseIfLoaded(file);
        ELF_LastOpenedFile = previous;
    }
    return segments;
}

DataSegmentList CFileWorker::GetElfSegments(ELF_FILE* file) {
    DataSegmentList segments;
    if (!file || ELF_OpenBusy || ELF_CloseBusy || ELF_GetFileSlot(file) < 0) return segments;
    const uint32_t n = ELF_GetNumProgramHeaders(file);
    for (uint32_t i = 0; i < n; i++) {
        const Elf64_Phdr* p = ELF_GetProgramHeader(file, i);
        if (!p || p->p_type != PT_LOAD) continue;
        const uint8_t* data = ELF_GetSegmentData(file, i);
        uint64_t load = p->p_paddr, virt = p->p_vaddr, filesz = p->p_filesz, memsz = p->p_memsz;
        const uint64_t skip = ELF_GetSegmentSectionOffset(i);
        if (load == ~0ull || virt == ~0ull) {
            LogWarning(QStringLiteral("Skipping program segment with indeterminable address range at segment index ") +
                       QString::number(i));
            continue;
        }
        if (load != virt) LogToFile(QStringLiteral("Virtual segment address differs from physical address"));
        if (skip <= filesz) {
            if (data) data += skip;
            load += skip;
            virt += skip;
            filesz -= skip;
            memsz = memsz > skip ? memsz - skip : 0;
        }
        if (memsz == 0) continue;
        DataSegment s;
        s.address = load;
        s.virtualAddress = virt;
        s.memorySize = memsz;
        // Bytes that the file does not hold (a truncated image) are not claimed.
        if (data && filesz) s.data = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(filesz));
        s.size = static_cast<uint64_t>(s.data.size());
        segments.append(std::move(s));
    }
    return segments;
}

int CFileWorker::SegmentsToItems(const DataSegmentList& list, int capacity, SNAP_MEM_ITEM* items) {
    if (!items || capacity < list.size()) return -1;
    for (qsizetype i = 0; i < list.size(); i++) {
        const DataSegment& s = list[i];
        SNAP_MEM_ITEM& item = items[i];
        item.address = s.address;
        item.virtualAddress = s.virtualAddress;
        item.size = s.size;
        item.memorySize = s.memorySize;
        item.data = s.data.isEmpty() ? nullptr : reinterpret_cast<uint8_t*>(const_cast<char*>(s.data.constData()));
    }
    return static_cast<int>(list.size());
}

DataSegmentList CFileWorker::SegmentsFromItems(int count, const SNAP_MEM_ITEM* items) {
    DataSegmentList list;
    if (!items) return list;
    for (int i = 0; i < count; i++) {
        const SNAP_MEM_ITEM& item = items[i];
        DataSegment s;
        s.address = item.address;
        s.size = item.size;
        s.virtualAddress = item.virtualAddress;
        s.memorySize = item.memorySize;
        if (item.data && item.size)
            s.data = QByteArray::fromRawData(reinterpret_cast<const char*>(item.data), static_cast<qsizetype>(item.size));
        list.append(std::move(s));
    }
    return list;
}

}  // namespace HFile
