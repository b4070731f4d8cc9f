#pragma once
/// Start-up registration of the project layer's services with the layers below
/// it: the session-file stream and snapshot progress for the sorted arrays'
/// session sections, the "create missing output folders" preference for the
/// file layer, and the program-data store as the program file's segment table.
/// Called once by the application before anything saves or writes, and by
/// tests that exercise those paths with the real project layer.

void PROJECT_RegisterServices();
/// The session-file stream alone (part of PROJECT_RegisterServices), for the
/// snapshot services whose sections other layers write through it.
void PROJECT_RegisterSessionStream();
