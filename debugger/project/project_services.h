#pragma once
/// Start-up registration of the project layer's services with the layers below
/// it: the session-file stream and snapshot progress for the sorted arrays'
/// session sections, and the "create missing output folders" preference for the
/// file layer. Called once by the application before anything saves or writes,
/// and by tests that exercise those paths with the real project layer.

void PROJECT_RegisterServices();
