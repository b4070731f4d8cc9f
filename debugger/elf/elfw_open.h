#pragma once
/// Opening and closing the program file through the interface. ELFW_Open closes
/// whatever was open, opens the file through the parser with its debugging data
/// and builds the interface's tables in a fixed order, logging the time since
/// the parse ended after each step; ELFW_Close closes the file and empties every
/// table. Both hold ELFW_Mutex for their whole run, so a query from another
/// thread sees the tables complete or empty, never half built.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

#include "elf_file.h"
#include "elfw_core_services.h"

/// Opens the program file at path: 0 when it was opened and every table built,
/// -1 when the parser is busy, refuses the file, or the core-support layer
/// refuses it (the interface is then closed). `codeReadable`, when given, is
/// called on the opening thread once the program's code, its sections and its
/// mapping symbols can be read (the parser's process-wide tables, the
/// core-support layer's mapping table and the program data segments are built)
/// and the line map is made: the code may be analysed beside the tables after it.
int32_t ELFW_Open(const QString& path, const std::function<void()>& codeReadable = {});
/// Why the last ELFW_Open that failed refused the file: the first error the
/// parser reported while it read it ("Unexpected file size"); empty when it
/// named none (busy, or refused by the core-support layer) or the open succeeded.
QString ELFW_OpenFailure();
/// How far the running ELFW_Open is, in thousandths: the parser's walk of the
/// debugging data, then the tables one step after the other. Any thread may ask.
uint32_t ELFW_OpenPermille();
/// Closes the program file, if any, and empties every table and cache of the
/// interface; logs how long the parser's close and the whole close took.
void ELFW_Close();

/// "%lld.%03lld ms" of an elapsed time in nanoseconds: whole milliseconds and
/// thousandths of a millisecond (1,234,567 ns is "1.234 ms").
QByteArray ELFW_ElapsedText(int64_t nanoseconds);
