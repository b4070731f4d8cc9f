/*
 * Connects the semihosting code to the running debugger through two adapters without state of
 * their own. `DeviceTarget` turns requests about the target into memory accesses, device jobs and
 * core plug-in calls; `SemihostWindowSidesWindowSink` turns output and questions into windows and
 * dialogs. Callers get them through the factory functions at the end and see just the interfaces.
 * Since the sink opens Qt widgets, it has to be used on the GUI thread.
 */
#include "semihost_window_sides.h"
#include "action_ids.h"

#include <QFileInfo>

#include "action_invocation.h"
#include "console_window.h"
#include "core_layer.h"
#include "core_plugin.h"
#include "core_semihosting.h"
#include "device.h"
#include "device_config.h"
#include "device_data_manager.h"
#include "device_semihosting.h"
#include "elf_program_tables.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "gui_widgets.h"
#include "input_dialog.h"
#include "message_box.h"
#include "project.h"
#include "script_host.h"
#include "status_bar.h"
#include "terminal_window.h"
#include "unattended_gate.h"

namespace {


// An address of all ones means "none" in the methods that return an address, because 0 can be a
// real one.
class DeviceTarget : public SemihostTarget {
    /// The core the plug-in was started for, else the device's.
    static uint32_t Core() {
        // A core id of 0 in the saved record counts as not set and selects the device's own id.
        const uint32_t plugin = CORE_SavedInitRecord().coreId;
        return plugin ? plugin : CDevice::GetInstance()->CoreId();
    }

public:
    // Succeeds only as a whole: the full count must come back and each byte must be marked valid.
    // After a failure `data` may be partly filled and must not be used.
    bool Read(uint64_t addr, uint8_t* data, uint32_t n) override {
        if (n == 0) return true;
        // Starts out invalid, so a byte for which ReadMem reports no status counts as failed.
        std::vector<uint8_t> status(n, CACHE_INVALID);
        // Straight from the target (flag bit 1): the program may have changed
        // the memory since the cache last saw it.
        const int got = CDeviceDataManager::GetInstance()->ReadMem(addr, n, 2, nullptr, data, status.data());
        if (got != int(n)) return false;
        for (uint8_t s : status)
            if (s != CACHE_VALID) return false;
        return true;
    }
    bool Write(uint64_t addr, const uint8_t* data, uint32_t n) override {
        // An empty write succeeds without reaching the target; otherwise a WriteMem result of 0 is
        // success.
        return n == 0 || CDeviceDataManager::GetInstance()->WriteMem(addr, n, data, 0, 0, nullptr) == 0;
    }
    uint32_t WordSize() override {
        // The stand-in plug-ins describe RV64 cores with 32-bit registers: the core id says more.
        const uint32_t core = Core();
        // The top byte is the family (19 is RISC-V) and the next byte decides: 0x1301 in the upper
        // half gives 8 at once, while 0x13FF goes on to the plug-in's address size.
        if ((core >> 24) == 19 && ((core >> 16) & 0xFF) != 0xFF) return 8;
        // Any address size other than 8 is treated as 4, so callers get one of two values.
        return CORE_StaticInfo().addrSize == 8 ? 8 : 4;
    }
    bool BigEndian() override { return CDevice::GetInstance()->DataEndian() == ENDIAN_BIG; }
    bool RiscV() override { return (Core() >> 24) == 19; }
    void Complete(uint64_t result) override { CDevice::GetInstance()->PostPendingSemihostingResult(result); }
    int StartPlugin(const QString& settings) override { return CORE_StartSemihosting(settings.toStdString()); }
    void StopPlugin() override { CORE_StopSemihosting(); }
    // Goes through the device's job queue instead of a direct call; the zeroed job leaves the
    // fields not set here at 0.
    void SetStopPoint(uint64_t addr) override {
        DEVICE_JOB job{};
        job.Type = HT_SET_CONFIG_PARAM;
        job.Arg0 = DEV_CONFIG_SEMIHOSTING_BP_ADDR;
        job.Arg1 = addr;
        CDevice::GetInstance()->ScheduleJob(&job, 3);
    }
    void SetSvcVector(uint64_t addr) override { DEVICE_SetSemihostingVector(addr); }
    uint64_t DefaultSvcVector() override {
        // Caught only where the target has memory for the breakpoint: a program
        // that keeps no vectors at 0 on a target without memory there is not
        // caught (its SVC faults, as it does without a debugger).
        constexpr uint64_t kSvcVector = 0x8;
        uint8_t word[4];
        // The read is a probe and the word itself is dropped. The profile check stands first, so
        // other cores cause no memory access here. 0x8 is the third 4-byte entry of an A-profile
        // vector table based at 0.
        return CORE_IsAProfileCore() && Read(kSvcVector, word, sizeof word) ? kSvcVector : ~uint64_t{0};
    }
    uint64_t SymbolAddress(const QString& name) override {
        // With several symbols of that name the first one found is used.
        const QList<ELF_SYM_HANDLE> found = ELFW_FindSymsByName(name, 1, 0, 0, 1, 0);
        return found.isEmpty() ? ~uint64_t{0} : ELFW_GetSymAddr(found.first(), 0);
    }
    bool HoldsCode(uint64_t addr) override {
        // Without known code sections nothing can be ruled out, so any address is accepted.
        if (ELF_CodeSectionCount == 0) return true;
        // One unsigned comparison checks both ends. For a section at 0x8000 of size 0x100, address
        // 0x80FF gives 0xFF and is inside; 0x7FFF wraps to a huge number and is outside, as is
        // 0x8100.
        for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i)
            if (addr - ELF_CodeSections[i].address < ELF_CodeSections[i].size) return true;
        return false;
    }
    QString TrapText() override {
        std::string text;
        return CORE_SemihostingTrapText(&text) ? QString::fromStdString(text) : QString();
    }
    void Resume() override {
        // The GUI is told before the continue job is queued, so it hears of the resume before the
        // target can run.
        DeviceToGuiApi::NotifyAboutToResume(RESUME_MODES(0));
        DEVICE_JOB job{};
        job.Type = HT_CONTINUE;
        CDevice::GetInstance()->ScheduleJob(&job, 3);
    }
    void EndAfterExit(bool halt) override { RunAction(halt ? ID_DEBUG_HALT : ID_DEBUG_STOP); }
};

// Asked for at each use, so no window pointer is kept that could outlive its window.
CTerminalWindow* Terminal() { return CTerminalWindow::GetOrCreate(nullptr, QStringLiteral("Terminal")); }

class SemihostWindowSidesWindowSink : public SemihostSink {
public:
    void Output(const QString& text, bool error) override {
        if (error) Terminal()->AddErrorText(text);
        else Terminal()->AddText(text);
    }
    void Message(const QString& text, int messageClass) override { CConsoleWindow::AddText(text, messageClass); }
    void WaitForInput() override { Terminal()->WaitForInput(); }
    void StatusMessage(const QString& text) override { CStatusBar::GetInstance()->SetStatusMessage(text); }
    // False means no input: either dialogs are blocked, in which case `*text` is left alone, or
    // the text came back empty.
    bool AskLine(int limit, QString* text) override {
        if (Unattended::ModalBlocked())
            return Unattended::AnswerWithoutAsking(QStringLiteral("Target application is waiting for input"),
                                                   QStringLiteral("Enter input and press OK"),
                                                   QStringLiteral("Cancel"), 0) != 0;
        CInputDialog dialog(GuiUtil::GetMainWindow());
        dialog.SetLabelText(QStringLiteral("Target application is waiting for input"));
        dialog.SetGroupBoxTitle(QStringLiteral("Enter input and press OK"));
        dialog.SetAcceptButtonText(QStringLiteral("OK"));
        // The starting state of the counter, "0/80 characters" for a limit of 80; the next call
        // passes the same limit to the dialog.
        dialog.SetHintText(QStringLiteral("0/") + QString::number(limit) + QStringLiteral(" characters"));
        dialog.SetMaxTextLength(limit);
        *text = dialog.GetMultiLineText();
        return !text->isEmpty();
    }
    // Works like AskLine for one character. The null character stands for "no answer", so it
    // cannot be given as input.
    bool AskChar(QChar* c) override {
        if (Unattended::ModalBlocked())
            return Unattended::AnswerWithoutAsking(QStringLiteral("Target application is waiting for input"),
                                                   QStringLiteral("Enter a character and press OK"),
                                                   QStringLiteral("Cancel"), 0) != 0;
        CInputDialog dialog(GuiUtil::GetMainWindow());
        dialog.SetLabelText(QStringLiteral("Target application is waiting for input"));
        dialog.SetGroupBoxTitle(QStringLiteral("Enter a character and press OK"));
        dialog.SetAcceptButtonText(QStringLiteral("OK"));
        *c = dialog.GetCharValue();
        return !c->isNull();
    }
    bool ConfirmOverwrite(const QString& name) override { return CMessageBox::ConfirmOverwrite(name) == 1; }
    // The three-argument form of arg fills all places in one pass, so a file name containing "%1"
    // is shown as it is. Qt::PlainText does the same for names that look like markup. Any result
    // other than 1 is a no.
    bool ConfirmOutsideRoot(const QString& operation, const QString& name, const QString& root) override {
        // Asked for this one file each time: never remembered.
        const QString text = QStringLiteral("The target application tries to %1 outside the folder\n%2\n\nThis is "
                                            "potentially insecure and could harm your host system.\n\nDo you want "
                                            "to perform this operation?\n\nFilename: %3")
                                 .arg(operation, root, name);
        return CMessageBox::Question(QStringLiteral("Unsafe semihosting request"), text, 0,
                                     QStringLiteral("warning-48.png"), QDialogButtonBox::Yes | QDialogButtonBox::No,
                                     true, nullptr, Qt::PlainText) == 1;
    }
    // True asks the caller to switch semihosting off; any result other than 1 counts as
    // "Continue".
    bool AskDisableOnTrap(const QString& text) override {
        return CMessageBox::QuestionDoNotShowAgain(QStringLiteral("Application halt on semihosting trap"), text, -2,
                                                   QStringLiteral("warning-48.png"),
                                                   QDialogButtonBox::Yes | QDialogButtonBox::No |
                                                       QDialogButtonBox::RestoreDefaults,
                                                   QStringLiteral("Disable Semihosting"), QStringLiteral("Continue")) == 1;
    }
};

}  // namespace

// The caller owns the returned object. The classes are local to this unit, so new abilities have
// to go through the interfaces.
std::unique_ptr<SemihostTarget> MakeDeviceSemihostTarget() { return std::make_unique<DeviceTarget>(); }
std::unique_ptr<SemihostSink> MakeWindowSemihostSink() { return std::make_unique<SemihostWindowSidesWindowSink>(); }
QWidget* SemihostDialogParent() { return GuiUtil::GetMainWindow(); }

// The project script's folder wins over that of the program file: a script "/work/demo/setup.txt"
// gives "/work/demo" even if the program lies elsewhere. With neither known the path is empty, and
// the caller has to handle that.
std::filesystem::path SemihostDefaultFileRoot() {
    QString folder;
    if (!g_ProjectScriptPath.isEmpty()) folder = QFileInfo(g_ProjectScriptPath).absolutePath();
    else if (CProject* p = CProject::Instance(); p && !p->programFile.isEmpty())
        folder = QFileInfo(p->programFile).absolutePath();
    return folder.isEmpty() ? std::filesystem::path() : std::filesystem::path(folder.toStdString());
}
