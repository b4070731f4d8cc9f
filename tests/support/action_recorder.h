#pragma once
// Records the commands a window or pop-up runs, as "id: argument|argument":
// a QAction linked to each command row counts its triggers.
#include <QAction>
#include <QObject>
#include <QStringList>
#include <initializer_list>

#include "action_invocation.h"
#include "gui_actions.h"

struct ActionRecorder {
    QObject owner;
    QStringList runs;
    explicit ActionRecorder(std::initializer_list<int> ids) {
        for (int id : ids) {
            auto* action = new QAction(&owner);
            LinkAction(id, action);
            QObject::connect(action, &QAction::triggered,
                             [this, id] { runs << QString::number(id) + ": " + GetActionParameters(id).join(u'|'); });
        }
    }
};
