// C expressions, as typed into a watch, the quick watch or a script: parsed and
// evaluated against demofirm.elf as the program file, in main's scope and at file
// scope, with values read through the device data manager while no target is
// connected (it holds the program's image, as after a download, and zeros in RAM);
// then the result's texts as the watch window shows them.
#include <QByteArray>
#include <QString>

#include <cstdint>

#include "device_data_manager.h"
#include "elfw_open.h"
#include "elfw_state.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "expression.h"
#include "file_worker.h"
#include "fuzz_support.h"
#include "symbol.h"

namespace {

CSrcLoc g_MainScope;
volatile uint64_t g_Sink;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvo::fuzz::Init();
    ELFW_RegisterServices();
    if (ELFW_Open(QStringLiteral(KELVO_DEMOFIRM_ELF)) != 0) std::abort();
    g_MainScope = ELFW_GetFuncSrcLoc(ELFW_FindMainFunc());
    SYM_UseDeviceDataManager();
    CDeviceDataManager* dm = CDeviceDataManager::GetInstance();
    for (const DataSegment& s : HFile::CFileWorker::GetInstance()->LoadElfFile(QStringLiteral(KELVO_DEMOFIRM_ELF)))
        dm->WriteMem(s.address, uint32_t(s.data.size()), reinterpret_cast<const uint8_t*>(s.data.constData()), 0, 0,
                     nullptr);
    const QByteArray ram(0x10000, 0);
    dm->WriteMem(0x20000000, uint32_t(ram.size()), reinterpret_cast<const uint8_t*>(ram.constData()), 0, 0, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const CSrcLoc& scope : {g_MainScope, CSrcLoc{}}) {
        CExpression e(text);
        uint64_t sink = uint64_t(e.Evaluate(scope)) + e.GetErrorText().size();
        const CSymbol& result = e.GetResult();
        sink += result.GetTypeText(0).size() + result.GetDisplayName().size() + result.GetLocationText(true, true).size();
        for (int format : {0, 16, 10, 8, 2}) sink += result.FormatValueText(format, true, true, true, true).size();
        g_Sink = sink;
    }
    return 0;
}
