#include "command_frame.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <QObject>

#include "action_invocation.h"
#include "device.h"
#include "enum_names.h"
#include "msg_catalogue.h"
#include "project.h"
#include "script_host.h"
#include "typed_value.h"
#include "unattended_gate.h"

QString CatalogueMessage(int number) { return QString::fromUtf8(MSG_GetText(number, nullptr, 0)); }

void ReportCatalogueError(int actionId, int number, const QString& detail) {
    ReportActionError(actionId, CatalogueMessage(number), detail);
}

bool CheckSessionState(int actionId, std::initializer_list<SESSION_CHECK> checks, bool noEcho) {
    const CDevice* device = CDevice::GetInstance();
    for (SESSION_CHECK check : checks) {
        int message = 0;
        switch (check) {
        case NEED_CONNECTED: message = device->connected ? 0 : kMsgNotConnected; break;
        case NEED_DISCONNECTED: message = device->connected ? kMsgAlreadyConnected : 0; break;
        case NEED_HALTED: message = device->halted ? 0 : kMsgProgramRunning; break;
        case NEED_NO_STEP: message = device->srcStepInProgress ? 32 : 0; break;
        }
        if (message == 0) continue;
        if (noEcho) ClearActionData(actionId);
        ReportCatalogueError(actionId, message);
        return false;
    }
    return true;
}

bool ReadEnumArgument(int actionId, const QString& text, int64_t* value) {
    *value = ParseEnumText(text);
    if (*value != -1) return true;
    ReportCatalogueError(actionId, kMsgInvalidParameter, text);
    return false;
}

bool ReadAddressArgument(int actionId, const QString& text, uint64_t* value) {
    bool ok = false;
    *value = uint64_t(UtilTextToInt(text.trimmed(), 16, &ok));
    if (ok) return true;
    ReportCatalogueError(actionId, kMsgInvalidParameter, text);
    return false;
}

bool ReadNumberArgument(int actionId, const QString& text, int64_t* value) {
    bool ok = false;
    *value = UtilTextToInt(text.trimmed(), 0, &ok);
    if (ok) return true;
    ReportCatalogueError(actionId, kMsgInvalidParameter, text);
    return false;
}

bool ReadBoolArgument(int actionId, const QString& text, bool* value) {
    bool ok = false;
    *value = UtilTextToBool(text.trimmed(), &ok) != 0;
    if (ok) return true;
    ReportCatalogueError(actionId, kMsgInvalidParameter, text);
    return false;
}

bool InvokeWindowOperation(QObject* window, const char* signature) {
    if (!window || window->metaObject()->indexOfMethod(signature) < 0) return false;
    const QByteArray name = QByteArray(signature).left(QByteArray(signature).indexOf('('));
    return QMetaObject::invokeMethod(window, name.constData(), Qt::DirectConnection);
}

void ProcessEventsBriefly() {
    QTimer wake;  // an event that ends the wait when nothing else comes
    wake.setSingleShot(true);
    wake.start(5);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool RefusedWithoutUser(int actionId) {
    if (!Unattended::ModalBlocked()) return false;
    ReportActionError(actionId,
                      QStringLiteral("The command opens a dialog, which an unattended run or a script cannot answer"));
    return true;
}

void NoteUserSessionSetting(const char* command, const QString& argument) {
    if (g_ScriptCallId != -1 || g_ScriptCallDepth != 0) return;
    CProject::Instance()->NoteSessionSetting(QLatin1String(command),
                                             MakeCommandLine(QLatin1String(command), {argument}));
}
