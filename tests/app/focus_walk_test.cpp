// The focus walk on the main window: demofirm halted on kelvo-sim in _CalcPrimes,
// the windows that edit shown side by side. For each pair of inputs, an edit is
// begun in the first with real mouse and key events (a byte typed into the Memory
// window's hex view, text into the Console's command line, the Memory window's Go
// To box or the find box, a value cell of Registers, Local Data or Watched Data
// opened, a watch's name opened, a new watch typed into Watched Data's empty last
// row), then the second is clicked (found by its geometry) and keys are typed:
// the widget clicked holds the focus and every key typed reaches it. After each
// pair gdb-multiarch, a second client of the same server, reads target memory and
// the core registers: they equal what they were before, but for the one edit the
// pair made (the byte typed into the hex view, written when its edit ends). Every
// pair is walked (a few seconds) and the table of pairs is printed.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "action_invocation.h"
#include "console_window.h"
#include "core_plugin.h"
#include "gui_actions.h"
#include "hex_editor.h"
#include "memory_window.h"
#include "native_plugin_gate.h"
#include "quick_find.h"
#include "cortex_m4_core_support.h"
#include "sim_session.h"
#include "source_editor.h"
#include "source_window.h"

using namespace kelvo::test;

namespace {

constexpr quint64 kShown = 0x20000000;  // the Memory window's top row
constexpr int kPeerBytes = 64;          // read back by gdb after each pair

// Every key press the application delivers, with its receiver: which widget the typed keys reached.
class KeyWitness : public QObject {
public:
    std::vector<QPointer<QObject>> receivers;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && watched->isWidgetType()) receivers.emplace_back(watched);
        return false;
    }
};

// What gdb reads of the target: the shown memory and the core registers.
struct TargetState {
    std::vector<int> bytes;
    std::map<std::string, std::string> registers;
};

class FocusWalk : public SimSession {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
        SimSession::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        LoadCortexM4CoreSupport();
        if (HasFatalFailure()) return;
        ASSERT_EQ(window_->OpenProgramFile(QString::fromStdString(kElf)), 0);
        const quint64 stop = DemofirmLineStart("_CalcPrimes");
        ASSERT_NE(stop, 0u) << "gdb-multiarch gave no address of _CalcPrimes's first line";
        ASSERT_EQ(Run(Job(HT_SET_BP, stop, BP_STATE_SET, BP_TYPE_ANY)), 0);
        const size_t before = rec_.halts.size();
        ASSERT_EQ(Run(Job(HT_CONTINUE)), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.halts.size() > before; }, 20000));
        qApp->installEventFilter(&witness_);
    }
    void TearDown() override {
        qApp->removeEventFilter(&witness_);
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        SimSession::TearDown();
    }
    void Settle() {
        EXPECT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Window.WaitForUpdateComplete")), QString()), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return DeviceIdle(dev_); }, 20000));
        QApplication::processEvents();
    }
    TargetState ReadTarget() {
        const ToolResult r = RunTool({"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + kElf,
                                      "-ex", "target remote 127.0.0.1:" + std::to_string(port_), "-ex",
                                      "x/" + std::to_string(kPeerBytes) + "xb " + std::to_string(kShown), "-ex",
                                      "info registers", "-ex", "disconnect"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        TargetState s;
        const std::regex byte("0x([0-9a-f]{2})\\b"), reg("^(r[0-9]+|sp|lr|pc|xpsr)\\s+(0x[0-9a-f]+)");
        for (const std::string& l : SplitLines(r.out)) {
            std::smatch m;
            if (std::regex_search(l, m, reg)) {
                s.registers[m[1].str()] = m[2].str();
                continue;
            }
            const size_t colon = l.find(':');
            if (colon == std::string::npos || l.rfind("0x2", 0) != 0) continue;
            const std::string rest = l.substr(colon);
            for (std::sregex_iterator it(rest.begin(), rest.end(), byte), end; it != end; ++it)
                s.bytes.push_back(std::stoi((*it)[1].str(), nullptr, 16));
        }
        EXPECT_EQ(s.bytes.size(), size_t(kPeerBytes)) << r.out;
        EXPECT_GE(s.registers.size(), 17u) << r.out;
        return s;
    }
    KeyWitness witness_;
};

// One input of the walk: where a click puts the focus, the keys that begin an edit
// there, the keys a click there is followed by, and what those keys leave behind.
struct Input {
    std::string name;
    std::function<void()> open;            // what shows the input first (a pop-up); none: always shown
    std::function<QWidget*()> widget;      // the widget the click lands on
    std::function<QPoint(QWidget*)> spot;  // where in it
    bool doubleClick = false;              // a value cell opens its editor
    QString beginKeys;                     // typed after the click that begins an edit
    int probeKey = 0;                      // typed after the click of the second of a pair (0: probeText)
    QString probeText;
    std::function<bool()> probeArrived;    // the probe's keys show where they were typed
    int changedByte = -1;                  // the byte of the shown memory the begun edit writes
    int changedValue = 0;
    bool onlyBegun = false;                // a pop-up that closes when the focus leaves: never clicked second
};

// What the window manager does for a click into a window that is not the active one.
void ActivateWindowOf(QWidget* w) {
    QWidget* top = w->window();
    if (QApplication::activeWindow() == top) return;
    top->activateWindow();
    (void)QTest::qWaitForWindowActive(top);
}

// Types the text as the window system delivers it: each key to the widget that has the focus then.
void TypeKeys(const QString& text) {
    for (const QChar c : text) {
        if (QWidget* focus = QApplication::focusWidget()) QTest::keyClick(focus, c.toLatin1());
        QApplication::processEvents();
    }
}

void TypeKeyWith(int key, Qt::KeyboardModifiers modifiers) {
    if (QWidget* focus = QApplication::focusWidget()) QTest::keyClick(focus, Qt::Key(key), modifiers);
    QApplication::processEvents();
}

void TypeKey(int key) { TypeKeyWith(key, Qt::NoModifier); }

std::string Describe(const QWidget* w) {
    if (!w) return "nothing";
    std::string d = w->metaObject()->className();
    if (!w->objectName().isEmpty()) d += " " + w->objectName().toStdString();
    if (w->parentWidget()) d += " in " + std::string(w->parentWidget()->metaObject()->className());
    return d;
}

QLineEdit* ConsoleLine() {
    CConsoleWindow* console = CConsoleWindow::Instance();
    if (!console) return nullptr;
    for (QLineEdit* e : console->findChildren<QLineEdit*>())
        if (e->isVisible()) return e;
    return nullptr;
}

QTreeView* TreeOf(CMainWindow* main, const char* window) {
    CWindow* w = main->FindWindowByName(QString::fromUtf8(window));
    if (!w) return nullptr;
    for (QTreeView* t : w->findChildren<QTreeView*>())
        if (t->isVisible() && t->model() && t->model()->rowCount() > 0) return t;
    return nullptr;
}

// The first editable cell of the view, in the column its header calls "Value".
QModelIndex EditableValueCell(QTreeView* tree) {
    if (!tree) return {};
    QAbstractItemModel* m = tree->model();
    int column = -1;
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal).toString() == QLatin1String("Value")) column = c;
    if (column < 0) return {};
    std::vector<QModelIndex> parents{QModelIndex()};
    for (size_t i = 0; i < parents.size() && i < 200; ++i) {
        for (int r = 0; r < m->rowCount(parents[i]); ++r) {
            const QModelIndex cell = m->index(r, column, parents[i]);
            if ((m->flags(cell) & Qt::ItemIsEditable) && !tree->visualRect(cell).isEmpty()) return cell;
            const QModelIndex first = m->index(r, 0, parents[i]);
            if (tree->isExpanded(first)) parents.push_back(first);
        }
    }
    return {};
}

TEST_F(FocusWalk, TheClickedInputHoldsTheFocusAndTheTargetKeepsItsState) {
    window_->resize(1600, 1000);
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    const int show = FindActionIdByCommandName(QStringLiteral("Window.Show"));
    for (const char* name : {"Source", "Console", "Memory 1", "Registers 1", "Local Data", "Watched Data 1"})
        EXPECT_EQ(RunAction(show, QString::fromUtf8(name)), 0) << name;
    EXPECT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Window.Add")), QStringLiteral("Watched Data 1"),
                        QStringLiteral("NumPrimes")),
              0);
    Settle();
    auto* memory = qobject_cast<CMemoryWindow*>(window_->GetMemoryWindow(0));
    ASSERT_NE(memory, nullptr);
    CHexEditor* hex = memory->Editor();
    hex->SetAddressSize(4);

    // The Go To box first, as a user reaches the address: click, type, Return.
    QLineEdit* goTo = hex->AddressBox()->lineEdit();
    ASSERT_TRUE(goTo->isVisible());
    QTest::mouseClick(goTo, Qt::LeftButton, {}, goTo->rect().center());
    goTo->selectAll();
    QTest::keyClicks(goTo, QStringLiteral("0x%1").arg(kShown, 8, 16, QLatin1Char('0')));
    QTest::keyClick(goTo, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hex->View().Top == kShown && !hex->View().Status.isEmpty() &&
                                             !hex->View().Status.contains(char(HEX_BYTE_NOT_READ)); },
                                10000));
    Settle();

    auto* source = qobject_cast<CSourceWindow*>(window_->FindWindowByName(QStringLiteral("Source")));
    const HexViewState& view = hex->View();
    std::vector<Input> inputs;
    {
        Input i;
        i.name = "Memory hex view";
        i.widget = [hex] { return hex->Viewport(); };
        i.spot = [&view](QWidget*) {
            const int column = view.HexColumnOf(kShown, 0);
            return QPoint(view.TextMargin + view.CharWidth * column + view.CharWidth / 2, view.LineHeight / 2);
        };
        i.beginKeys = QStringLiteral("77");
        i.probeKey = Qt::Key_Right;  // the cursor moves on; nothing is written
        i.probeArrived = [hex] { return hex->View().CursorSub == 1 || hex->View().CursorAddress != kShown; };
        i.changedByte = 0;
        i.changedValue = 0x77;
        inputs.push_back(i);
    }
    {
        Input i;
        i.name = "Memory Go To box";
        i.widget = [goTo] { return goTo; };
        i.spot = [](QWidget* w) { return w->rect().center(); };
        i.beginKeys = QStringLiteral("ab");
        i.probeText = QStringLiteral("cd");
        i.probeArrived = [goTo] { return goTo->text().endsWith(QLatin1String("cd")); };
        inputs.push_back(i);
    }
    {
        Input i;
        i.name = "Console line";
        i.widget = [] { return ConsoleLine(); };
        i.spot = [](QWidget* w) { return w->rect().center(); };
        i.beginKeys = QStringLiteral("Target.");
        i.probeText = QStringLiteral("ab");
        i.probeArrived = [] { return ConsoleLine() && ConsoleLine()->text().endsWith(QLatin1String("ab")); };
        inputs.push_back(i);
    }
    for (const char* window : {"Registers 1", "Local Data", "Watched Data 1"}) {
        Input i;
        i.name = std::string(window) + " value cell";
        i.widget = [this, window] { QTreeView* t = TreeOf(window_, window); return t ? t->viewport() : nullptr; };
        i.spot = [this, window](QWidget*) {
            QTreeView* t = TreeOf(window_, window);
            return t->visualRect(EditableValueCell(t)).center();
        };
        i.doubleClick = true;  // the cell's editor opens with the value: leaving it writes the same value
        i.probeKey = Qt::Key_Down;
        inputs.push_back(i);
    }
    {
        // The Expression cell of a watch, and the empty last row where a new one is typed.
        for (const bool newRow : {false, true}) {
            Input i;
            i.name = newRow ? "Watched Data 1 new row" : "Watched Data 1 name cell";
            i.widget = [this] { QTreeView* t = TreeOf(window_, "Watched Data 1"); return t ? t->viewport() : nullptr; };
            i.spot = [this, newRow](QWidget*) {
                QTreeView* t = TreeOf(window_, "Watched Data 1");
                const int last = t->model()->rowCount() - 1;
                return t->visualRect(t->model()->index(newRow ? last : 0, 0)).center();
            };
            i.doubleClick = true;
            // A name typed into the new row is added as the focus leaves it, as by Window.Add.
            if (newRow) i.beginKeys = QStringLiteral("t");
            i.onlyBegun = true;  // clicked second, the same view as the value cell's
            inputs.push_back(i);
        }
    }
    if (source && source->Editor()) {
        Input i;
        i.name = "Source editor";
        i.widget = [source] { return source->Editor()->Canvas(); };
        i.spot = [](QWidget* w) { return QPoint(w->width() / 2, w->height() / 3); };
        i.probeKey = Qt::Key_Down;  // moving the cursor asks nothing; typing would ask about editing while debugging
        inputs.push_back(i);
    }
    if (source && source->Editor()) {
        Input i;
        i.name = "Find box";
        // Ctrl+F in the source editor, as a user opens it.
        i.open = [source] {
            QWidget* canvas = source->Editor()->Canvas();
            ActivateWindowOf(canvas);
            QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(canvas->width() / 2, canvas->height() / 3));
            TypeKeyWith(Qt::Key_F, Qt::ControlModifier);
            (void)QTest::qWaitFor([] { return CQuickFindWidget::Instance && CQuickFindWidget::Instance->isVisible(); }, 5000);
        };
        i.widget = [] { return CQuickFindWidget::Instance ? CQuickFindWidget::Instance->lineEdit : nullptr; };
        i.spot = [](QWidget* w) { return w->rect().center(); };
        i.beginKeys = QStringLiteral("Prime");
        i.onlyBegun = true;
        inputs.push_back(i);
    }
    for (const Input& i : inputs) {
        if (i.open) continue;  // shown when its edit begins
        QWidget* w = i.widget();
        ASSERT_NE(w, nullptr) << i.name;
        ASSERT_TRUE(w->isVisible()) << i.name << " is not on the screen";
    }

    // The pairs: an input where an edit is begun, then another input clicked.
    std::vector<std::pair<size_t, size_t>> pairs;
    for (size_t a = 0; a < inputs.size(); ++a)
        for (size_t b = 0; b < inputs.size(); ++b)
            if (a != b && !inputs[b].onlyBegun && (!inputs[a].beginKeys.isEmpty() || inputs[a].doubleClick))
                pairs.emplace_back(a, b);
    TargetState expected = ReadTarget();
    std::printf("%-26s %-26s %-6s %-6s %s\n", "edit begun in", "then clicked", "focus", "keys", "target");
    for (const auto& [a, b] : pairs) {
        const Input& from = inputs[a];
        const Input& to = inputs[b];
        SCOPED_TRACE(from.name + " -> " + to.name);
        // Begin the edit.
        if (from.open) from.open();
        QWidget* fw = from.widget();
        ASSERT_NE(fw, nullptr);
        ActivateWindowOf(fw);
        if (from.doubleClick) {
            QTest::mouseClick(fw, Qt::LeftButton, {}, from.spot(fw));
            QTest::mouseDClick(fw, Qt::LeftButton, {}, from.spot(fw));
        } else {
            QTest::mouseClick(fw, Qt::LeftButton, {}, from.spot(fw));
        }
        QApplication::processEvents();
        TypeKeys(from.beginKeys);
        // Click the other input and type.
        QWidget* tw = to.widget();
        ActivateWindowOf(tw);
        QTest::mouseClick(tw, Qt::LeftButton, {}, to.spot(tw));
        QApplication::processEvents();
        const QPointer<QWidget> focus = QApplication::focusWidget();  // an editor may go before the report
        const bool focusHeld = focus && (focus == tw || tw->isAncestorOf(focus) || focus->isAncestorOf(tw) ||
                                         focus->focusProxy() == tw);
        witness_.receivers.clear();
        if (to.probeKey) TypeKey(to.probeKey);
        else TypeKeys(to.probeText);
        bool keysArrived = !witness_.receivers.empty();
        std::string elsewhere;
        for (const QPointer<QObject>& r : witness_.receivers) {
            auto* rw = qobject_cast<QWidget*>(r.data());
            if (rw && (rw == tw || tw->isAncestorOf(rw) || rw->isAncestorOf(tw))) continue;
            if (rw && !rw->isVisible()) continue;  // a helper of the clicked widget's own, off the screen
            keysArrived = false;
            elsewhere += (rw ? Describe(rw) : std::string("a widget gone")) + "; ";
        }
        if (to.probeArrived && !to.probeArrived()) keysArrived = false;
        // Leave the inputs as they were: the typed text cleared, nothing left editing.
        if (QWidget* f = QApplication::focusWidget()) QTest::keyClick(f, Qt::Key_Escape);
        if (auto* line = qobject_cast<QLineEdit*>(tw)) line->clear();
        if (QLineEdit* line = ConsoleLine()) line->clear();
        goTo->setText(QStringLiteral("0x%1").arg(kShown, 8, 16, QLatin1Char('0')));
        // A byte typed into the hex view is written a moment after its edit ends.
        EXPECT_TRUE(QTest::qWaitFor([&] { return hex->View().PendingWrites.isEmpty(); }, 10000));
        Settle();
        if (from.changedByte >= 0) expected.bytes[size_t(from.changedByte)] = from.changedValue;
        const TargetState now = ReadTarget();
        const bool same = now.bytes == expected.bytes && now.registers == expected.registers;
        std::printf("%-26s %-26s %-6s %-6s %s\n", from.name.c_str(), to.name.c_str(), focusHeld ? "held" : "LOST",
                    keysArrived ? "ok" : "ELSE", same ? "as expected" : "CHANGED");
        EXPECT_TRUE(focusHeld) << "focus on " << Describe(focus.data()) << ", clicked " << Describe(tw);
        EXPECT_TRUE(keysArrived) << "keys reached " << (elsewhere.empty() ? "no widget" : elsewhere) << " clicked " << Describe(tw);
        EXPECT_EQ(now.bytes, expected.bytes);
        EXPECT_EQ(now.registers, expected.registers);
        expected = now;
    }
}

}  // namespace
