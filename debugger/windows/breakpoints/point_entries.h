#pragma once
/// Data breakpoints (WP) and tracepoints (TP) as the breakpoint window builds
/// them: from expressions, location texts and command arguments; their texts in
/// the list; their user-file lines. The entries themselves are the device
/// controller's (device_types.h), which sets them on the target.

#include <QString>
#include <QStringList>

#include "device_types.h"
#include "elfw_src_loc.h"

// ---- data breakpoints -------------------------------------------------------------------

/// The entry that stands for no data breakpoint (state Unknown, value mask all ones).
WP WpEmpty();
/// State not Unknown and an address.
bool WpIsUsable(const WP& wp);
QString WpSymbolName(const WP& wp);
void WpSetSymbolName(WP& wp, const QString& name);  ///< UTF-8, cut to 255 bytes
/// The symbol name, else "0x" and the full-width address.
QString WpGetLocationText(const WP& wp);
/// The list's location text: the symbol, else the address with X digits for the
/// masked ones, else the grouped full-width address.
QString WpFormatLocation(const WP& wp);
/// Sets Address (and the symbol name) from a text: 0 address, 1 expression,
/// 2 source location, -1 nothing.
int WpSetLocationFromText(WP& wp, const QString& text);
/// The entry of a variable's expression; the empty entry for a function or a
/// value without an address.
WP WpFromExpression(const QString& expr, BP_STATES state, int accessType, int accessSize, U64 matchValue,
                    U64 valueMask);
/// From a command's arguments (location, [mask,] access, size, value, value
/// mask): the kind of location (0..2), or -1 - the index of the first bad one.
int WpFromCommandArgs(const QStringList& args, WP* wp);
bool WpMatchesCommandArgs(const WP& wp, const QStringList& args);
QStringList WpGetCommandArgs(const WP& wp);
QString WpGetDescription(const WP& wp);
QString WpToUserFileLine(const WP& wp);
WP WpFromUserFileLine(const QString& line);
/// The same data breakpoint as the device compares them.
bool WpSamePoint(const WP& a, const WP& b);

// ---- tracepoints ------------------------------------------------------------------------

/// Address all ones, handle -1, everything else 0.
TP TpEmpty();
bool TpIsValid(const TP& tp);
CSrcLoc TpSrcLoc(const TP& tp);
/// A hex address (any width) or a location text; state Off.
TP TpFromLocationText(TP_OPS op, const QString& text);
/// The path form of a valid location, else "0x" and the full-width address.
QString TpGetRawLocationText(const TP& tp);
/// The list's text: function name at a function's entry, else the location's
/// path text, else the grouped address.
QString TpGetLocationText(const TP& tp);
QString TpToUserFileLine(const TP& tp);
TP TpFromUserFileLine(const QString& line);
