// Program images in Motorola S-record and Intel HEX form, read by the record loader
// that File.LoadData and the download use: the format is chosen by the content (the
// first character of a name without an extension), lines are parsed, records gathered and merged. Besides the sanitizers: what loads is a list of segments in
// ascending order with gaps between them, each holding as many bytes as it says,
// and it survives the conversion to the snapshot layer's memory items and back; then
// every segment is written to the memory stores a session keeps of the target's
// memory and read back: however far apart the records lie, the stores cost the
// bytes they hold (a blow-up past the memory limit is a fault).
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "file_worker.h"
#include "fuzz_support.h"
#include "membuf_store.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvo::fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A name without an extension: the loader reads the format from the first
    // character only then (a ".dat" file was read as neither, so no record parsed).
    const QString path = kelvo::fuzz::WriteScratchQFile("image", data, size);
    HFile::CFileWorker* worker = HFile::CFileWorker::GetInstance();
    int32_t badLine = 0;
    const DataSegmentList segments = worker->LoadRecordFile(path, &badLine);
    for (qsizetype i = 0; i < segments.size(); i++) {
        const DataSegment& s = segments[i];
        if (s.size != uint64_t(s.data.size())) std::abort();
        if (i > 0 && s.address <= segments[i - 1].address + segments[i - 1].size) std::abort();
    }
    std::vector<SNAP_MEM_ITEM> items(size_t(segments.size()) + 1);
    const int count = worker->SegmentsToItems(segments, int(items.size()), items.data());
    if (count != segments.size()) std::abort();
    const DataSegmentList back = worker->SegmentsFromItems(count, items.data());
    for (qsizetype i = 0; i < back.size(); i++)
        if (back[i].address != segments[i].address || back[i].data != segments[i].data) std::abort();
    for (const MEMBUF_OPS* store : {&MEMBUF_FlatOps(), &MEMBUF_TreeOps()}) {
        store->Create(0);
        for (const DataSegment& s : segments) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(s.data.constData());
            store->WriteBytes(nullptr, s.address, uint64_t(s.data.size()), bytes, nullptr);
            // The flat store ends at 4 GiB: a segment that reaches past it is cut there.
            if (store == &MEMBUF_FlatOps() && s.address + uint64_t(s.data.size()) > (uint64_t{1} << 32)) continue;
            std::vector<uint8_t> read(size_t(s.data.size()));
            if (store->ReadBytes(nullptr, s.address, read.size(), read.data(), nullptr) != kMemValid ||
                std::memcmp(read.data(), bytes, read.size()) != 0)
                std::abort();
        }
        store->FreeAll();
    }
    return 0;
}
