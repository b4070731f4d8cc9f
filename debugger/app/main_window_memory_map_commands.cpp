// Target.LoadMemoryMap and Target.AddMemorySegment: the user's part of the
// target memory map, from a memory-map file or one segment at a time. The map
// itself and its file reader are the memory windows'.

#include <QFileInfo>

#include "action_ids.h"
#include "action_invocation.h"
#include "command_frame.h"
#include "file_finder.h"
#include "hfile.h"
#include "main_window.h"
#include "memory_map.h"
#include "memory_usage_window.h"

namespace {

void RefreshMemoryUsageWindow() {
    if (CMemoryUsageWindow* window = CMemoryUsageWindow::Instance()) window->OnScrollBarValueChanged();
}

}  // namespace

void CMainWindow::OnActionTargetLoadMemoryMapTriggered() {
    const int id = ID_TARGET_LOAD_MEMORY_MAP;
    if (!CheckActionInvocation(id)) return;
    const QString path = CFileFinder::Instance()->ResolveFile(GetActionParameter(id), true);
    if (!HFile::IsVirtualFile(path) && !QFileInfo(path).isFile()) return ReportCatalogueError(id, 42, path);
    // The file replaces the segments; one that does not parse leaves none.
    MemoryMap::ClearRegions(REGION_SEGMENT);
    if (MemoryMap::LoadMemoryMapFile(path, nullptr) != 0) MemoryMap::FinishMemoryMap();
    RefreshMemoryUsageWindow();
}

void CMainWindow::OnActionTargetAddMemorySegmentTriggered() {
    const int id = ID_TARGET_ADD_MEMORY_SEGMENT;
    if (!CheckActionInvocation(id)) return;
    const QStringList arguments = GetActionParameters(id);
    // Unlike the other Target commands a bare address is decimal here.
    uint64_t numbers[2] = {};
    for (int i = 0; i < 2; ++i) {
        bool ok = false;
        numbers[i] = arguments.value(i + 1).trimmed().toULongLong(&ok, 0);
        if (!ok) return ReportCatalogueError(id, 35, arguments.value(i + 1));
    }
    // A segment of size 0 is not added, silently.
    MemoryMap::AddMemorySegment(arguments.value(0), numbers[0], numbers[1]);
    RefreshMemoryUsageWindow();
}
