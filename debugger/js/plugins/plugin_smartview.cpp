/*
 * Runs the plug-in script's functions and turns their results into lists of text. Loading checks
 * that the functions exist, the page list is then read and cached, and headers and rows are
 * fetched on demand by page name.
 */
#include "plugin_smartview.h"

#include "plugin_script_manager.h"

QStringList PLUGIN_VariantToTexts(const QVariant& v) {
    if (v.typeId() == QMetaType::QStringList) return v.toStringList();
    if (v.typeId() == QMetaType::QString) return {v.toString()};
    QStringList out;
    if (v.canConvert<QList<uint32_t>>() && v.typeId() != QMetaType::Double)
        for (uint32_t n : v.value<QList<uint32_t>>()) out.append(QString::number(n));
    return out;
}

bool CJavaScriptSmartView::LoadScript() {
    if (!CJavaScript::LoadScript()) return false;
    bool ok = true;
    for (int id = PF_SV_INIT; id <= PF_SV_ONTARGETCHANGED; ++id) {
        if (HasFunction(id)) continue;
        CJavaScriptManager::Instance()->ReportError(
            m_fileName, QStringLiteral("mandatory function ") + GetFunctionName(id) + QStringLiteral(" not found"));
        // The loop goes on after a missing function, so one load attempt reports all of them.
        ok = false;
    }
    return ok;
}

int CJavaScriptSmartView::Refresh() {
    // Emptied first, so a failed read leaves no pages here, while UpdatePages called alone keeps
    // the old list on failure.
    m_pages.clear();
    return UpdatePages();
}

int CJavaScriptSmartView::UpdatePages() {
    QStringList pages;
    if (ReadPages(&pages) != 0) return -1;
    m_pages = pages;
    return 0;
}

int CJavaScriptSmartView::ReadPages(QStringList* out) {
    if (!out) return -1;
    QVariant v;
    if (CallFunction(PF_SV_GETPAGES, {}, &v) < 0) {
        out->clear();
        return -1;
    }
    *out = PLUGIN_VariantToTexts(v);
    return 0;
}

int CJavaScriptSmartView::PageCall(int id, const QString& page, QStringList* out) {
    if (!out) return -1;
    QVariant v;
    if (CallFunction(id, {QuoteArgument(page)}, &v) < 0) {
        out->clear();
        return -1;
    }
    *out = PLUGIN_VariantToTexts(v);
    return 0;
}
