// The data-bound browse (control kind "BROWSE"): one page of the rows of a
// row source (ui/browse/row_source.h; the application's source is a table)
// in a report list view, in the source's order, with a vertical scroll bar of
// its own beside the list that shows where the selection stands among all
// rows.
//
// The browse holds exactly one page. It remembers the record number behind
// each row and refills the page from the source whenever the selection would
// leave it. Its value is the record number of the selected row. Every
// operation works inside a visit of the source, which puts back what the
// application had current: the browse never moves the application's record
// pointer.
//
// Reached from the application through GETPROPERTY(..., "VALUE"),
// SETPROPERTY(..., "VALUE", n) and DOMETHOD(..., "REFRESH"); the operations
// below take the browse by its control index.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/colour.h"
#include "ui/browse/row_source.h"
#include "ui/registry.h"

namespace vardello::ui {

struct BrowseOptions {
  std::string name;
  std::string parent;  // "" = the window being defined
  int col = 0, row = 0;
  int width = 240, height = 120;  // outer size, the scroll bar included
  std::vector<std::string> headers;
  std::vector<int> widths;  // pixels, one per column
  // The rows shown, one column per header.
  std::shared_ptr<RowSource> rows;
  int value = 0;
  std::vector<int> justify;  // per column 0 left, 1 right, 2 centre; missing = left
  std::string font_name;
  int font_size = 0;
  FontStyles font_styles;
  std::string tooltip;
  Action change, double_click, got_focus, lost_focus;
  std::vector<Action> header_click;  // one per column, or fewer
  bool no_lines = false;             // no grid lines
  bool no_vscroll = false;           // no scroll bar of its own
  OptionalColour back_colour, font_colour;
};

// Defines the browse: the list view with its columns, the scroll bar and the
// corner box under it. The browse is empty until its window is activated
// (which refreshes it) or it is refreshed. Returns the list view's handle.
HWND _DEFINEBROWSE(const BrowseOptions& options, CallSite where = CallSite());

// What a browse keeps besides the common control fields (its extension).
struct BrowseData : ControlExtension {
  HWND scroll_bar = nullptr;  // none without a scroll bar
  HWND corner_box = nullptr;  // sunken box under the scroll bar
  int scroll_bar_width = 0;   // 0 without a scroll bar
  std::vector<int> widths;    // column widths as the list view has them
  // The widths the definition gave, in 96-DPI units: a column the user has
  // not sized is this width at each resolution.
  std::vector<int> unit_widths;
  std::vector<std::string> headers;
  std::shared_ptr<RowSource> source;
  bool end_of_table = false;  // the last fill reached the end of the rows
  std::vector<std::uint32_t> rows;  // record number of each row, in row order
  std::vector<int> justify;
  // Per-row colours of the last fill: one list per row, one entry per column
  // (none: the list's own); none at all when the source colours no cells.
  using RowColours = std::vector<std::optional<Colour>>;
  std::optional<std::vector<RowColours>> row_back, row_fore;
  // What the thumb is measured by, noted by the last fill: the key (or
  // record) count, 0 = none, and the first row's key position (or record
  // number). The thumb stands for the selected row, this many rows below.
  std::int64_t scroll_count = 0;
  std::int64_t top_position = 0;
  // The cell a double click hit, while the double-click action runs
  // (1-based row and column; rectangle in the window's client area).
  int cell_row = 0, cell_col = 0;
  int cell_top = 0, cell_left = 0, cell_width = 0, cell_height = 0;
  bool width_refresh_posted = false;
};

// The browse's extension; nullptr when `index` is not a live browse.
BrowseData* browse_data(int index);

// ---- operations on the browse with control index `index`

// Fills the page from the source's current row, inside a visit of the
// source that the caller holds.
void _BROWSEUPDATE(int index);
// Refills the page keeping the selected record on the row it occupies.
void _BROWSEREFRESH(int index);
// The record number of the selected row; 0 when none or the source is not open.
Value _BROWSEGETVALUE(int index);
// Positions the page on `record`, on the middle row or nearer the top when
// fewer records precede it.
void _BROWSESETVALUE(int index, std::int64_t record);
void _BROWSEUP(int index);
void _BROWSEDOWN(int index);
void _BROWSEPRIOR(int index);
void _BROWSENEXT(int index);
void _BROWSEHOME(int index);
void _BROWSEEND(int index);
// Jumps to the record at thumb position `position`.
void browse_thumb_jump(int index, int position);
void _BROWSEONCHANGE(int index);
void _BROWSESYNC(int index);

// Rows per page of the list: fully visible rows, at least 1.
int browse_rows_per_page(int index);
// 1-based selected row, 0 when none.
int browse_selected_row(int index);

}  // namespace vardello::ui
