#pragma once
/// The sample buffers in debug snapshots: the power store's ring and the data
/// store's ring are written as they are, and a load reads each into a pending
/// copy that replaces the store only once the whole file has read without fault
/// and the data-sampling setup is in place (the data records hold one value per
/// expression, so a buffer whose record size does not fit the expressions is
/// dropped with a warning). The windows are told so that tables and curves follow.
/// `which`: 0 power, 1 data.

/// Writes a buffer's section: 0, or -1 with the snapshot error text set.
int SaveSampleSection(int which, void* file);
/// Reads a buffer's section into its pending copy: 0, -2 when the file has
/// another section there, -1 with the error text set.
int LoadSampleSection(int which, void* file);
/// Ends a load: the pending copies replace the stores (`apply`) or are dropped.
void EndSampleSectionLoad(bool apply);
/// Installs the three operations into the snapshot core's application table.
void RegisterSampleSnapshotSections();
