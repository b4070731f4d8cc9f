#include "symbols_window.h"

#include "action_invocation.h"
#include "device.h"
#include "gui_widgets.h"
#include "symbol.h"
#include "sysvar.h"
#include "tree_view.h"

#include <QAction>
#include <cstring>

namespace {
constexpr int kActionWindowRemove = 120;
constexpr int kWindowFlagBackgroundAccess = 2;

bool SameZone(const char* a, const char* b) {
    const bool emptyA = !a || !*a, emptyB = !b || !*b;
    if (emptyA || emptyB) return emptyA == emptyB;
    return std::strcmp(a, b) == 0;
}

bool SameUsedPieces(const ELF_SYM_LOC& a, const ELF_SYM_LOC& b) {
    if (a.count != b.count) return false;
    for (uint32_t i = 0; i < a.count && i < 4; ++i) {
        const ELF_LOC_PIECE& p = a.pieces[i];
        const ELF_LOC_PIECE& q = b.pieces[i];
        if (p.kind != q.kind || p.address != q.address || p.reg != q.reg || p.offset != q.offset || p.size != q.size ||
            p.value != q.value)
            return false;
    }
    return true;
}
}  // namespace

CSymbolsWindow::CSymbolsWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags, CSymbolsDataModel* model)
    : CModelViewWindow(parent, name, flags) {
    auto* view = new CTreeView(this, true);
    symbols_ = model ? model : new CSymbolsDataModel(view);
    symbols_->setParent(view);
    symbols_->SetView(view);
    symbols_->SetListener(this);
    auto* proxy = new CSymbolsDataProxyModel(view, symbols_);
    SetView(view, true);
    SetModel(symbols_, proxy);

    actionSymRemove_ = new QAction(GuiUtil::GetIcon(QStringLiteral("cross-script.png")), tr("&Remove"), this);
    actionSymRemove_->setObjectName(QStringLiteral("actionSymRemove"));
    actionSymRemove_->setToolTip(tr("Remove Selected Item"));
    actionSymRemove_->setStatusTip(tr("Remove Symbol from Watched Data"));
    actionSymRemove_->setShortcut(QKeySequence(QStringLiteral("Del")));
    actionSymRemove_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(actionSymRemove_);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { OnContextMenuRequested(pos); });

    SetFlag(WF_CLEAR_ON_HIDE, false);
    symbols_->setHeaderData(CSymbolsDataModel::kColValue, Qt::Horizontal, true, Qt::EditRole);
    SetColumnEditable(CSymbolsDataModel::kColValue, true);
    SetColumnVisible(CSymbolsDataModel::kColRefresh, false, false);
    SetColumnHideable(CSymbolsDataModel::kColRefresh, false);
    SetSrcLanguage(1);
    ConnectAction(actionSymRemove_, this, &CSymbolsWindow::OnActionRemoveTriggered);
    symbols_->Clear();
    emit ContentChanged();
}

CSymbolsWindow::~CSymbolsWindow() = default;

bool CSymbolsWindow::SetSymbols(SymbolList list, bool force) {
    if (force || symbols_->IsSymbolListChanged(list)) {
        BackupState();
        symbols_->BeginResetModel();
        symbols_->TakeSymbolList(std::move(list));
        symbols_->CTableModel::ClearReadStates();
        symbols_->EndResetModel();
        RestoreState(VIEW_STATE_ELEM_NONE);
    } else {
        if (!symbols_->IsValueListChanged(list)) return false;
        symbols_->TakeValues(list);
    }
    emit ContentChanged();
    return true;
}

bool CSymbolsWindow::IsUpdateAllowed() const {
    if (!IsActive() && !TestFlag(kWindowFlagBackgroundAccess)) return false;
    if (!IsVisible()) return false;
    if (TestFlag(kWindowFlagBackgroundAccess)) return true;
    CDevice* device = CDevice::Instance();
    return !(device && device->connected.load() && device->haltConfirmed.load() != 1);
}

void CSymbolsWindow::SetSrcLanguage(int language) {
    symbols_->SetLanguage(language);
    SetColumnVisible(CSymbolsDataModel::kColAccess, language == 2, false);
}

bool CSymbolsWindow::IsFlat() const {
    for (const auto& s : symbols_->Symbols())
        if (s->memberCount + s->baseCount > 0) return false;
    return true;
}

QVariant CSymbolsWindow::GetItemDisplayFormat(const QModelIndex& index) const {
    const int format = index.data(ROLE_DISPLAY_FORMAT).toInt();
    if (format != 0) return format;
    const CSymbol* s = symbols_->SymbolOf(ToSourceIndex(index));
    return s && (s->typeTag == 15 || s->typeTag == 16 || s->typeTag == 1) ? 16 : 10;
}

QModelIndex CSymbolsWindow::FindItem(const QString& text, Qt::CaseSensitivity cs) const {
    if (text.isEmpty() || !view_) return QModelIndex();
    QModelIndexList rows;
    if (view_->currentIndex().isValid()) rows << view_->currentIndex();
    rows << view_->GetVisibleRowIndexes(0);
    auto expression = [this](const QModelIndex& row) {
        const CSymbol* s = symbols_->SymbolOf(ToSourceIndex(row));
        return s ? s->GetCachedExpressionText() : QString();
    };
    for (const QModelIndex& row : rows)
        if (expression(row).compare(text, cs) == 0) return row;
    for (const QModelIndex& row : rows)
        if (expression(row).endsWith(text, cs)) return row;
    return QModelIndex();
}

void CSymbolsWindow::OnActionRemoveTriggered() {
    if (!view_) return;
    const CSymbol* s = symbols_->SymbolOf(ToSourceIndex(view_->currentIndex()));
    if (!s) return;
    const QString text = s->GetCachedExpressionText();
    if (!text.isEmpty()) RunAction(kActionWindowRemove, GetName(), text);
}

QModelIndexList CSymbolsWindow::CandidateRows() const {
    QModelIndexList rows;
    if (!view_) return rows;
    for (const QModelIndex& row : view_->GetVisibleRowIndexes(0)) rows << ToSourceIndex(row);
    if (!rows.isEmpty()) rows << symbols_->GetPointerAncestors(rows.first());
    return rows;
}

void CSymbolsWindow::OnDeviceReadMemDone(U64 addr, U32 n, const char* zone, U8* data, U8* status) {
    if (!IsUpdateAllowed() && !symbols_->GetSynchronousData()) return;
    const uint32_t limit = uint32_t(SYSVAR_GetValueU64(PREF_MAX_STRING_LEN));
    if (n > limit) return;
    for (const QModelIndex& row : CandidateRows()) {
        CSymbol* s = symbols_->SymbolOf(row);
        if (!s || !s->ShowsText()) continue;
        uint64_t expected = ~0ull;
        if (s->typeTag == 15) {
            if (row.data(ROLE_READ_STATE).toInt() != READ_STATE_VALID) continue;
            bool ok = false;
            expected = s->ReadValue(&ok);
            if (!ok) continue;
        } else {
            expected = s->GetAddress();
            if (n != std::min<uint64_t>(s->size, limit)) continue;
        }
        if (expected != addr) continue;
        symbols_->OnMemoryRead(row, QByteArray(reinterpret_cast<const char*>(data), int(n)),
                               QByteArray(reinterpret_cast<const char*>(status), int(n)));
    }
}

void CSymbolsWindow::DeliverSymData(const ELF_SYM_LOC& loc, U32 n, const char* zone, const QByteArray& bytes) {
    if (n < 1 || n > 8) return;
    for (const QModelIndex& row : CandidateRows()) {
        CSymbol* s = symbols_->SymbolOf(row);
        if (!s || row.data(ROLE_READ_STATE).toInt() == READ_STATE_VALID || s->size != n) continue;
        if (!SameUsedPieces(s->GetLocation(), loc) || !SameZone(symbols_->ZoneOf(row), zone)) continue;
        symbols_->OnValueRead(row, bytes);
    }
}

void CSymbolsWindow::OnReadSymDataDone(const ELF_SYM_LOC& loc, U32 n, const char* zone, const U8* data) {
    DeliverSymData(loc, n, zone, QByteArray(reinterpret_cast<const char*>(data), int(n)));
}

void CSymbolsWindow::OnReadSymDataFailed(const ELF_SYM_LOC& loc, U32 n, const char* zone) {
    DeliverSymData(loc, n, zone, QByteArray());
}
