// The source window following font, preference and colour changes: the editor
// takes what concerns its rows, the margin keeps the editor's row height.
#include <QTabBar>
#include <QTabWidget>

#include "gui_widgets.h"
#include "preference_fonts.h"
#include "side_bar.h"
#include "source_editor.h"
#include "source_window.h"
#include "sysvar.h"

void CSourceWindow::SetFont(int fontId, const QFont& font) {
    QFont styled(font);
    if (fontId == FONT_SRC_CODE || fontId == FONT_EXEC_CNT_SRC)
        // Small sizes read better antialiased (integer metrics are Qt's own now).
        styled.setStyleStrategy(font.pointSize() > 0 && font.pointSize() < 6 ? QFont::PreferAntialias
                                                                             : QFont::PreferDefault);
    if (fontId == FONT_SRC_CODE) {
        // The canvas carries the font the editor draws with (the zoom starts from it).
        editor_->setFont(styled);
        editor_->Canvas()->setFont(styled);
        editor_->OnFontChanged(styled);
        sideBar_->setFont(GuiUtil::GetFont(FONT_EXEC_CNT_SRC));
    } else if (fontId == FONT_EXEC_CNT_SRC) {
        sideBar_->setFont(styled);
    }
    OnFontChanged();
}

void CSourceWindow::OnFontChanged() {
    const int h = editor_->GetLineHeight();
    sideBar_->SetRowHeight(h > 0 ? h : 1);
    sideBar_->SetIconSize(h > 0 ? h - 5 : -4);
    if (tabWidget_->count() > 0) tabWidget_->setFixedHeight(tabWidget_->tabBar()->tabRect(0).height());
    AdjustHeaderBarLeftMargin();
    UpdateSidebar();
    sideBar_->update();
    editor_->Canvas()->update();
}

void CSourceWindow::SetPreference(int sysVarId, qint64 value) {
    switch (sysVarId) {
    case PREF_SHOW_BP_BAR_SRC: sideBar_->SetShowIcons(value != 0); break;
    case PREF_SHOW_EXEC_COUNTERS_SRC:
        sideBar_->SetShowProfile(value != 0);
        UpdateCodeProfile();
        break;
    case PREF_HEX_BLOCK_SEPARATOR:
    case PREF_INDENT_INLINE_ASSEMBLY:
    case PREF_LINE_NUMBER_FREQ:
    case PREF_SHOW_EXP_INDICATORS:
    case PREF_SHOW_ENCODINGS_SRC:
    case PREF_TAB_SPACING: editor_->SetPreference(sysVarId, value); break;
    default: break;
    }
    UpdateSidebar();
    editor_->Canvas()->update();
}

void CSourceWindow::SetColor(int, const QColor&) {
    // The PC arrows are tinted by the preference colours: the icons are made again.
    sideBar_->SetIconSize(editor_->GetLineHeight() - 5);
    UpdateSidebarIcons();
    sideBar_->update();
    editor_->ClearHighlights(QColor());
    HighlightCallSites();
    HighlightPcLine();
    editor_->Canvas()->update();
}
