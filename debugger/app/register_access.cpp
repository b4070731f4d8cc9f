#include "register_access.h"

#include <QPointer>

#include <mutex>

#include "app_log.h"
#include "core_regs.h"
#include "device.h"
#include "register_selection_dialog.h"
#include "register_services.h"
#include "snapshot_callbacks.h"
#include "snapshot_dialog.h"
#include "register_window.h"
#include "script_target_access.h"
#include "unattended_gate.h"

namespace {

int CoreFindByName(const QString& name) { return CORE_FindRegisterByName(name.toUtf8().constData()); }

bool DeviceRead(uint32_t index, uint64_t* value) {
    CDevice* device = CDevice::GetInstance();
    std::lock_guard<std::recursive_mutex> lock(device->DeviceWorkerLock());
    return device->ReadReg(index, value) == 0;
}

bool DeviceWrite(uint32_t index, uint64_t value) {
    return CDevice::GetInstance()->ScheduleWriteRegs(1, &index, &value) >= 0;
}

const REGISTER_SOURCE kDeviceSource{CoreFindByName, DeviceRead, DeviceWrite};
const REGISTER_SOURCE* g_Source = &kDeviceSource;

// The register window's source while its description names CPU registers, else the device's.
int WindowFindByName(const QString& name) {
    return RegisterServices::HasRegisterGroups() ? RegisterServices::FindRegisterId(name) : CoreFindByName(name);
}
bool WindowRead(uint32_t id, uint64_t* value) {
    return RegisterServices::HasRegisterGroups() ? RegisterServices::ReadRegisterById(id, value) : DeviceRead(id, value);
}
bool WindowWrite(uint32_t id, uint64_t value) {
    return RegisterServices::HasRegisterGroups() ? RegisterServices::WriteRegisterByAnyId(id, value)
                                                 : DeviceWrite(id, value);
}
const REGISTER_SOURCE kWindowSource{WindowFindByName, WindowRead, WindowWrite};

}  // namespace

CWindow* APP_CreateRegisterWindow(QWidget* parent, const QString& name) {
    static bool installed = false;
    if (!installed) {
        installed = true;
        RegisterServices::Install();
        SetRegisterSource(&kWindowSource);
        // The snapshot's memory-mapped registers: the ranges of the registers its selection names.
        CRegisterSelectionDialog::s_onResult = [] {
            std::vector<std::pair<uint64_t, uint64_t>> ranges;
            for (const auto& r : std::as_const(CRegisterSelectionDialog::SnapshotMemoryRanges)) ranges.push_back({r.first, r.second});
            SNAP_SetPeripheralSelection(ranges);
        };
        // The snapshot dialog's register "Select...": the selection dialog over register window 0.
        CSnapshotDialog::SetRegisterDialog([](CSnapshotDialog* owner) {
            if (Unattended::ModalBlocked()) return;
            static QPointer<CRegisterSelectionDialog> dialog;
            if (!dialog) {
                dialog = new CRegisterSelectionDialog(owner);
                dialog->setWindowTitle(QObject::tr("Select Snapshot Registers"));
            }
            // Left by Escape or the title bar, the dialog keeps the code of its last button.
            if (dialog->exec() != QDialog::Accepted) {
                owner->registersSavedToProject = false;
                return;
            }
            owner->registers = CRegisterSelectionDialog::SnapshotRegisterNames;
            owner->registersSavedToProject = dialog->ButtonCode() == CRegisterSelectionDialog::kSave;
        });
    }
    auto* window = new CRegisterWindow(parent, name);
    // When the first window's registers change, the snapshot's saved selection is applied to them again.
    QObject::connect(window, &CWindow::ContentChanged, window, [window] {
        const QStringList& saved = CSnapshotDialog::GetInstance()->registers;
        if (window == CRegisterWindow::GetInstance(0) && !saved.isEmpty()) CRegisterSelectionDialog::ApplySelection(saved);
    });
    window->Init();
    return window;
}

void SetRegisterSource(const REGISTER_SOURCE* source) { g_Source = source ? source : &kDeviceSource; }

int FindRegisterIndex(const QString& name) { return name.isEmpty() ? -1 : g_Source->findByName(name); }

bool ReadRegisterByIndex(uint32_t index, uint64_t* value) { return g_Source->read(index, value); }

bool WriteRegisterByIndex(uint32_t index, uint64_t value) { return g_Source->write(index, value); }

int WriteRegisterByName(const QByteArray& name, uint64_t value) {
    if (name.isEmpty()) return -1;
    CDevice* device = CDevice::GetInstance();
    if (g_MainWindowClosing || !device->IsWorkerRunning()) return -2;
    if (device->connected && !device->halted) {
        LogWarning(QStringLiteral("Invalid command usage: cannot access target register(s): target not halted"));
        return -2;
    }
    const int index = FindRegisterIndex(QString::fromUtf8(name));
    if (index == kNoRegisterIndex) return -1;
    return WriteRegisterByIndex(uint32_t(index), value) ? 0 : -1;
}
