#include "elfw_open.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QMutexLocker>

#include <cstdio>

#include "elf_dwarf.h"
#include "elf_message.h"
#include "elf_open.h"
#include "elfw_file_ids.h"
#include "elfw_state.h"
#include "number_format.h"
#include "parser_log.h"
#include "text_util.h"

namespace {

ELFW_CORE_SERVICES g_Core{nullptr, nullptr};

bool CorePluginReady() { return g_Core.pluginReady && g_Core.pluginReady(); }

// One timing line: the label, then the time since the parse ended.
void LogStep(const char* label, const QElapsedTimer& timer) {
    qDebug() << label << ELFW_ElapsedText(timer.nsecsElapsed()).constData();
}

void CollectProducers(ELF_FILE* file) {
    if (!ELF_IsFileValid(file)) return;
    const int32_t units = static_cast<int32_t>(ELF_GetNumCompUnits(file));
    for (int32_t n = 0; n < units; n++) {
        const QString producer = QString::fromUtf8(ELF_GetProducer(file, n));
        if (!producer.isEmpty() && !ELFW_Producers.contains(producer)) ELFW_Producers.append(producer);
    }
}

}  // namespace

void ELFW_SetCoreServices(const ELFW_CORE_SERVICES& services) {
    QMutexLocker lock(&ELFW_Mutex);
    g_Core = services;
}

QByteArray ELFW_ElapsedText(int64_t nanoseconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%lld.%03lld ms", static_cast<long long>(nanoseconds / 1000000),
                  static_cast<long long>((nanoseconds / 1000) % 1000));
    return QByteArray(text);
}

int32_t ELFW_Open(const QString& path) {
    QMutexLocker lock(&ELFW_Mutex);
    ELFW_Close();
    ELF_MessageCallback = LogParserMessage;
    const QByteArray utf8 = path.toUtf8();
    if (ELF_OpenBusy || ELF_CloseBusy) {
        ELFW_File = nullptr;
        return -1;
    }
    ELFW_File = ELF_Open(utf8.constData(), 1);
    if (!ELFW_File) return -1;
    if (CorePluginReady() && g_Core.setProgramFile && g_Core.setProgramFile(ELFW_File) != 0) {
        ELFW_Close();
        return -1;
    }
    ELFW_ProgramPath = path;
    QElapsedTimer timer;
    timer.start();

    CollectProducers(ELFW_File);
    LogStep("Initialized producers: ", timer);
    ELFW_SrcLang = ELF_IsFileValid(ELFW_File) ? ELFW_File->srcLanguage : 0;

    qDebug() << "ELF-API wrapper initialized in" << " " << ELFW_ElapsedText(timer.nsecsElapsed()).constData();
    ELFW_MultiPieceWarned = false;
    ELFW_TablesReady = true;
    return 0;
}

void ELFW_Close() {
    QMutexLocker lock(&ELFW_Mutex);
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
    if (ELFW_File && !ELF_OpenBusy && !ELF_CloseBusy && ELF_GetFileSlot(ELFW_File) >= 0 && ELFW_File->loaded)
        ELF_Close(ELFW_File);
    const qint64 t1 = QDateTime::currentMSecsSinceEpoch();
    ELFW_TablesReady = false;
    ELFW_ProgramPath.clear();
    ELFW_Producers.clear();
    ELFW_File = nullptr;
    ELFW_ClearFileIds();
    const qint64 t2 = QDateTime::currentMSecsSinceEpoch();
    qDebug() << QStringLiteral("ELF_Close() after ms: ") + UtilFormatDecI64(t1 - t0, true, 0, 0);
    qDebug() << QStringLiteral("ELF-API Wrapper deinitialized after ms: ") + UtilFormatDecI64(t2 - t0, true, 0, 0);
    ELFW_TablesReady = false;
}
