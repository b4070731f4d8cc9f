#pragma once
/// Changing the preference fonts: `CFontSizeWidget`, the pop-up over the
/// source view that zooms one font (Ctrl+wheel, a slider, buttons; save makes
/// the size permanent, reset reverts it), and `CFontBox`, the preferences
/// dialog's font chooser (list of font ids, font dialog, reset to default).
#include <QGroupBox>

#include "dockable_popup.h"

class QComboBox;
class QFrame;
class QLineEdit;
class QSlider;
class QToolButton;

class CFontSizeWidget : public CDockablePopup {
    Q_OBJECT
public:
    /// Builds the pop-up for a font id (the source window passes 9).
    CFontSizeWidget(QWidget* parent, int fontId);
    ~CFontSizeWidget() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    int FontId() const { return fontId_; }

    QFrame* frame = nullptr;
    QToolButton* buttonScaleDown = nullptr;
    QSlider* slider = nullptr;
    QToolButton* buttonScaleUp = nullptr;
    QToolButton* buttonSave = nullptr;
    QToolButton* buttonReset = nullptr;

signals:
    void FontSizeChanged(int pointSize);

public slots:
    void OnButtonSavePressed();
    void OnButtonResetPressed();
    void OnButtonScaleUpPressed();
    void OnButtonScaleDownPressed();
    void OnSliderValueChanged(int value);
    void LoadSettingsFromRegistry();
    void SaveSettingsToRegistry();

private:
    void SetSize(int pointSize);
    QPoint CentredPos() const;

    int fontId_;
};

class CFontBox : public QGroupBox {
    Q_OBJECT
public:
    explicit CFontBox(QWidget* parent = nullptr);
    void SetFontIds(const QList<int>& ids);
    /// The current item's font id; -1 without one.
    int GetCurrentFontId() const;
    void ApplyFont(int fontId, const QFont& font);

    QFrame* frameOuter = nullptr;
    QComboBox* comboBoxFont = nullptr;
    QFrame* frameFontChooser = nullptr;
    QLineEdit* editBoxFont = nullptr;
    QToolButton* buttonSelectFont = nullptr;
    QToolButton* buttonResetFont = nullptr;

public slots:
    void OnButtonSelectFontClicked();
    void OnButtonResetFontClicked();
    void OnCurrentFontChanged();

private:
    void UpdateItemFonts();
};

/// The font text of an id as `Edit.Font` takes it: blanks reduced, quoted.
QString FontCommandText(int fontId);
