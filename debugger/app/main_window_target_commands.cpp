// The main window's commands that read and write single target registers and
// single values of target memory, and read a block (Target.SetReg,
// Target.GetReg, Target.ReadU8..U64, Target.WriteU8..U64, Target.ReadMemory). Reads are synchronous reads of the
// device controller; writes are queued, and the script API waits for them.

#include <QtGlobal>

#include <algorithm>
#include <cstring>

#include "action_ids.h"
#include "action_invocation.h"
#include "app_log.h"
#include "command_frame.h"
#include "core_regs.h"
#include "device.h"
#include "device_data_manager.h"
#include "main_window.h"
#include "register_access.h"
#include "script_target_access.h"
#include "typed_value.h"

namespace {

// The trailing quiet flag: true suppresses the console echo of a successful command.
bool QuietFlag(const QStringList& arguments, int position) {
    if (arguments.size() <= position) return false;
    bool ok = false;
    return UtilTextToBool(arguments[position], &ok) == 1 && ok;
}

// The command's own arguments and, from a script, the quiet flag after them:
// anything more (or a flag that is no boolean) is no call of the command.
bool CheckFlaggedArguments(int id, const QStringList& arguments, int count) {
    bool ok = arguments.size() <= count;
    if (arguments.size() == count + 1) UtilTextToBool(arguments[count].trimmed(), &ok);
    if (!ok) ReportActionError(id, CatalogueMessage(kMsgWrongParameterCount));  // "Wrong parameter count"
    return ok;
}

// Fixed-width commands read their addresses as hexadecimal, with or without "0x".
bool ParseHexAddress(const QString& text, quint64* address) {
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) digits = digits.mid(2);
    bool ok = false;
    *address = digits.toULongLong(&ok, 16);
    return ok;
}

// Register commands need a halted target: false after reporting why not.
bool RegisterAccessAllowed(int id) {
    CDevice* device = CDevice::GetInstance();
    if (!device->connected) {
        ReportActionError(id, CatalogueMessage(kMsgNotConnected));
        return false;
    }
    if (!device->IsHaltSettled()) {
        ReportActionError(id, CatalogueMessage(kMsgProgramRunning));
        return false;
    }
    return true;
}


int ReadId(int size) { return size == 1 ? 244 : size == 2 ? 243 : size == 4 ? 242 : 241; }
int WriteId(int size) { return size == 1 ? 240 : size == 2 ? 239 : size == 4 ? 238 : 237; }

}  // namespace

void CMainWindow::OnActionTargetReadXTriggered(int size) {
    if (size != 1 && size != 2 && size != 4 && size != 8) {
        qWarning("cannot read integers of size %d from target memory", size);
        return;
    }
    const int id = ReadId(size);
    const QStringList arguments = GetActionParameters(id);
    if (!CheckFlaggedArguments(id, arguments, 1)) return;
    const QString addressText = arguments.value(0);
    const bool quiet = QuietFlag(arguments, 1);
    SetActionArguments(id, addressText);
    quint64 address = 0;
    if (!ParseHexAddress(addressText, &address)) {
        ReportActionError(id, CatalogueMessage(kMsgInvalidParameter), addressText);
        return;
    }
    if (!CORE_AddressFits(address)) {
        ReportActionError(id, QString::fromStdString(CORE_AddressTooWideText(address)), addressText);
        return;
    }
    QByteArray buffer(size, '\0');
    CDevice* device = CDevice::GetInstance();
    qint64 result = -1;
    if (!device->connected) {
        // Without a session the value comes from the offline memory image the
        // device data manager keeps (a loaded snapshot, the program's data):
        // only bytes it knows.
        QByteArray status(size, char(CACHE_INVALID));
        const int n = CDeviceDataManager::GetInstance()->ReadMem(address, quint32(size), 0, nullptr,
                                                                 reinterpret_cast<uint8_t*>(buffer.data()),
                                                                 reinterpret_cast<uint8_t*>(status.data()));
        if (n == size && status.count(char(CACHE_VALID)) == size) result = n;
    } else if (g_MainWindowClosing || !device->IsWorkerRunning()) {
    } else if (device->halted || device->IsBMASupported()) {
        std::lock_guard<std::recursive_mutex> lock(device->DeviceWorkerLock());
        QByteArray status(size, '\0');
        const int n = device->ReadMem(address, quint32(size), 0, 0, 0, nullptr,
                                      reinterpret_cast<U8*>(buffer.data()), reinterpret_cast<U8*>(status.data()));
        // Fewer bytes than the value has is no value: the read failed.
        if (n == size) result = n;
    } else {
        LogWarning(QStringLiteral("Invalid command usage: cannot access target memory: target not halted and "
                                  "background memory access not supported"));
    }
    if (result < 0) ReportActionError(id, CatalogueMessage(kMsgMemoryReadFailed), addressText);
    else SetActionResultData(id, buffer);
    SetActionResult(id, result);
    if (result >= 0 && quiet) ClearActionData(id);
}

void CMainWindow::OnActionTargetWriteXTriggered(int size) {
    if (size != 1 && size != 2 && size != 4 && size != 8) {
        qWarning("cannot write integers of size %d to target memory", size);
        return;
    }
    const int id = WriteId(size);
    CDevice* device = CDevice::GetInstance();
    if (!device->connected) {
        ReportActionError(id, CatalogueMessage(kMsgNotConnected));
        return;
    }
    const QStringList arguments = GetActionParameters(id);
    if (!CheckFlaggedArguments(id, arguments, 2)) return;
    const QString addressText = arguments.value(0), valueText = arguments.value(1);
    const bool quiet = QuietFlag(arguments, 2);
    SetActionArguments(id, addressText, valueText);
    quint64 address = 0;
    if (!ParseHexAddress(addressText, &address)) {
        ReportActionError(id, CatalogueMessage(kMsgInvalidParameter), addressText);
        return;
    }
    if (!CORE_AddressFits(address)) {
        ReportActionError(id, QString::fromStdString(CORE_AddressTooWideText(address)), addressText);
        return;
    }
    bool ok = false;
    const quint64 value = valueText.trimmed().toULongLong(&ok, 0);
    if (!ok) {
        ReportActionError(id, CatalogueMessage(kMsgInvalidParameter), valueText);
        return;
    }
    // The low `size` bytes of the value, in the target's byte order.
    U8 bytes[8];
    for (int i = 0; i < size; ++i) {
        const int shift = device->DataEndian() == 1 ? (size - 1 - i) * 8 : i * 8;
        bytes[i] = U8(value >> shift);
    }
    // Through the data manager: the bytes it holds of the range are read anew, so
    // the windows show the value written, not the one before.
    CDeviceDataManager::GetInstance()->WriteMem(address, quint32(size), bytes, 0, 0, nullptr);
    if (quiet) ClearActionData(id);
}

void CMainWindow::OnActionTargetSetRegTriggered() {
    if (!RegisterAccessAllowed(ID_TARGET_SET_REG)) return;
    const QStringList arguments = GetActionParameters(ID_TARGET_SET_REG);
    if (!CheckFlaggedArguments(ID_TARGET_SET_REG, arguments, 2)) return;
    const QString name = arguments.value(0), valueText = arguments.value(1);
    const bool quiet = QuietFlag(arguments, 2);
    bool ok = false;
    const quint64 value = valueText.trimmed().toULongLong(&ok, 0);
    if (!ok) {
        ReportActionError(ID_TARGET_SET_REG, CatalogueMessage(kMsgNotANumber), valueText);
        return;
    }
    SetActionArguments(ID_TARGET_SET_REG, name, valueText);
    const int result = WriteRegisterByName(name.toUtf8(), value);
    if (result == -2) ReportActionError(ID_TARGET_SET_REG, CatalogueMessage(kMsgRegistersNotReady), name);
    else if (result == -1) ReportActionError(ID_TARGET_SET_REG, CatalogueMessage(kMsgInvalidParameter), name);
    else if (quiet) ClearActionData(ID_TARGET_SET_REG);
}

void CMainWindow::OnActionTargetGetRegTriggered() {
    if (!RegisterAccessAllowed(ID_TARGET_GET_REG)) return;
    const QStringList arguments = GetActionParameters(ID_TARGET_GET_REG);
    if (!CheckFlaggedArguments(ID_TARGET_GET_REG, arguments, 1)) return;
    const QString name = arguments.value(0);
    const bool quiet = QuietFlag(arguments, 1);
    SetActionArguments(ID_TARGET_GET_REG, name);
    const int index = FindRegisterIndex(name);
    uint64_t value = 0;
    if (index == kNoRegisterIndex || !ReadRegisterByIndex(uint32_t(index), &value)) {
        ReportActionError(ID_TARGET_GET_REG, CatalogueMessage(kMsgInvalidParameter), name);
        return;
    }
    SetActionResult(ID_TARGET_GET_REG, qint64(value));
    if (quiet) ClearActionData(ID_TARGET_GET_REG);
}

void CMainWindow::OnActionTargetReadMemoryTriggered() {
    constexpr int id = 245;
    constexpr quint64 kMaxBlock = 0x4000000;  // 64 MiB
    const QStringList arguments = GetActionParameters(id);
    if (!CheckFlaggedArguments(id, arguments, 2)) return;
    const QString addressText = arguments.value(0), sizeText = arguments.value(1);
    const bool quiet = QuietFlag(arguments, 2);
    SetActionArguments(id, addressText, sizeText);
    bool ok = false;
    const quint64 address = quint64(UtilTextToInt(addressText.trimmed(), 16, &ok));
    if (!ok) {
        ReportActionError(id, CatalogueMessage(kMsgInvalidParameter), addressText);
        SetActionResult(id, -1);
        return;
    }
    if (!CORE_AddressFits(address)) {
        ReportActionError(id, QString::fromStdString(CORE_AddressTooWideText(address)), addressText);
        SetActionResult(id, -1);
        return;
    }
    const quint64 size = sizeText.trimmed().toULong(&ok, 0);
    if (!ok || size > kMaxBlock) {
        ReportActionError(id, CatalogueMessage(kMsgInvalidParameter), sizeText);
        SetActionResult(id, -1);
        return;
    }
    QByteArray data(qsizetype(size), '\0'), status(qsizetype(size), '\0');
    qsizetype usable = 0;
    if (size) {
        const int n = CDeviceDataManager::GetInstance()->ReadMem(address, uint32_t(size), 0, nullptr,
                                                                 reinterpret_cast<uint8_t*>(data.data()),
                                                                 reinterpret_cast<uint8_t*>(status.data()));
        // Only the leading bytes that were read count.
        while (usable < qsizetype(std::max(n, 0)) && status[usable] == 0) ++usable;
        if (usable == 0) ReportActionError(id, CatalogueMessage(kMsgMemoryReadFailed));
    }
    data.truncate(usable);
    SetActionResultData(id, data);
    SetActionResult(id, usable);
    if (usable && quiet) ClearActionData(id);
}

void CMainWindow::OnActionTargetReadU64Triggered() { OnActionTargetReadXTriggered(8); }
void CMainWindow::OnActionTargetReadU32Triggered() { OnActionTargetReadXTriggered(4); }
void CMainWindow::OnActionTargetReadU16Triggered() { OnActionTargetReadXTriggered(2); }
void CMainWindow::OnActionTargetReadU8Triggered() { OnActionTargetReadXTriggered(1); }
void CMainWindow::OnActionTargetWriteU64Triggered() { OnActionTargetWriteXTriggered(8); }
void CMainWindow::OnActionTargetWriteU32Triggered() { OnActionTargetWriteXTriggered(4); }
void CMainWindow::OnActionTargetWriteU16Triggered() { OnActionTargetWriteXTriggered(2); }
void CMainWindow::OnActionTargetWriteU8Triggered() { OnActionTargetWriteXTriggered(1); }
