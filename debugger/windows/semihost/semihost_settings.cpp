/*
 * Keeps the semihosting settings as one process-wide list of key and value texts and decides from
 * it whether the target may open, remove or rename a host file. Parse fills the list from
 * comma-separated text, the getters and setters work on it by key, and ToText turns it back into
 * the same form. CheckPermission combines the stored permissions and, where they leave the matter
 * open, asks through a replaceable hook. An answer to be remembered goes back into the list and
 * from there into the project script.
 */
#include "semihost_settings.h"

#include <QStringList>

#include "app_log.h"
#include "message_box.h"
#include "project.h"
#include "script_host.h"

namespace {

// Values stay as text and are read as numbers at each use. Order is kept, so ToText writes the
// pairs in the order they were parsed or added.
QList<SemihostSettings::Pair> g_pairs;

struct KnownKey {
    const char* name;
    bool numeric;
};
// Only Validate judges pairs by this table; Parse and the setters accept keys that are not in it.
constexpr KnownKey kKnownKeys[] = {
    {"TargetCmdLine", false}, {"AllowOpenRead", true}, {"AllowOpenWrite", true}, {"AllowRename", true},
    {"AllowRemove", true},    {"ModeBP", true},        {"ModeSVC", true},        {"ModeBKPT", true},
    {"Vector", true},         {"BKPTNumber", true},    {"SVCNumberARM", true},   {"SVCNumberThumb", true},
    {"BPAddress", true},      {"InputViaTerminal", true}, {"ExitMode", true},
};

const QString kCommand = QStringLiteral("Project.ConfigSemihosting");

SemihostAnswer AskWithMessageBox(const QString& operation, const QString& name, const QString& fromName) {
    SemihostAnswer a;
    bool yesRemembered = false;
    a.yes = CMessageBox::ConfirmSemihostingRequest(name, fromName, operation, &yesRemembered) == 1;
    // Only a yes can be remembered from the box, so a refusal there holds for this one request.
    a.remember = a.yes && yesRemembered;
    return a;
}
SemihostAskFn g_ask = &AskWithMessageBox;

// 0 ask (missing), 2 refuse (value 0), 1 allow (any other value): the check's reading.
int CheckState(const QString& key) {
    // Text that is no number parses as 0 and therefore refuses, whereas a missing key leads to the
    // question.
    const int i = SemihostSettings::FindKey(key);
    if (i < 0) return 0;
    return SemihostSettings::ParseNumber(g_pairs[i].second) == 0 ? 2 : 1;
}

// The settings that govern an operation. An open for reading and writing needs both open keys; an
// open with neither mode bit has none, which CheckPermission takes as allowed.
QStringList KeysOf(int op, int openMode) {
    const bool reads = openMode & SH_MODE_READ, writes = openMode & SH_MODE_WRITE;
    switch (op) {
    case SH_OP_OPEN:
        if (reads && writes) return {QStringLiteral("AllowOpenRead"), QStringLiteral("AllowOpenWrite")};
        if (writes) return {QStringLiteral("AllowOpenWrite")};
        if (reads) return {QStringLiteral("AllowOpenRead")};
        return {};
    case SH_OP_REMOVE: return {QStringLiteral("AllowRemove")};
    case SH_OP_RENAME: return {QStringLiteral("AllowRename")};
    default: return {};
    }
}

}  // namespace

// Operation numbers without a case, such as 11 or 23, give a null string.
QString SemihostOpName(int op) {
    switch (op) {
    case 0: return QStringLiteral("SysIsConnected");
    case 1: return QStringLiteral("SysOpen");
    case 2: return QStringLiteral("SysClose");
    case 3: return QStringLiteral("SysWriteC");
    case 4: return QStringLiteral("SysWrite0");
    case 5: return QStringLiteral("SysWrite");
    case 6: return QStringLiteral("SysRead");
    case 7: return QStringLiteral("SysReadC");
    case 8: return QStringLiteral("SysIsError");
    case 9: return QStringLiteral("SysIsTty");
    case 10: return QStringLiteral("SysSeek");
    case 12: return QStringLiteral("SysFlen");
    case 13: return QStringLiteral("SysTmpNam");
    case 14: return QStringLiteral("SysRemove");
    case 15: return QStringLiteral("SysRename");
    case 16: return QStringLiteral("SysClock");
    case 17: return QStringLiteral("SysTime");
    case 18: return QStringLiteral("SysSystem");
    case 19: return QStringLiteral("SysErrno");
    case 21: return QStringLiteral("SysGetCmdLine");
    case 22: return QStringLiteral("SysHeapInfo");
    case 24: return QStringLiteral("SysExit");
    case 32: return QStringLiteral("SysExitExtended");
    case 48: return QStringLiteral("SysElapsed");
    case 49: return QStringLiteral("SysTickFreq");
    case 64: return QStringLiteral("SysWriteF");
    default: return QString();
    }
}

QString EscapeSemihostName(const QString& name) {
    QString out;
    for (const QChar c : name) {
        switch (c.unicode()) {
        case '\n': out += QStringLiteral("\\n"); continue;
        case '\r': out += QStringLiteral("\\r"); continue;
        case '\t': out += QStringLiteral("\\t"); continue;
        // Doubling the backslash keeps a name that really contains a backslash and an n distinct
        // from one with a line feed.
        case '\\': out += QStringLiteral("\\\\"); continue;
        default: break;
        }
        const QChar::Category cat = c.category();
        if (cat == QChar::Other_Control || cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph ||
            cat == QChar::Other_Format) {
            const QString digits = QString::number(c.unicode(), 16).toUpper();
            out += c.unicode() < 0x100 ? QStringLiteral("\\x") + digits.rightJustified(2, QLatin1Char('0'))
                                       : QStringLiteral("\\u") + digits.rightJustified(4, QLatin1Char('0'));
            continue;
        }
        out += c;
    }
    return out;
}

// A null hook restores the message box, so g_ask can be called without a check.
void SemihostSetAskHook(SemihostAskFn ask) { g_ask = ask ? ask : &AskWithMessageBox; }

// ---- the list ---------------------------------------------------------------------

void SemihostSettings::Parse(const QString& text) {
    // The new text replaces the list rather than adding to it. From "Vector = 0x8,,ModeBP" only
    // the pair Vector and 0x8 results: the empty part is skipped and ModeBP has no value.
    g_pairs.clear();
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList pieces = part.split(QLatin1Char('='));
        if (pieces.size() < 2) continue;
        const QString key = pieces[0].trimmed(), value = pieces[1].trimmed();
        if (key.isEmpty() || value.isEmpty()) continue;
        g_pairs.append({key, value});
    }
}

// Only logs what it finds; unknown keys and unreadable values remain in the list, and ToText still
// writes them.
void SemihostSettings::Validate() {
    for (const Pair& p : g_pairs) {
        bool numeric = false;
        if (!IsKnownKey(p.first, &numeric)) {
            LogError(QStringLiteral("Unknown semihosting setting: ") + p.first);
            continue;
        }
        bool ok = true;
        if (numeric) ParseNumber(p.second, &ok);
        if (!ok) LogError(QStringLiteral("Invalid semihosting setting value: ") + p.first + u'=' + p.second);
    }
}

QString SemihostSettings::ToText() {
    QStringList parts;
    for (const Pair& p : g_pairs) parts << p.first + u'=' + p.second;
    return parts.join(QLatin1Char(','));
}

const QList<SemihostSettings::Pair>& SemihostSettings::Pairs() { return g_pairs; }
void SemihostSettings::Clear() { g_pairs.clear(); }

// Keys compare case-sensitively and the first match wins, so with a duplicated key the getters,
// SetNumber and RemoveKey all work on the earliest pair.
int SemihostSettings::FindKey(const QString& key) {
    for (int i = 0; i < g_pairs.size(); ++i)
        if (g_pairs[i].first == key) return i;
    return -1;
}

// kMissing stands for an absent key only; a present value that cannot be read gives 0.
uint64_t SemihostSettings::GetNumber(const QString& key) {
    const int i = FindKey(key);
    return i < 0 ? kMissing : ParseNumber(g_pairs[i].second);
}

// For switches whose absence means the same as 0. A caller that must tell the two apart needs
// GetNumber.
uint64_t SemihostSettings::GetValueOrZero(const QString& key) {
    const uint64_t v = GetNumber(key);
    return v == kMissing ? 0 : v;
}

int SemihostSettings::GetPermission(const QString& key) {
    const uint64_t v = GetNumber(key);
    if (v == kMissing) return 0;
    return v == 1 ? 1 : 2;
}

QString SemihostSettings::GetText(const QString& key) {
    const int i = FindKey(key);
    return i < 0 ? QString() : g_pairs[i].second;
}

void SemihostSettings::SetNumber(const QString& key, uint64_t value) {
    const int i = FindKey(key);
    if (i >= 0) g_pairs[i].second = FormatNumber(value);
    else g_pairs.append({key, FormatNumber(value)});
}

void SemihostSettings::RemoveKey(const QString& key) {
    const int i = FindKey(key);
    if (i >= 0) g_pairs.removeAt(i);
}

uint64_t SemihostSettings::ParseNumber(const QString& text, bool* ok) {
    bool converted = false;
    // Base 0 lets the prefix choose: "0x10" is 16, "10" is ten and "010" is octal 8.
    const uint64_t v = text.trimmed().toULongLong(&converted, 0);
    if (ok) *ok = converted;
    return converted ? v : 0;
}

QString SemihostSettings::FormatNumber(uint64_t value) {
    // 9 is written as "9" and 10 as "0xA"; the prefix is what lets ParseNumber read the same value
    // back.
    return value <= 9 ? QString::number(value) : QStringLiteral("0x") + QString::number(value, 16).toUpper();
}

bool SemihostSettings::IsKnownKey(const QString& key, bool* numeric) {
    for (const KnownKey& k : kKnownKeys) {
        if (key == QLatin1String(k.name)) {
            if (numeric) *numeric = k.numeric;
            return true;
        }
    }
    return false;
}

QString SemihostSettings::ModeText(int openMode) {
    const bool reads = openMode & SH_MODE_READ, writes = openMode & SH_MODE_WRITE;
    if (reads && writes) return QStringLiteral("read/write");
    if (writes) return QStringLiteral("write only");
    if (reads) return QStringLiteral("read only");
    return QStringLiteral("unspecified");
}

// ---- permissions ------------------------------------------------------------------

int SemihostSettings::CheckPermission(int op, int openMode, const QString& name, const QString& secondName) {
    if (op != SH_OP_OPEN && op != SH_OP_REMOVE && op != SH_OP_RENAME) return 1;
    const QStringList keys = KeysOf(op, openMode);
    if (keys.isEmpty()) return 1;
    // Refusal outranks asking, and asking outranks allowing. For a read/write open with
    // AllowOpenRead=1 and no AllowOpenWrite the state goes from 1 to 0 and the user is asked; with
    // AllowOpenWrite=0 it ends at 2 and no question appears.
    int state = 1;  // allow unless a key says otherwise
    for (const QString& key : keys) {
        const int s = CheckState(key);
        if (s == 2) state = 2;
        else if (s == 0 && state != 2) state = 0;
    }
    const QString opName = SemihostOpName(op);
    if (state == 2) {
        // Only an open has a mode; the other operations are logged as "unspecified".
        const int mode = op == SH_OP_OPEN ? openMode : 0;
        LogError(QStringLiteral("Command ") + opName + QStringLiteral(" with mode ") + ModeText(mode) +
                 QStringLiteral(" not permitted."));
        return 2;
    }
    if (state == 1) return 1;
    QString phrase;
    if (op == SH_OP_OPEN) {
        const bool reads = openMode & SH_MODE_READ, writes = openMode & SH_MODE_WRITE;
        phrase = QStringLiteral("open a file for ") +
                 (reads && writes ? QStringLiteral("reading and writing") : reads ? QStringLiteral("reading")
                                                                                  : QStringLiteral("writing"));
    } else {
        phrase = op == SH_OP_REMOVE ? QStringLiteral("remove a file") : QStringLiteral("rename a file");
    }
    const SemihostAnswer answer =
        g_ask(phrase.left(99), EscapeSemihostName(name), secondName.isEmpty() ? QString() : EscapeSemihostName(secondName));
    // Stored before the refusal is handled, so a hook that remembers a no has it kept too. Without
    // a project to save to, the answer still counts in the list.
    if (answer.remember) {
        StorePermission(op, openMode, answer.yes ? 1 : 2);
        SaveToProject();
    }
    if (!answer.yes) {
        LogError(QStringLiteral("Command ") + opName + QStringLiteral(" not executed: rejected by user."));
        return 2;
    }
    return 1;
}

// kind uses CheckState's numbering: 0 removes the key so that the next request asks again, 1
// stores the value 1, and 2 stores the value 0, which reads back as a refusal.
void SemihostSettings::StorePermission(int op, int openMode, int kind) {
    for (const QString& key : KeysOf(op, openMode)) {
        if (kind == 0) RemoveKey(key);
        else SetNumber(key, kind == 1 ? 1 : 0);
    }
}

int SemihostSettings::SaveToProject() {
    CProject* project = CProject::Instance();
    if (!project || g_ProjectScriptPath.isEmpty()) return -1;
    const QString text = ToText();
    QStringList lines;
    // With no settings left the list of lines stays empty, so the script loses its earlier command
    // and gets no new one.
    if (!text.isEmpty()) lines << MakeCommandLine(kCommand, {QuoteCommandArgument(text)});
    // WriteCommands removes the earlier line, logs the write and announces it.
    return project->WriteCommands(lines, {kCommand}, false, g_ProjectScriptPath);
}
