#pragma once
/// The shared vocabulary of the table and tree windows: the custom item-data
/// roles every model, the sort proxy, the delegates, the headers and the windows
/// speak, the column flag bits, the window flags of table windows and the view
/// state elements a restore can leave out.

#include <Qt>

enum TABLE_ROLES : int {
    ROLE_RAW_VALUE = 33,
    ROLE_RAW_VALUE_2 = 34,
    ROLE_PREV_VALUE = 35,
    ROLE_CHANGE_AGE = 36,
    ROLE_SORT_FIRST = 37,
    ROLE_ITEM_ID = 38,
    ROLE_RESIZE_ON_EXPAND = 41,
    ROLE_RESIZE_ON_COLLAPSE = 42,
    ROLE_DISPLAY_FORMAT = 43,
    ROLE_READ_STATE = 45,
    ROLE_ITEM_NUMBER = 46,
    ROLE_ITEM_TEXT = 47,
    ROLE_KEY_TEXT = 48,
    ROLE_EXPANDED = 49,
    ROLE_EXPORT_TEXT = 51,
    ROLE_BRANCH_PIXMAP = 52,
    ROLE_FILTER_DESCEND = 54,
    ROLE_VIEW_FILTERED = 55,
    ROLE_TOTAL_VALUE = 56,
    ROLE_TOTAL_PARTIAL = 57,
    ROLE_HAS_MENU = 58,
    ROLE_MENU_INDICATOR = 59,
    ROLE_SYNTAX = 60,
    ROLE_FIXED_ROW = 62,
    ROLE_COLUMN_FLAGS = 63,
    ROLE_TOTAL_ICON = 64,
    ROLE_TOTAL_AVERAGE = 65,
    ROLE_CHANGE_HIGHLIGHT = 66,
    ROLE_VALUE_FONT_COLUMN = 67,
    ROLE_TOOLTIP_TITLE_COLUMN = 68,
    ROLE_INACTIVE = 1032,
};

/// Column flag bits (horizontal header data of ROLE_COLUMN_FLAGS).
enum COLUMN_FLAGS : int {
    COL_NAME = 0x01,     ///< name font; filtered by text
    COL_VALUE = 0x02,    ///< value font
    COL_NUMERIC = 0x04,  ///< filtered by ranges; the filter does not descend below failures
    COL_HEX = 0x08,
    COL_DEC = 0x10,
    COL_BIN = 0x20,
    COL_FLOAT = 0x40,    ///< ranges are floating point
};

/// Read state of an item's target data.
enum READ_STATES : int { READ_STATE_NONE = 0, READ_STATE_VALID = 1, READ_STATE_REQUESTED = 2 };

/// Window flags of the table and tree windows (beside those of every window).
enum TABLE_WINDOW_FLAGS : int {
    WF_RESIZE_COL_ON_EXPAND = 0x0080,
    WF_RESIZE_COL_ON_COLLAPSE = 0x0100,
    WF_UNIQUE_ITEM_IDS = 0x2000,
    WF_INPUT_ROW = 0x4000,
};

/// Elements of a view state that RestoreState leaves out.
enum VIEW_STATE_ELEM_FLAGS : int {
    VIEW_STATE_ELEM_NONE = 1,
    VIEW_STATE_ELEM_COL_WIDTHS = 2,
    VIEW_STATE_ELEM_EXPANSION = 4,
    VIEW_STATE_ELEM_SCROLL_POS = 8,
    VIEW_STATE_ELEM_SORTING = 16,
    VIEW_STATE_ELEM_CURRENT_ITEM = 32,
};

/// Change ages: 1 changed at the latest update, 2 and 3 older, from 4 on no mark.
constexpr int kChangeAgeUnchanged = 4;
/// Ages stop here instead of wrapping to 0 (which would read as "reset").
constexpr int kChangeAgeMax = 255;
