#pragma once
/// What a finished new-project wizard hands the main window: the project-script
/// statements of its choices, in the order a new project lists them, and the
/// initial PC/SP record that shapes the project's start-up code.

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

#include "core_plugin.h"

/// Copies a location text into a record field: UTF-8, cut to 511 bytes, zero-terminated.
void SetCoreScriptLocation(char (&field)[512], const QString& text);

/// One flash bank of the wizard's list.
struct WizardFlashBank {
    uint64_t address = 0;
    QString defaultLoader;
    QString chosenLoader;
};

/// The choices of the four pages.
struct ProjectWizardChoices {
    QString corePluginFile;  ///< the current project's core-support plug-in file
    QString device;
    QString hostInterface;   ///< "USB", "IP", "GDB Server" or "Simulator"
    QString hostOption;
    QString targetInterface;
    QString speed;
    QString simCore;
    QString simMemory;
    QString simAddCmd;
    QString cpuSvdFile;
    QString peripheralFile;
    QString programFile;
    QString probeScriptFile;
    QString probeLogFile;
    QString instSetExtension;
    QVector<WizardFlashBank> flashBanks;
};

/// The `Project.SetFlashLoader` argument for the banks whose loader was changed
/// ("\"0x08000000 = Loader\""); empty when none was.
QString FlashLoaderText(const QVector<WizardFlashBank>& banks);

/// The statements of a new project, each as the action table writes the
/// command with its arguments; the commands' stored arguments are cleared again.
QStringList BuildProjectWizardCommands(const ProjectWizardChoices& choices);
