#pragma once
/// Base of every debug window (and of the main window): flags, name and its
/// aliases, title, display format, enabled/active/focus state, visibility in
/// its dock, scrolling, and the command-action wiring through which every
/// trigger is announced before and after its slot (ActionTriggered /
/// ActionPerformed, which the console listens to).

#include "action_relay.h"

#include <QMainWindow>
#include <QStringList>
#include <QTimer>

class CDockWindow;

/// Per-window flag bits.
enum WINDOW_FLAGS : int {
    WF_ACTIVATE_ON_HALT = 0x0001,
    WF_ALWAYS_LIVE = 0x0002,
    WF_CLEAR_ON_HIDE = 0x0004,
    WF_CLEAR_ON_DISCONNECT = 0x0008,
    WF_CLEAR_ON_PROJECT_CLOSE = 0x0010,
    WF_CONTENTS_MODIFIABLE = 0x0020,
    WF_CONFIRM_CLEAR = 0x0040,
    WF_FILTER_BAR_SHOWN = 0x0200,
    WF_TOTAL_VALUE_BAR_SHOWN = 0x0400,
    WF_TOOL_BAR_SHOWN = 0x0800,
};

enum DISPLAY_FORMATS : int {
    DISPLAY_FORMAT_DEFAULT = 0,
    DISPLAY_FORMAT_BINARY = 2,
    DISPLAY_FORMAT_CHAR = 8,
    DISPLAY_FORMAT_DEC = 10,
    DISPLAY_FORMAT_HEX = 16,
};

enum DEBUG_STATES : int { DEBUG_STATE_RUNNING = 1, DEBUG_STATE_HALTED = 2, DEBUG_STATE_NO_CONNECTION = 3 };

class CWindow : public QMainWindow {
    Q_OBJECT
public:
    CWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags = {});

    /// Connects `action`'s trigger to `slot` of `receiver`, announced before and after.
    template <typename Receiver, typename Slot>
    void ConnectAction(QAction* action, Receiver* receiver, Slot slot) {
        relay_.ConnectAction(action, receiver, slot);
    }

    static CDockWindow* GetDockWindow(QWidget* widget);
    static CWindow* FindEnclosingWindow(QWidget* widget);
    static CWindow* FindFirstChildWindow(QObject* object);
    /// The current name of an old window name (the first alias row that matches), or the name itself.
    static QString ResolveAlias(const QString& name);

public slots:
    virtual void Clear() { emit ContentChanged(); }
    virtual bool Export(const QString& filePath, QString& errorMessage);
    virtual void Repaint() { update(); }
    virtual void SetDisplayFormat(int format) { emit DisplayFormatChanged(format); }
    virtual void SetWindowTitle(const QString& title);
    virtual void SetEnabled(bool enabled);
    virtual void SetActive(bool active);
    virtual void ScrollToTop();
    virtual void ScrollToBottom();
    virtual void ScrollToLeft() { ScrollBy(-65535, 0); }
    virtual void ScrollToRight() { ScrollBy(65535, 0); }
    virtual void ScrollBy(int dx, int dy);
    virtual void SetName(const QString& name);
    virtual void SetFlag(int flag, bool enabled);
    virtual bool TestFlag(int flag) const { return (flags_ & flag) != 0; }
    virtual quint8 GetDisplayFormat() const { return static_cast<quint8>(displayFormat_); }
    virtual QStringList GetAliasNames() const;
    virtual QString GetName() const;
    virtual QString GetDisplayName() const { return GetName(); }
    virtual QString GetWindowTitle() const { return title_; }
    virtual QString GetClearAllPostfix() const { return QString(); }
    virtual QString GetEmptyWindowText(int state) const;
    virtual QString GetStatusText() const { return QString(); }
    virtual int GetFlags() const { return flags_; }
    virtual bool HasFocus() const { return hasFocus_; }
    virtual bool IsMatched(const QString& input) const;
    virtual bool IsContentsModifiable() const { return TestFlag(WF_CONTENTS_MODIFIABLE); }
    virtual bool IsEnabled() const { return enabled_; }
    virtual bool IsEmpty() const { return false; }
    virtual bool IsOpen() const { return IsVisible() || IsObscured(); }
    virtual bool IsVisible() const;
    virtual bool IsObscured() const;
    virtual bool IsFloating() const;
    virtual bool IsActive() const { return active_; }
    /// Current value (configured = false) or configured value of a user setting (ids 0..99).
    virtual int GetUserSettingValue(int setting, bool configured) const;
    void SetConfiguredUserSetting(int setting, int value);
    CDockWindow* GetDock() const { return GetDockWindow(const_cast<CWindow*>(this)); }

protected slots:
    virtual void OnDisplayFormatChanged(int format) { displayFormat_ = format; }
    virtual void OnFlagChanged(int, bool) {}
    virtual void OnFocusChanged(bool hasFocus);
    virtual void OnFocusChanged(QWidget* oldWidget, QWidget* newWidget);
    virtual void OnVisibilityChanged(bool visible);
    virtual void OnStateChanged(bool) { OnContentChanged(); }
    virtual void OnContentChanged() {}
    virtual void OnActivationChanged(bool) {}
    virtual void OnFloatingStateChanged(bool) {}
    void OnDeactivateTimerTimeout() { SetActive(false); }

signals:
    void ActionTriggered(QAction* action);
    void ActionPerformed(QAction* action);
    void ActivationChanged(bool active);
    void ContentChanged();
    void DisplayFormatChanged(int format);
    void FocusChanged(bool hasFocus);
    void FlagChanged(int flag, bool value);
    void FloatingStateChanged(bool floating);
    void StatusTextChanged();
    void SizeChanged(int w, int h);
    void StateChanged(bool enabled);
    void VisibilityChanged(bool visible);
    void FileExported(const QString& filePath);

protected:
    QSize sizeHint() const override;
    void resizeEvent(QResizeEvent* event) override;
    /// Starts the 500 ms deactivation (a resume of the target).
    void StartDeactivation() { deactivateTimer_.start(); }

private:
    bool enabled_ = true;
    bool active_ = false;
    bool hasFocus_ = false;
    int displayFormat_ = DISPLAY_FORMAT_DEFAULT;
    int configured_[100] = {};
    QString title_;
    int flags_ = WF_CONFIRM_CLEAR | WF_CLEAR_ON_DISCONNECT | WF_CLEAR_ON_HIDE;
    QTimer deactivateTimer_;
    CActionRelay relay_;
};
