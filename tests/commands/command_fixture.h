#pragma once
// A form that makes one QAction per row of the action table, links them,
// routes each trigger through a relay to a per-test command slot, and collects
// what the console prints.
#include <gtest/gtest.h>

#include "action_invocation.h"
#include "action_relay.h"
#include "action_table.h"
#include "command_console.h"
#include "gui_actions.h"

#include <QAction>
#include <QHash>
#include <QWidget>

#include <functional>
#include <memory>

class CommandFixture : public ::testing::Test {
protected:
    void SetUp() override {
        form_ = std::make_unique<QWidget>();
        relay_ = new CActionRelay(form_.get());
        for (int id = 0; id < kActionIdCount; ++id) {
            const CActionInfo& row = GetActionInfoRef(id);
            if (row.id != id) continue;
            auto* action = new QAction(form_.get());
            action->setObjectName(row.objectName);
            form_->addAction(action);
            relay_->ConnectAction(action, form_.get(), [this, id] {
                ++runs_[id];
                if (auto it = slots_.find(id); it != slots_.end()) it.value()();
            });
        }
        CreateGuiAction(form_.get());
        CCommandConsole::Instance()->AddCommandListener(relay_);
        QObject::connect(CCommandConsole::Instance(), &CCommandConsole::Output, form_.get(),
                         [this](const QString& text, int) { console_ << text; });
    }
    void TearDown() override {
        CCommandConsole::Instance()->RemoveCommandListener(relay_);
        form_.reset();  // the rows unlink as their actions go
    }
    /// The command slot of `id`.
    void Slot(int id, std::function<void()> slot) { slots_[id] = std::move(slot); }
    int Runs(int id) const { return runs_.value(id); }

    std::unique_ptr<QWidget> form_;
    CActionRelay* relay_ = nullptr;
    QHash<int, std::function<void()>> slots_;
    QHash<int, int> runs_;
    QStringList console_;
};

// Action ids used by the tests.
enum : int {
    kProjectSetSimulatorCore = 180,
};
