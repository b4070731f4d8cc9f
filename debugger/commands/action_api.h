#pragma once
/// The script-API functions: one per script-callable row of the action table,
/// named HAPI::<Group><Command>Gen and declared with the row's own C prototype
/// (generated from action_table.tsv). Each checks its text arguments, runs the
/// row's action with ExecuteAction and returns the result as the script's int.

#include "action_invocation.h"

#include <QtGlobal>

#define KELVO_ACTION_API_DECLARATIONS
#include "action_api.inc"
#undef KELVO_ACTION_API_DECLARATIONS

/// The outcome of the last script-API call, with success apart from the value:
/// the int a script function returns cannot tell a read of 0xFFFFFFFF from a
/// failure, the outcome can.
ActionOutcome GetLastApiOutcome();
