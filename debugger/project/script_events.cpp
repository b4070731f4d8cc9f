// The project-script event table and the text of generated project files.
#include "script_events.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cstdio>

const CScriptEvent g_ScriptEventTable[21] = {
    {0, "void OnProjectLoad (void);",
     "/*********************************************************************\n*\n*       OnProjectLoad\n*\n* Function description\n*   Project load routine. Required.\n*\n**********************************************************************\n*/\n",
     ""},
    {19, "void AfterProjectLoad (void);",
     "/*********************************************************************\n*\n*       AfterProjectLoad\n*\n* Function description\n*   After Project load routine. Optional.\n*\n**********************************************************************\n*/\n",
     ""},
    {1, "void OnStartupComplete (void);",
     "/*********************************************************************\n*\n*       OnStartupComplete\n*\n* Function description\n*   Called when program execution has reached/passed\n*   the startup completion point. Optional.\n*\n**********************************************************************\n*/\n",
     ""},
    {20, "void OnDebugStartBreakSymReached (void);",
     "/*********************************************************************\n*\n*       OnDebugStartBreakSymbolReached\n*\n* Function description\n*   Called when program execution has reached/passed\n*   the symbol to be breaked at during debug start. Optional.\n*\n**********************************************************************\n*/\n",
     ""},
    {2, "void TargetReset (void);",
     "/*********************************************************************\n*\n*      TargetReset\n*\n* Function description\n*   Replaces the default target device reset routine. Optional.\n*\n* Notes\n*   This example demonstrates the usage when\n*   debugging an application in RAM on a Cortex-M target device.\n*\n**********************************************************************\n*/\n",
     "//\n//  unsigned int SP;\n//  unsigned int PC;\n//  unsigned int VectorTableAddr;\n//\n//  VectorTableAddr = Elf.GetBaseAddr();\n//  //\n//  // Set up initial stack pointer\n//  //\n//  if (VectorTableAddr != 0xFFFFFFFF) {\n//    SP = Target.ReadU32(VectorTableAddr);\n//    Target.SetReg(\"SP\", SP);\n//  }\n//  //\n//  // Set up entry point PC\n//  //\n//  PC = Elf.GetEntryPointPC();\n//\n//  if (PC != 0xFFFFFFFF) {\n//    Target.SetReg(\"PC\", PC);\n//  } else if (VectorTableAddr != 0xFFFFFFFF) {\n//    PC = Target.ReadU32(VectorTableAddr + 4);\n//    Target.SetReg(\"PC\", PC);\n//  } else {\n//    Util.Error(\"Project file error: failed to set entry point PC\", 1);\n//  }\n"},
    {3, "void BeforeTargetReset (void);",
     "/*********************************************************************\n*\n*       BeforeTargetReset\n*\n* Function description\n*   Event handler routine. Optional.\n*\n**********************************************************************\n*/\n",
     ""},
    {4, "void AfterTargetReset (void);",
     "/*********************************************************************\n*\n*       AfterTargetReset\n*\n* Function description\n*   Event handler routine. Optional.\n*   The default implementation initializes SP and PC to reset values.\n**\n**********************************************************************\n*/\n",
     ""},
    {5, "void DebugStart (void);",
     "/*********************************************************************\n*\n*       DebugStart\n*\n* Function description\n*   Replaces the default debug session startup routine. Optional.\n*\n**********************************************************************\n*/\n",
     ""},
    {6, "void TargetConnect (void);",
     "/*********************************************************************\n*\n*       TargetConnect\n*\n* Function description\n*   Replaces the default target IF connection routine. Optional.\n*\n**********************************************************************\n*/\n",
     ""},
    {7, "void BeforeTargetConnect (void);",
     "/*********************************************************************\n*\n*       BeforeTargetConnect\n*\n* Function description\n*   Event handler routine. Optional.\n*\n**********************************************************************\n*/\n",
     ""},
    {8, "void AfterTargetConnect (void);",
     "/*********************************************************************\n*\n*       AfterTargetConnect\n*\n* Function description\n*   Event handler routine. Optional.\n*\n**********************************************************************\n*/\n",
     ""},
    {9, "void TargetDownload (void);",
     "/*********************************************************************\n*\n*       TargetDownload\n*\n* Function description\n*   Replaces the default program download routine. Optional.\n*\n**********************************************************************\n*/\n",
     ""},
    {10, "void BeforeTargetDownload (void);",
     "/*********************************************************************\n*\n*       BeforeTargetDownload\n*\n* Function description\n*   Event handler routine. Optional.\n*\n**********************************************************************\n*/\n",
     ""},
    {11, "void AfterTargetDownload (void);",
     "/*********************************************************************\n*\n*      AfterTargetDownload\n*\n* Function description\n*   Event handler routine. Optional.\n*   The default implementation initializes SP and PC to reset values.\n*\n**********************************************************************\n*/\n",
     "//\n//  unsigned int SP;\n//  unsigned int PC;\n//  unsigned int VectorTableAddr;\n//\n//  VectorTableAddr = Elf.GetBaseAddr();\n//  //\n//  // Set up initial stack pointer\n//  //\n//  if (VectorTableAddr != 0xFFFFFFFF) {\n//    SP = Target.ReadU32(VectorTableAddr);\n//    Target.SetReg(\"SP\", SP);\n//  } else {\n//    Util.Error(\"Project file error: failed to set initial SP\", 1);\n//  }\n//  //\n//  // Set up entry point PC\n//  //\n//  PC = Elf.GetEntryPointPC();\n//\n//  if (PC != 0xFFFFFFFF) {\n//    Target.SetReg(\"PC\", PC);\n//  } else if (VectorTableAddr != 0xFFFFFFFF) {\n//    PC = Target.ReadU32(VectorTableAddr + 4);\n//    Target.SetReg(\"PC\", PC);\n//  } else {\n//    Util.Error(\"Project file error: failed to set entry point PC\", 1);\n//  }\n"},
    {12, "void BeforeTargetDisconnect (void);",
     "/*********************************************************************\n*\n*       BeforeTargetDisconnect\n*\n* Function description\n*   Event handler routine. Optional.\n*\n**********************************************************************\n*/\n",
     ""},
    {13, "void AfterTargetDisconnect (void);",
     "/*********************************************************************\n*\n*       AfterTargetDisconnect\n*\n* Function description\n*   Event handler routine. Optional.\n*\n**********************************************************************\n*/\n",
     ""},
    {14, "void AfterTargetHalt (void);",
     "/*********************************************************************\n*\n*       AfterTargetHalt\n*\n* Function description\n*   Event handler routine. Optional.\n*\n**********************************************************************\n*/\n",
     ""},
    {15, "void BeforeTargetResume (void);",
     "/*********************************************************************\n*\n*       BeforeTargetResume\n*\n* Function description\n*   Event handler routine. Optional.\n*\n**********************************************************************\n*/\n",
     ""},
    {16, "void OnSnapshotLoad (void);",
     "/*********************************************************************\n*\n*       OnSnapshotLoad\n*\n* Function description\n*   Called upon loading a snapshot. Optional.\n*\n* Additional information\n*   This function is used to restore the target state in cases\n*   where values cannot simply be written to the target.\n*   Typical use: GPIO clock needs to be enabled, before\n*   GPIO is configured.\n*\n**********************************************************************\n*/\n",
     ""},
    {17, "void OnSnapshotSave (void);",
     "/*********************************************************************\n*\n*       OnSnapshotSave\n*\n* Function description\n*   Called upon saving a snapshot. Optional.\n*\n* Additional information\n*   This function is usually used to save values of the target\n*   state which can either not be trivially read,\n*   or need to be restored in a specific way or order.\n*   Typically use: Memory Mapped Registers,\n*   such as PLL and GPIO configuration.\n*\n**********************************************************************\n*/\n",
     ""},
    {18, "void OnError (void);",
     "/*********************************************************************\n*\n*       OnError\n*\n* Function description\n*   Called when an error ocurred. Optional.\n*\n**********************************************************************\n*/\n",
     ""},
};

namespace {

ScriptEventBodySource g_eventBodySource = nullptr;
QString g_versionText = QStringLiteral("0.1");

const char kSetupTargetComment[] =
    "/*********************************************************************\n*\n*       _SetupTarget\n*\n"
    "* Function description\n*   Setup the target.\n*   Called by AfterTargetReset() and AfterTargetDownload().\n"
    "*\n*   Auto-generated function. May be overridden by Kelvo.\n*\n"
    "**********************************************************************\n*/\n";

QString Centred(const QString& text) {
    const int width = 68;
    const int left = (width - static_cast<int>(text.size())) / 2;
    return QStringLiteral("*") + QString(left, u' ') + text + QString(width - left - text.size(), u' ') +
           QStringLiteral("*");
}

QString DateText() {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    if (d.year() == 0 || d.month() < 1 || d.month() > 12 || d.day() < 1 || d.day() > 31 || t.hour() > 23 ||
        t.minute() > 59) {
        return {};
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02u. %s %4u %02u:%02u", static_cast<unsigned>(d.day()),
                  kMonths[d.month() - 1], static_cast<unsigned>(d.year()), static_cast<unsigned>(t.hour()),
                  static_cast<unsigned>(t.minute()));
    return QString::fromLatin1(buffer);
}

QString OpenLine(const char* prototype) {
    QString p = QString::fromUtf8(prototype);
    p.replace(QLatin1Char(';'), QStringLiteral(" {\n"));
    return p;
}

}  // namespace

bool IsScriptEventAtHalt(int id) { return id == 14 || id == 15; }

const CScriptEvent* FindScriptEvent(int id) {
    if (id < 0 || id > SCRIPT_EVENT_MAX_ID) return nullptr;
    for (const CScriptEvent& row : g_ScriptEventTable) {
        if (row.id == id) return &row;
    }
    return nullptr;
}

QString ParseApiFunctionName(const QString& prototype) {
    static const QRegularExpression re(QStringLiteral("([A-Za-z_][A-Za-z0-9_.]*)\\s*\\("));
    const QRegularExpressionMatch m = re.match(prototype);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString GetScriptEventFunctionName(int id) {
    const CScriptEvent* row = FindScriptEvent(id);
    return row ? ParseApiFunctionName(QString::fromUtf8(row->prototype)) : QString();
}

void SetScriptEventBodySource(ScriptEventBodySource source) { g_eventBodySource = source; }
void SetScriptVersionText(const QString& version) { g_versionText = version; }

QString GetScriptEventBody(int id, const char* coreParameters, bool* fromPlugin) {
    if (fromPlugin) *fromPlugin = false;
    const CScriptEvent* row = FindScriptEvent(id);
    if (!row) return {};
    if (g_eventBodySource) {
        QByteArray buffer(10000, 0);
        if (g_eventBodySource(id, coreParameters, buffer.data(), static_cast<int>(buffer.size())) == 0) {
            if (fromPlugin) *fromPlugin = true;
            buffer[buffer.size() - 1] = 0;
            return QString::fromUtf8(buffer.constData());
        }
    }
    return QString::fromUtf8(row->defaultBody);
}

QString BuildOnProjectLoadBody(const QStringList& settingsLines) {
    const QString openCommand = QStringLiteral("File.Open");
    int found = -1;
    for (int i = 0; i < settingsLines.size(); ++i) {
        if (settingsLines[i].contains(openCommand)) {
            found = i;
            break;
        }
    }
    QString body = QStringLiteral("  //\n  // Dialog-generated settings\n  //\n");
    for (int i = 0; i < settingsLines.size(); ++i) {
        if (i != found) body += QStringLiteral("  ") + settingsLines[i] + QStringLiteral("\n");
    }
    body += QStringLiteral("  //\n  // User settings\n  //\n");
    if (found >= 0) body += QStringLiteral("  ") + settingsLines[found];
    return body;
}

QString BuildScriptEventFunction(int id, const char* coreParameters, const QStringList& settingsLines,
                                 QString* usedBody) {
    const CScriptEvent* row = FindScriptEvent(id);
    if (!row) return {};
    QString text = QString::fromUtf8(row->comment);
    if (id == 0) {
        const QString body = BuildOnProjectLoadBody(settingsLines);
        text += OpenLine(row->prototype) + body + QStringLiteral("\n}\n");
        if (usedBody) *usedBody = body;
        return text;
    }
    bool fromPlugin = false;
    const QString body = GetScriptEventBody(id, coreParameters, &fromPlugin);
    if (fromPlugin && !body.isEmpty()) {
        text += OpenLine(row->prototype) + body + QStringLiteral("\n}\n");
    } else {
        text += QStringLiteral("//") + OpenLine(row->prototype) + body + QStringLiteral("//}\n");
    }
    if (usedBody) *usedBody = body;
    return text;
}

QString NameProjectFileInHeader(const QString& text, const QString& fileName) {
    static const QString kUnnamed = QStringLiteral("\nFile          : \n");
    const qsizetype end = text.indexOf(QStringLiteral("*/"));
    const qsizetype at = text.indexOf(kUnnamed);
    if (at < 0 || end < 0 || at > end || fileName.isEmpty()) return text;
    QString named = text;
    named.insert(at + kUnnamed.size() - 1, fileName);
    return named;
}

QString BuildProjectScriptText(const char* coreParameters, const QStringList& settingsLines,
                               const QString& fileName) {
    QString header = QStringLiteral("/") + QString(69, u'*') + QStringLiteral("\n");
    header += Centred(QStringLiteral("Kelvo")) + QStringLiteral("\n");
    header += Centred(QStringLiteral("Debugger project file")) + QStringLiteral("\n");
    header += Centred(QString()) + QStringLiteral("\n");
    header += QString(70, u'*') + QStringLiteral("\n\n");
    header += QStringLiteral("File          : %1\nCreated       : %2\nKelvo Version : %3\n*/\n")
                  .arg(fileName, DateText(), g_versionText);
    QString text = header + QStringLiteral("\n");
    QString resetBody;
    QString downloadBody;
    for (int id = 0; id <= SCRIPT_EVENT_MAX_ID; ++id) {
        QString body;
        text += BuildScriptEventFunction(id, coreParameters, settingsLines, &body);
        if (id != SCRIPT_EVENT_MAX_ID) text += QStringLiteral("\n");
        if (id == 4) resetBody = body;
        if (id == 11) downloadBody = body;
    }
    if (!resetBody.isEmpty() && resetBody == downloadBody) {
        text.replace(resetBody, QStringLiteral("  _SetupTarget();"));
        text += QStringLiteral("\n") + QString::fromUtf8(kSetupTargetComment) +
                QStringLiteral("void _SetupTarget(void) {\n") + resetBody + QStringLiteral("\n}");
    }
    return text;
}
