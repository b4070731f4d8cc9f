#pragma once
/// Where task switches complete, for the trace analysis: it ends a segment at an
/// instruction at one of these addresses, which the code pane then shows as a
/// task switch. The sources, first to last: the context-switch symbols of
/// OS.AddContextSwitchSymbol (numbers or symbol expressions), and only when
/// these give no address, the native OS plug-in and then the RTOS plug-in
/// script, whose answer replaces the native plug-in's. GUI thread only; reads
/// symbols (and target memory through expressions).
#include <QStringList>

#include "trace_analysis.h"

/// The symbol texts in call order; set by the application (empty when unset).
extern QStringList (*ContextSwitchSymbolTexts)();

/// Fills the record from the sources: -1 for a null record, else 0.
int GetContextSwitchInfo(TRC_STOP_ADDRS* info);
/// Numbers go to the other addresses; symbols to the function addresses when
/// they are functions, else to the other addresses. Unresolved texts, symbols
/// without an address and entries beyond the lists' room are dropped.
void CollectContextSwitchSymbols(TRC_STOP_ADDRS* info, const QStringList& texts);
/// The native OS plug-in's pfGetContextSwitchInfo, then the RTOS script's
/// getContextSwitchAddrs, both into the function addresses.
void QueryPluginContextSwitchInfo(TRC_STOP_ADDRS* info);
/// The analysis' provider: GetContextSwitchInfo.
void ProvideContextSwitchPoints(TRC_STOP_ADDRS* info);
