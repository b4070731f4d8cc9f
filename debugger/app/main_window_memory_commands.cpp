// The main window's commands for blocks of target memory: fill with a byte or a
// repeated pattern, save to a raw binary file, and load a data file at an
// address. Fills and saves go through the device data manager (queued writes
// while connected, the offline memory otherwise); a load queues a download.

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "action_ids.h"
#include "action_invocation.h"
#include "command_frame.h"
#include "device.h"
#include "device_data_manager.h"
#include "file_dialogs.h"
#include "file_finder.h"
#include "hfile.h"
#include "main_window.h"
#include "sysvar.h"
#include "typed_value.h"

namespace {

QByteArray ZoneOf(const QStringList& arguments, int position) { return arguments.value(position).trimmed().toUtf8(); }

const char* ZoneOrNull(const QByteArray& zone) { return zone.isEmpty() ? nullptr : zone.constData(); }

bool ParseAddress(const QString& text, quint64* address) {
    bool ok = false;
    *address = quint64(UtilTextToInt(text.trimmed(), 16, &ok));
    return ok;
}

// Fills only report "Not connected" and then write the offline memory.
void ReportIfDisconnected(int id) {
    if (!CDevice::GetInstance()->connected) ReportActionError(id, CatalogueMessage(kMsgNotConnected));
}

int AccessWidth() { return int(SYSVAR_GetValueU64(VAR_ACCESS_WIDTH)); }

// A buffer of `size` bytes made of `width` bytes of `value` repeated, least
// significant byte first, whatever the target's byte order. Empty when the
// size cannot be held.
QByteArray Pattern(quint64 size, int width, quint64 value) {
    QByteArray buffer;
    if (size == 0 || size > quint64(std::numeric_limits<int>::max())) return buffer;
    try {
        buffer.resize(qsizetype(size));
    } catch (const std::bad_alloc&) {
        return {};
    }
    for (qsizetype i = 0; i < buffer.size(); ++i) buffer[i] = char(value >> (8 * (i % width)));
    return buffer;
}

int WriteBlock(quint64 address, const QByteArray& bytes, const QByteArray& zone) {
    return CDeviceDataManager::GetInstance()->WriteMem(address, uint32_t(bytes.size()),
                                                       reinterpret_cast<const uint8_t*>(bytes.constData()),
                                                       AccessWidth(), 0, ZoneOrNull(zone));
}

}  // namespace

void CMainWindow::OnActionTargetFillMemoryTriggered() {
    const QStringList arguments = GetActionParameters(ID_TARGET_FILL_MEMORY);
    if (arguments.size() < 3) SetActionResult(ID_TARGET_FILL_MEMORY, -1);
    ReportIfDisconnected(ID_TARGET_FILL_MEMORY);
    const QString addressText = arguments.value(0), sizeText = arguments.value(1), valueText = arguments.value(2);
    quint64 address = 0;
    bool ok = false;
    if (!ParseAddress(addressText, &address)) return ReportActionError(ID_TARGET_FILL_MEMORY, CatalogueMessage(kMsgInvalidParameter), addressText);
    const quint64 size = sizeText.trimmed().toULongLong(&ok, 0);
    if (!ok) return ReportActionError(ID_TARGET_FILL_MEMORY, CatalogueMessage(kMsgInvalidParameter), sizeText);
    const uint value = valueText.trimmed().toUInt(&ok, 0);
    if (!ok) return ReportActionError(ID_TARGET_FILL_MEMORY, CatalogueMessage(kMsgInvalidParameter), valueText);
    const QByteArray buffer = Pattern(size, 1, value);
    if (buffer.isEmpty() && size != 0) return ReportActionError(ID_TARGET_FILL_MEMORY, CatalogueMessage(kMsgOutOfMemory));
    if (!buffer.isEmpty()) WriteBlock(address, buffer, ZoneOf(arguments, 3));
    SetActionArguments(ID_TARGET_FILL_MEMORY, addressText, sizeText, valueText);
    SetActionResult(ID_TARGET_FILL_MEMORY, 0);
}

void CMainWindow::OnActionTargetFillMemoryExTriggered() {
    const QStringList arguments = GetActionParameters(ID_TARGET_FILL_MEMORY_EX);
    if (arguments.size() < 4) SetActionResult(ID_TARGET_FILL_MEMORY_EX, -1);
    ReportIfDisconnected(ID_TARGET_FILL_MEMORY_EX);
    const QString addressText = arguments.value(0), sizeText = arguments.value(1), widthText = arguments.value(2),
                  valueText = arguments.value(3);
    quint64 address = 0;
    bool ok = false;
    if (!ParseAddress(addressText, &address)) return ReportActionError(ID_TARGET_FILL_MEMORY_EX, CatalogueMessage(kMsgInvalidParameter), addressText);
    const quint64 size = sizeText.trimmed().toULongLong(&ok, 0);
    if (!ok) return ReportActionError(ID_TARGET_FILL_MEMORY_EX, CatalogueMessage(kMsgInvalidParameter), sizeText);
    const int width = int(widthText.trimmed().toUInt(&ok, 0) % 256);  // an unsigned char
    if (!ok || ((width < 1 || width > 4) && width != 8))
        return ReportActionError(ID_TARGET_FILL_MEMORY_EX, CatalogueMessage(kMsgInvalidParameter), widthText);
    const quint64 value = valueText.trimmed().toULongLong(&ok, 0);
    if (!ok) return ReportActionError(ID_TARGET_FILL_MEMORY_EX, CatalogueMessage(kMsgInvalidParameter), valueText);
    const QByteArray buffer = Pattern(size, width, value);
    if (buffer.isEmpty() && size != 0) return ReportActionError(ID_TARGET_FILL_MEMORY_EX, CatalogueMessage(kMsgOutOfMemory));
    if (!buffer.isEmpty()) WriteBlock(address, buffer, ZoneOf(arguments, 4));
    SetActionArguments(ID_TARGET_FILL_MEMORY_EX, addressText, sizeText, widthText, valueText);
    SetActionResult(ID_TARGET_FILL_MEMORY_EX, 0);
}

void CMainWindow::OnActionTargetSaveMemoryTriggered() {
    const QStringList arguments = GetActionParameters(ID_TARGET_SAVE_MEMORY);
    if (arguments.size() < 3) return;
    if (!CDevice::GetInstance()->connected) return ReportActionError(ID_TARGET_SAVE_MEMORY, CatalogueMessage(kMsgNotConnected));
    const QString pathText = arguments.value(0), addressText = arguments.value(1), sizeText = arguments.value(2);
    QString unset;
    const QString path = CFileFinder::ExpandPathToWrite(pathText, &unset);
    if (!unset.isEmpty()) return ReportActionError(ID_TARGET_SAVE_MEMORY, unset);
    if (!GuiUtil::ResolvePath(path)) return ReportActionError(ID_TARGET_SAVE_MEMORY, CatalogueMessage(kMsgInvalidFilename), pathText);
    quint64 address = 0;
    bool ok = false;
    if (!ParseAddress(addressText, &address)) return ReportActionError(ID_TARGET_SAVE_MEMORY, CatalogueMessage(kMsgInvalidParameter), addressText);
    const quint64 size = sizeText.trimmed().toULongLong(&ok, 0);
    if (!ok) return ReportActionError(ID_TARGET_SAVE_MEMORY, CatalogueMessage(kMsgInvalidParameter), sizeText);
    // The file is written whole or not at all: a failed read leaves an
    // existing file as it was and creates none.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return ReportActionError(ID_TARGET_SAVE_MEMORY, CatalogueMessage(kMsgCannotOpenFile));
    QByteArray buffer = Pattern(size, 1, 0);
    if (buffer.isEmpty()) return ReportActionError(ID_TARGET_SAVE_MEMORY, CatalogueMessage(kMsgOutOfMemory));
    const QByteArray zone = ZoneOf(arguments, 3);
    // A byte whose read failed is no content: the data manager fills it with 0.
    std::vector<uint8_t> status(size_t(size), CACHE_INVALID);
    const int n = CDeviceDataManager::GetInstance()->ReadMem(address, uint32_t(size), 0, ZoneOrNull(zone),
                                                             reinterpret_cast<uint8_t*>(buffer.data()), status.data());
    if (n != int(size) || std::find(status.begin(), status.end(), CACHE_FAILED) != status.end())
        return ReportActionError(ID_TARGET_SAVE_MEMORY, CatalogueMessage(kMsgMemoryReadFailed));
    if (file.write(buffer) != buffer.size() || !file.commit()) return ReportActionError(ID_TARGET_SAVE_MEMORY, CatalogueMessage(kMsgCannotOpenFile));
    SetActionArguments(ID_TARGET_SAVE_MEMORY, pathText, addressText, sizeText);
}

void CMainWindow::OnActionTargetLoadMemoryTriggered() {
    if (!CDevice::GetInstance()->connected) return ReportActionError(ID_TARGET_LOAD_MEMORY, CatalogueMessage(kMsgNotConnected));
    const QStringList arguments = GetActionParameters(ID_TARGET_LOAD_MEMORY);
    const QString pathText = arguments.value(0), addressText = arguments.value(1);
    const QString path = CFileFinder::Instance()->ResolveFile(pathText, true);
    if (!HFile::IsVirtualFile(path) && !QFileInfo(path).isFile())
        return ReportActionError(ID_TARGET_LOAD_MEMORY, CatalogueMessage(kMsgFileNotFound), path);
    quint64 address = 0;
    if (!ParseAddress(addressText, &address)) return ReportActionError(ID_TARGET_LOAD_MEMORY, CatalogueMessage(kMsgInvalidParameter), addressText);
    // A memory load of the download road: the lowest address of the file lands at the
    // given address (gaps between its records stay), and its end says "Download
    // Complete." or why it failed, in place of the progress text.
    binaryLoadAddr_ = qint64(address);
    Download(path, QString::fromUtf8(ZoneOf(arguments, 2)), DOWNLOAD_MODES(2));
    SetActionArguments(ID_TARGET_LOAD_MEMORY, path, addressText);
}
