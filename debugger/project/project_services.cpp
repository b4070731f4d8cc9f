#include "project_services.h"

#include "hfile.h"
#include "session_stream.h"
#include "sfile.h"
#include "snap_memitems.h"
#include "snapshot.h"
#include "snapshot_progress.h"
#include "sysvar.h"

void PROJECT_RegisterSessionStream() {
    UTIL_SetSessionStream({SFILE_Write, SFILE_Read, SFILE_ExpectTag, SNAP_ReportProgress, SNAP_SetErrorText});
}

void PROJECT_RegisterServices() {
    PROJECT_RegisterSessionStream();
    HFile::SetAutoCreateFoldersQuery([] { return SYSVAR_GetValueU64(PREF_AUTO_CREATE_DIR_PATHS) != 0; });
    SNAP_RegisterSegmentStore();
}
