#pragma once
/// The geometric state of one plot pane (`PlotViewport`), the widgets its input
/// handler works with (`PlotControls`), the pane's data-range callback, the time
/// scale and cursor pin tables, and the time texts of the time axis.
/// All times are signed 64-bit picoseconds.
#include <QString>
#include <QStringList>
#include <cstdint>

class QAction;
class QCheckBox;
class QComboBox;
class QSlider;
class QSplitter;
class CLongRangeScrollBar;

struct PlotViewport {
    int64_t CursorTime = 0;
    int CursorX = 0;
    /// The cursor's column truncated, not held at the drawable bounds: the time
    /// grid is laid out from it, also when the cursor is far outside the pane.
    double CursorColumn = 0;
    int64_t MouseTime = 0;
    int MouseX = 0;
    int64_t OffsetTime = 0;
    int OffsetX = 0;
    int64_t ViewportLeft = 0;
    int64_t ViewportRight = 0;
    int64_t ViewportWidth = 0;
    double ViewportTop = 0;
    double ViewportBottom = 0;
    double ViewportHeight = 0;
    int64_t ScrollAreaLeft = 0;
    int64_t ScrollAreaRight = 0;
    int64_t ScrollAreaWidth = 0;
    double ScrollAreaTop = 0;
    double ScrollAreaBottom = 0;
    double ScrollAreaHeight = 0;
    double RangeMax = 0;
    double RangeMin = 0;
    int64_t DataLeft = 0;
    int64_t DataRight = 0;
    int64_t DataWidth = 0;  ///< 0: no data
    double DataTop = 0;
    double DataBottom = 0;
    double DataHeight = 0;
    int64_t SelectionLeft = 0;
    int SelectionLeftX = 0;
    int64_t SelectionRight = 0;
    int SelectionRightX = 0;
    int64_t SelectionWidth = 0;  ///< 0: no selection
    int SelectionWidthX = 0;
    int64_t TimeGridStep = 0;
    double ValueGridStep = 0;
    double ValueGridPixels = 0;
    int64_t TimeOffset = 0;       ///< the pane's shift against the other panes
    int64_t PaneStartOffset = 0;  ///< from DataLeft to the pane's first sample
    double PixelWidth = 0;        ///< time per pixel
    double PixelHeight = 0;       ///< value per pixel
    double TimePerScrollUnit = 0;
    double ScrollUnitsPerTime = 0;
    double ValuePerScrollUnit = 0;
    double ScrollUnitsPerValue = 0;
    int PinPercent = 0;  ///< -1: cursor movable; 0..90: pinned at that percentage
    uint8_t DraggingCursor = 0;
    uint8_t OffsetFromFocus = 0;
    uint8_t OffsetMode = 0;
    uint8_t DrawPoints = 0;
    uint8_t ManualYScale = 0;
    uint8_t NoTimeAxis = 0;
    uint8_t NoMarkerHeads = 0;
    uint8_t CustomRange = 0;
    int TimeStampMode = 0;
};

/// The widgets one input handler works with; entries the window has no use for stay null.
struct PlotControls {
    QComboBox* comboBoxTimeScale = nullptr;      // 0
    QComboBox* comboBoxTimeStamps = nullptr;     // 1
    QComboBox* comboBoxPinCursor = nullptr;      // 2
    QCheckBox* checkBoxDrawPoints = nullptr;     // 3
    QSlider* sliderTimeScale = nullptr;          // 4
    CLongRangeScrollBar* scrollBarX = nullptr;   // 5
    CLongRangeScrollBar* scrollBarY = nullptr;   // 6
    CLongRangeScrollBar* scrollBarCursor = nullptr;  // 7
    QSplitter* splitter = nullptr;               // 8
    QAction* actionFitWidth = nullptr;           // 9
    QAction* actionFitHeight = nullptr;          // 10
    QAction* actionGoToCursor = nullptr;         // 11
    QAction* actionGoToTime = nullptr;           // 12
    QAction* actionAutoFitHeight = nullptr;      // 13
    QAction* unused14 = nullptr;                 // 14
    QAction* actionSetOffsetToCode = nullptr;    // 15
    QAction* actionSetYAxisRange = nullptr;      // 16
};

/// The pane's data range. On entry left/right are a time window (INT64_MIN + 1 and
/// INT64_MAX: no bound); on return the window clipped to the data, the value range
/// inside it (never empty) and, when asked, the pane's start offset.
using PlotDataRangeFn = void (*)(int64_t* left, int64_t* right, double* valueMin, double* valueMax,
                                 int64_t* paneStartOffset);

constexpr int kTimeScaleFitWidth = 34;
constexpr int kTimeScaleContinuous = 35;
constexpr int kTimeScaleCount = 36;
/// Equality threshold of the plot and graph code: the single-precision constant widened.
constexpr double kPlotEpsilon = static_cast<double>(1e-15f);
constexpr double kPlotFloatMax = 3.4028234663852886e38;

/// A pixel column as the int the pane draws at, truncated. A column far outside
/// the pane (a cursor billions of pixels away at a fine time scale) is held at
/// +-kPlotFarColumn: off any screen, and sums and differences of two columns
/// stay inside int.
constexpr int kPlotFarColumn = 1 << 28;
int PlotPixelColumn(double column);

/// The items of the time-scale combo box, in index order.
QStringList PlotTimeScaleTexts();
/// Picoseconds per division of a fixed scale; 0 for any other index.
int64_t PlotTimeScaleStep(int index);
/// The items of the pin-cursor combo box.
QStringList PlotPinCursorTexts();
/// -1 for "Cursor Movable" and any unknown index, else 10 x (index - 1).
int PlotPinPercent(int index);

/// Axis label of division i (i != 0): "+5 us", "-1.5 ms".
QString PlotAxisLabel(int64_t i, int64_t timeGridStep);
/// Cursor-relative time: sign (U+2212 for negative), then seconds with millisecond,
/// microsecond and (fine) nanosecond groups and " s".
QString FormatTimeText(int64_t time, bool fine, bool spaced);
/// The "PLOT INFO" listing, one line per entry.
QStringList PlotViewportDump(const PlotViewport& v);
