#pragma once
/// Start-up registration of the window layer's services with the layers below
/// it: the status bar shows the image loaders' progress. Called once by the
/// application before any file loads.

void GUI_RegisterServices();
