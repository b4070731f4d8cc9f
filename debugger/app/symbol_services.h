#pragma once
/// Hands the symbol layer what lives above it: the system variables and the
/// command API's constants as expression operands, the text preferences, the
/// tool tip, the data manager's session settings (access width, running
/// memory zone, download addresses) and the data manager as the reader of
/// target values.

/// Installs every hook once at start-up; safe to call again.
void APP_InstallSymbolServices();
