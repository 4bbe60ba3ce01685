// Pieces shared by the browse's units (not part of the layer's interface).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "ui/browse.h"

namespace vardello::ui::browse_detail {

// True when the browse's source has rows to visit (its table is open).
bool table_open(const BrowseData& data);

// The native list view of the browse.
HWND list_of(int index);

// The browse's row showing `record`, 1-based; 0 when none.
int row_of(const BrowseData& data, std::int64_t record);

// What changed the selection: a refill of the page or a move inside it.
enum class SelectionMove { refill, within_page };

// Moves the thumb to the selected row (the first row when none is selected).
// A refill sets the scroll range and position; a move inside the page moves
// the thumb only below 100 keys, where one row is one step of the bar.
void move_thumb(int index, SelectionMove move);

// Lays out the scroll bar and the corner box beside the list for the
// columns' total width (a list wider than its client area gets a horizontal
// scroll bar, which the corner box sits beside).
void layout_scroll_bar(int index);

// Compares the stored column widths with the list view's; stores the changed
// ones and returns whether any changed.
bool take_column_widths(int index);

// Registers the control kind "BROWSE" with the registry (once).
void register_browse_kind();

}  // namespace vardello::ui::browse_detail
