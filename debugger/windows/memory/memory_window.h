#pragma once
/// A dockable memory window ("Memory 1", "Memory 2", ...): a thin host for one
/// hex editor. It serves the editor's HexEditorApi through the device data
/// manager, follows the target's connection and run state, and keeps the
/// window's name, title, status text, refresh rate and "EditorAddress" user
/// setting.

#include "hex_editor.h"
#include "window.h"

class CMemoryWindow : public CWindow {
    Q_OBJECT
public:
    CMemoryWindow(QWidget* parent, const QString& name);
    ~CMemoryWindow() override;

    CHexEditor* Editor() const { return editor_; }
    /// Number of memory windows alive.
    static int Count();
    /// The memory windows alive, oldest first.
    static QList<CMemoryWindow*> Windows();
    /// The window that last had the keyboard focus, or null.
    static CMemoryWindow* Focused();

    void UpdateBackgroundAccess();
    /// Reads the address box's expression again and shows its object (numbers are not followed).
    void FollowAddressExpression();
    bool BackgroundAccess() const { return backgroundAccess_; }

public slots:
    void CancelOperation() override;
    void Repaint() override;
    void SetRefreshRate(int freqHz) override;
    void SetRefreshWhenRunning(bool enabled) override;
    void SetRefreshWhenHalted(bool enabled) override;
    void Refresh() override;
    void SetFont(int fontId, const QFont& font) override;
    void SetName(const QString& name) override;
    void Update(quint64 newPc, quint8 statusPc) override;
    int GetRefreshRate() const override;
    QString GetDisplayName() const override;
    QString GetWindowTitle() const override;
    QString GetStatusText() const override;
    bool IsMatched(const QString& input) const override;
    bool IsEscapeKeyOpActive() const override;
    bool IsBackgrMemAccRequired() const override;
    QList<int> GetUserSettings() const override;
    int GetUserSetting(const QString& name) const override;
    QString GetUserSettingName(int setting) const override;
    QString GetUserSettingValueStr(int setting) const override;
    int GetUserSettingValue(int setting, bool configured) const override;
    bool SetUserSetting(const QString& name, const QString& valueStr) override;
    /// Window.Export: the rows the window shows, one CSV line each: the row's
    /// address, each item as the window shows it, and the row's characters.
    bool Export(const QString& filePath, QString& errorMessage) override;

public:
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceAboutToDisconnect() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
    void OnDeviceStepped(U64 pc) override;
    void OnDeviceEndDownloadDone(const char* file, DOWNLOAD_MODES mode) override;
    void OnDeviceWriteMemDone(U64 addr, U32 n, U8* data) override;
    void OnDeviceWriteMemFailed(U64 addr, U32 n, U8* data) override;
    void OnDeviceReadMemDone(U64 addr, U32 n, const char* zone, U8* data, U8* status) override;
    void OnDeviceConfigParamChanged(int param, int value) override;
    void OnStartupComplete(quint64 pc) override;
    void OnRunToSymbolDone(quint64 pc) override;
    void OnPluginLoaded(const QString& filePath, int type) override;
    /// A window nobody has placed yet moves to the program's first loaded
    /// section: address 0 is unmapped on many parts, and reading it only fails.
    void OnProgramFileOpened(const QString& path) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowTopAddress(uint64_t address);
    CHexEditor* editor_ = nullptr;
    bool placed_ = false;  ///< shown at an address that was asked for
    bool backgroundAccess_ = false;
};
