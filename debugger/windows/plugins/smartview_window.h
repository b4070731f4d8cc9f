#pragma once
/// A SmartView window: one page of one SmartView plug-in as a sortable table,
/// fetched again after every halt, step and disconnection while the window is
/// visible. A tool-bar drop-down lists "<plug-in>/<page>" of every loaded
/// SmartView plug-in; the choice, the tool bar and the window name are kept in
/// the project's user file. The main window may hold several, "SmartView 1" …

#include "plugin_window.h"

class CComboBox;
class QComboBox;
class CJavaScriptSmartView;
class CUserFile;

class CSmartViewWindow : public CPluginWindow {
    Q_OBJECT
public:
    CSmartViewWindow(QWidget* parent, const QString& name);
    ~CSmartViewWindow() override;

    /// The number of SmartView windows in the process.
    static unsigned WindowCount();
    static QString GetDefaultName(int number);
    QString GetDockTitle(int number) const;
    QString GetCaption() const;
    /// "<plug-in name>/<page>"; empty when no plug-in is bound.
    QString TableName() const;
    const QString& PluginFileName() const { return pluginFile_; }
    const QString& Page() const { return page_; }
    /// The bound plug-in, looked up by file name at each use (a reload replaces the object).
    CJavaScriptSmartView* Plugin() const;
    QComboBox* DropDown() const;

    bool Export(const QString& filePath, QString& errorMessage) override;
    void SetName(const QString& name) override;
    QString GetEmptyWindowText(int debugState) const override;
    bool IsMatched(const QString& name) const override;
    bool IsEmpty() const override;
    void ConfigureUser(const CUserFile& file) override;
    QString GetUserConfigStr(const CUserFile& file) const override;
    int NewTable(const QString& name, bool flag) override;
    void UpdateTables(bool force) override;
    void OnDeviceHaltDone(U64 newPc, HALT_REASONS reason) override;
    void OnDeviceStepped(U64 newPc) override;
    void OnDeviceDisconnectDone() override;

    /// Refills the drop-down from the loaded SmartView plug-ins.
    void RebuildFromPlugin();
    /// A plug-in script was loaded or reloaded: the rows must be fetched again; a reload
    /// binds the new script object of the window's file.
    void OnPluginScriptChanged(const QString& fileName);
    /// The plug-in of that file was unloaded: the window is unbound when it showed it.
    void OnPluginScriptUnloaded(const QString& fileName);
    bool IsUpToDate() const { return upToDate_; }
    bool IsUserResized() const { return userResized_; }

    QStringList GetUserConfigLines() const;
    /// The last line of the user file that applies to this window sets the outputs; the count of such lines.
    int ParseUserFileInfo(const CUserFile& file, QString* pluginFile, QString* page, bool* toolbarVisible) const;
    /// The upper bound of rows one refresh or export fetches from a plug-in.
    static constexpr int kMaxRows = 10000;

public slots:
    void OnContextMenuRequested(const QPoint& pos) override;
    void OnPlugInPageDropDownChanged(const QString& text);
    void OnActionEditTriggered();
    void OnActionRefreshTriggered();
    void OnActionRemoveSortTriggered();
    void OnActionReloadTriggered();
    void OnPluginChanged(const QString& fileName);
    void OnPageChanged(const QString& page);
    void OnGeometriesChanged();
    void OnProgramFileOpened(const QString& path) override;

private:
    void CreateToolbar();
    void SelectDropDownEntry();
    void SetHeaders();
    void FillRows();
    void SizeColumns();
    bool IsPageValid() const;
    void NotifyTargetChanged();
    QString PluginName() const;
    QStringList ReadColHeaders() const;
    /// Each row the plug-in gives for the page, up to kMaxRows (a warning names the cut).
    template <typename Fn> void ForEachPluginRow(Fn&& fn) const;

    QString pluginFile_;
    QString page_;
    bool upToDate_ = false;
    CComboBox* dropDown_ = nullptr;
    bool dropDownUpdating_ = false;
    bool bound_ = false;
    bool userResized_ = false;
    bool rebuilding_ = false;
};
