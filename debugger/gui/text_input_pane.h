#pragma once
/// The body the console and the terminal windows share: a text viewer over a framed input
/// line with the arrow in front of it.

#include <QString>

class CTextViewer;
class CTextViewerStore;
class QFrame;
class QLabel;
class QLineEdit;
class QMainWindow;

struct TextInputPane {
    CTextViewer* viewer = nullptr;
    QFrame* inputFrame = nullptr;  ///< object name "frameLineEdit"
    QLabel* arrow = nullptr;
    QLineEdit* input = nullptr;  ///< object name "lineEdit"
};

/// Builds the pane as `window`'s central widget, its focus going to the input line. The
/// viewer ("textViewer") shows `store` in the monospaced application font; the arrow's
/// object name is `arrowName`.
TextInputPane BuildTextInputPane(QMainWindow* window, CTextViewerStore* store, const QString& arrowName);
