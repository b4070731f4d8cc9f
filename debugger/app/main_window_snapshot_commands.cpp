// Debug.SaveSnapshot / Debug.LoadSnapshot and the Snapshot.* commands on the
// user items a project script keeps in a snapshot (registers and 32-bit
// values). With a file argument the snapshot commands work silently; without
// one they ask through the snapshot dialog, which a script or an unattended
// run cannot answer.

#include "action_ids.h"
#include "action_invocation.h"
#include "command_frame.h"
#include "device.h"
#include "device_data_manager.h"
#include "device_program.h"
#include "file_dialogs.h"
#include "file_finder.h"
#include "main_window.h"
#include "register_access.h"
#include "register_services.h"
#include "snapshot.h"
#include "snapshot_callbacks.h"
#include "snapshot_dialog.h"
#include "sysvar.h"
#include "unattended_gate.h"
#include "hfile.h"

#include <QFileInfo>
#include <QtEndian>

#include <algorithm>

namespace {

// The reader and writer take at most this many bytes of path. A longer path is
// refused: cut short, it would name another file (a save would land there).
constexpr int kMaxSnapshotPathBytes = 2047;
// A user item: kept in the snapshot as the script gave it.
constexpr uint64_t kUserItem = SNAP_ITEM_STORED;
// Register items carry the value as eight bytes, as the snapshot's own register items do.
constexpr uint64_t kRegisterItemBytes = 8;

bool FitsSnapshotPath(const QString& path) { return path.toUtf8().size() <= kMaxSnapshotPathBytes; }

QString SnapshotErrorText() {
    char text[256] = {};
    SNAP_GetErrorText(text);
    return QString::fromUtf8(text);
}

// Runs the snapshot dialog in a mode; false when it is not accepted or has no
// file. Without a person to answer it, it reports instead of opening.
bool AskSnapshotDialog(int id, bool save) {
    if (Unattended::ModalBlocked()) {
        ReportActionError(id, QStringLiteral("No snapshot file given; the snapshot dialog needs a person to answer it"));
        return false;
    }
    CSnapshotDialog* dialog = CSnapshotDialog::GetInstance();
    dialog->SetMode(save);
    return dialog->exec() == QDialog::Accepted && !dialog->FilePath().isEmpty();
}

// The value of the first (at most eight) bytes, least significant first.
uint64_t LittleEndianValue(const QByteArray& bytes) {
    uint64_t value = 0;
    for (int i = std::min<int>(8, int(bytes.size())) - 1; i >= 0; --i) value = (value << 8) | uint8_t(bytes[i]);
    return value;
}

bool TargetIsBigEndian() { return CDevice::GetInstance()->DataEndian() == 1; }

bool ReadHexArgument(const QString& text, uint64_t* value) {
    bool ok = false;
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) t = t.mid(2);
    *value = t.toULongLong(&ok, 16);
    return ok;
}

// Ranges sorted by address, overlapping or touching ones joined.
QList<RegisterServices::AddrRange> MergedRanges(QList<RegisterServices::AddrRange> ranges) {
    std::sort(ranges.begin(), ranges.end());
    QList<RegisterServices::AddrRange> merged;
    for (const auto& r : ranges) {
        if (!merged.isEmpty() && r.first <= merged.last().first + merged.last().second) {
            auto& last = merged.last();
            last.second = std::max(last.second, r.first + r.second - last.first);
        } else {
            merged << r;
        }
    }
    return merged;
}

void ReportMissingSnapshotData(int id, const QString& text) {
    SNAP_AddDiagnostic(text);
    ReportActionError(id, text);
}

// What a snapshot holds for a register name: its CPU register index (-1 when
// it is none), the memory ranges of a memory-mapped one and their data.
struct SnapshotRegisterData {
    int cpuIndex = -1;
    QList<RegisterServices::AddrRange> ranges;
    QList<QByteArray> data;
};

bool FindSnapshotRegisterItems(int id, SnapshotRegisterData* out) {
    if (!CheckActionInvocation(id)) return false;
    const QString name = GetActionParameter(id);
    bool found = false;
    out->cpuIndex = FindRegisterIndex(name);
    if (out->cpuIndex >= 0) {
        QByteArray bytes;
        found = SNAP_FindStoredItem({kUserItem | SNAP_ITEM_CPUREG, uint64_t(out->cpuIndex), kRegisterItemBytes}, &bytes);
        out->data << bytes;
    }
    out->ranges = RegisterServices::FindRegisters(name);
    for (const auto& [address, size] : out->ranges) {
        QByteArray bytes;
        found = SNAP_FindStoredItem({kUserItem | SNAP_ITEM_MMREG, address, size}, &bytes);
        out->data << bytes;
    }
    if (!found) ReportMissingSnapshotData(id, QStringLiteral("snapshot does not contain data for register ") + name);
    return found;
}

// The 32-bit value the snapshot holds for the address argument, in host order.
bool ReadSnapshotU32(int id, uint64_t* address, uint32_t* value) {
    *value = 0;
    if (!CheckActionInvocation(id)) return false;
    const QString text = GetActionParameter(id);
    if (!ReadHexArgument(text, address)) {
        ReportCatalogueError(id, 35);
        return false;
    }
    QByteArray bytes;
    if (!SNAP_FindStoredItem({kUserItem | SNAP_ITEM_MEMORY, *address, 4}, &bytes)) {
        ReportMissingSnapshotData(id, QStringLiteral("snapshot does not contain 32 bit integer value @ ") + text);
        return false;
    }
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    *value = TargetIsBigEndian() ? qFromBigEndian<quint32>(data) : qFromLittleEndian<quint32>(data);
    return true;
}

// Writes bytes to target memory (a queued write job while connected), or to
// the offline memory image without a session.
void WriteSnapshotBytes(uint64_t address, const QByteArray& bytes) {
    CDeviceDataManager::GetInstance()->WriteMem(address, uint32_t(bytes.size()),
                                                reinterpret_cast<const uint8_t*>(bytes.constData()),
                                                int(SYSVAR_GetValueU64(VAR_ACCESS_WIDTH)), GetMemAccessFlagsAt(address),
                                                nullptr);
}

}  // namespace

// ---- Debug.LoadSnapshot / Debug.SaveSnapshot ----------------------------------------------

void CMainWindow::OnActionDebugLoadSnapshotTriggered() {
    const int id = ID_DEBUG_LOAD_SNAPSHOT;
    if (!CheckActionInvocation(id, 0)) return;
    const QStringList args = GetActionParameters(id);
    QString path = args.isEmpty() ? QString() : CFileFinder::Instance()->ResolveFile(args.first(), true);
    if (path.isEmpty()) {
        if (!AskSnapshotDialog(id, false)) {
            if (!ActionFailed(id)) ClearActionData(id);
            return;
        }
        path = CSnapshotDialog::GetInstance()->FilePath();
        SetActionArguments(id, path);
    }
    if (!FitsSnapshotPath(path)) {
        ReportCatalogueError(id, 38, path);
        return;
    }
    if (!HFile::IsVirtualFile(path) && !QFileInfo(path).isFile()) {
        ReportCatalogueError(id, 42, path);
        return;
    }
    SetActionResult(id, 1);
    if (SNAP_Load(path.toUtf8().constData()) == -1) ReportActionError(id, SnapshotErrorText());
}

void CMainWindow::OnActionDebugSaveSnapshotTriggered() {
    const int id = ID_DEBUG_SAVE_SNAPSHOT;
    const QStringList args = GetActionParameters(id);
    uint32_t flags = 0;
    if (args.size() > 1) {
        bool ok = false;
        flags = args[1].trimmed().toUInt(&ok, 0);
        if (!ok) flags = 0;
    }
    QString unset;
    QString path = CFileFinder::ExpandPathToWrite(args.value(0), &unset);
    if (!unset.isEmpty()) {
        ReportActionError(id, unset);
        return;
    }
    if (path.isEmpty()) {
        if (!AskSnapshotDialog(id, true)) {
            if (ActionFailed(id)) return;
            SetActionResult(id, 2);
            ClearActionData(id);
            return;
        }
        path = CSnapshotDialog::GetInstance()->FilePath();
        flags = CSnapshotDialog::GetInstance()->GetFlags();
    }
    path = CFileFinder::CleanPath(path);
    if (!GuiUtil::ResolvePath(path) || !FitsSnapshotPath(path)) {
        SetActionResult(id, 2);
        ReportCatalogueError(id, 38);
        return;
    }
    SetActionArguments(id, path, QString::number(flags));
    SetActionResult(id, 1);
    if (SNAP_Save(path.toUtf8().constData(), flags) != 0) ReportActionError(id, SnapshotErrorText());
}

// ---- Snapshot user items ------------------------------------------------------------------

void CMainWindow::OnActionSnapshotSaveRegTriggered() {
    const int id = ID_SNAPSHOT_SAVE_REG;
    if (!CheckActionInvocation(id)) return;
    const QString name = GetActionParameter(id);
    const int cpuIndex = FindRegisterIndex(name);
    const auto ranges = MergedRanges(RegisterServices::FindRegisters(name));
    if (cpuIndex < 0 && ranges.isEmpty()) {
        ReportCatalogueError(id, 35);
        return;
    }
    if (cpuIndex >= 0) SNAP_AddItem({kUserItem | SNAP_ITEM_CPUREG, uint64_t(cpuIndex), kRegisterItemBytes});
    for (const auto& [address, size] : ranges) SNAP_AddItem({kUserItem | SNAP_ITEM_MMREG, address, size});
}

void CMainWindow::OnActionSnapshotSaveU32Triggered() {
    const int id = ID_SNAPSHOT_SAVE_U32;
    if (!CheckActionInvocation(id)) return;
    const QStringList args = GetActionParameters(id);
    uint64_t address = 0, value = 0;
    if (!ReadHexArgument(args.value(0), &address) || !ReadHexArgument(args.value(1), &value)) {
        ReportCatalogueError(id, 35);
        return;
    }
    QByteArray bytes(4, '\0');
    auto* data = reinterpret_cast<uchar*>(bytes.data());
    if (TargetIsBigEndian())
        qToBigEndian<quint32>(quint32(value), data);
    else
        qToLittleEndian<quint32>(quint32(value), data);
    SNAP_AddItem({kUserItem | SNAP_ITEM_MEMORY, address, 4}, bytes);
}

void CMainWindow::OnActionSnapshotReadRegTriggered() {
    const int id = ID_SNAPSHOT_READ_REG;
    SnapshotRegisterData found;
    if (FindSnapshotRegisterItems(id, &found) && !found.data.isEmpty())
        SetActionResult(id, qint64(LittleEndianValue(found.data.first())));
}

void CMainWindow::OnActionSnapshotLoadRegTriggered() {
    const int id = ID_SNAPSHOT_LOAD_REG;
    SnapshotRegisterData found;
    if (!FindSnapshotRegisterItems(id, &found)) return;
    if (found.ranges.isEmpty()) {
        if (found.cpuIndex >= 0 && !found.data.isEmpty())
            WriteRegisterByIndex(uint32_t(found.cpuIndex), LittleEndianValue(found.data.first()));
        return;
    }
    // The memory ranges' data follows the CPU register's, when the name is both.
    const int first = found.cpuIndex >= 0 ? 1 : 0;
    for (int i = 0; i < found.ranges.size(); ++i) {
        const QByteArray& bytes = found.data.value(first + i);
        const auto& [address, size] = found.ranges[i];
        if (size == 0 || uint64_t(bytes.size()) < size) continue;  // a part the snapshot lacks is not written
        WriteSnapshotBytes(address, bytes.left(qsizetype(size)));
    }
}

void CMainWindow::OnActionSnapshotLoadU32Triggered() {
    uint64_t address = 0;
    uint32_t value = 0;
    if (!ReadSnapshotU32(ID_SNAPSHOT_LOAD_U32, &address, &value)) return;
    QByteArray bytes(4, '\0');
    // The memory writer takes target-order bytes; the value is in host order.
    if (TargetIsBigEndian())
        qToBigEndian<quint32>(value, reinterpret_cast<uchar*>(bytes.data()));
    else
        qToLittleEndian<quint32>(value, reinterpret_cast<uchar*>(bytes.data()));
    WriteSnapshotBytes(address, bytes);
}

void CMainWindow::OnActionSnapshotReadU32Triggered() {
    uint64_t address = 0;
    uint32_t value = 0;
    if (ReadSnapshotU32(ID_SNAPSHOT_READ_U32, &address, &value)) SetActionResult(ID_SNAPSHOT_READ_U32, qint64(value));
}
