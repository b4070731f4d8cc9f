#pragma once
/// SmartView plug-ins: scripts that give a name, pages, and for each page
/// column headers and rows of text computed from the target.

#include "plugin_script.h"

class CJavaScriptSmartView : public CJavaScript {
public:
    explicit CJavaScriptSmartView(const QString& fileName) : CJavaScript(PluginScriptSmartView, fileName) {}
    ~CJavaScriptSmartView() override = default;
    bool Load() override { return LoadScript() && UpdatePages() == 0; }
    bool IsValid() const override { return m_kind == PluginScriptSmartView; }
    int Refresh() override;
    /// The base load, then every one of the seven functions must exist.
    bool LoadScript() override;
    void UpdateName() override { UpdateNameFrom(PF_SV_GETNAME); }
    void GetFunctionIdRange(int* first, int* last) const override { *first = 15, *last = 23; }
    int GetInitFunctionId() const override { return PF_SV_INIT; }
    virtual int UpdatePages();

    int ReadPages(QStringList* out);
    int GetColHeaders(const QString& page, QStringList* out) { return PageCall(PF_SV_GETCOLHEADERS, page, out); }
    int GetFirstRow(const QString& page, QStringList* out) { return PageCall(PF_SV_GETFIRSTROW, page, out); }
    int GetNextRow(const QString& page, QStringList* out) { return PageCall(PF_SV_GETNEXTROW, page, out); }
    const QStringList& Pages() const { return m_pages; }

private:
    int PageCall(int id, const QString& page, QStringList* out);
    QStringList m_pages;
};

/// A converted function result as a list of texts.
QStringList PLUGIN_VariantToTexts(const QVariant& v);
