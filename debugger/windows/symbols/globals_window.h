#pragma once
/// `CGlobalsWindow` ("Global Data"): every global variable of the program, one
/// row each (a variable described in several units once, constants once per
/// name), re-read after every halt.

#include "symbols_window.h"

class CGlobalsWindow : public CSymbolsWindow {
public:
    static CGlobalsWindow* GetInstance(QWidget* parent = nullptr);
    ~CGlobalsWindow() override;

    /// The global variables of the program, de-duplicated (new symbols).
    static SymbolList GetGlobalSymbols();
    /// The globals whose names a text mentions as whole words.
    static QList<ELF_SYM_HANDLE> GetGlobalsUsedInText(const QString& text);
    /// The globals a function's source text mentions.
    static QList<ELF_SYM_HANDLE> GetGlobalsUsedInFunction(ELF_SYM_HANDLE function);

    void Init() override;
    QString GetEmptyWindowText(int) const override { return QStringLiteral("No global data"); }
    bool IsUpdateAllowed() const override;
    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
    /// The context menu for the current row (the caller shows and deletes it).
    QMenu* BuildContextMenu();
    void OnContextMenuRequested(const QPoint& pos) override { ExecContextMenu(BuildContextMenu(), pos); }

private:
    explicit CGlobalsWindow(QWidget* parent);
    qint64 lastHaltMs_ = 0;
};
