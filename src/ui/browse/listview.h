// The native side of the browse: the report list view ("SysListView32"), the
// scroll bar and corner box beside it, and the injected key presses. Rows and
// columns are 1-based unless a function says otherwise.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace vardello::ui::browse_native {

// A cell or row rectangle as the browse uses it.
struct CellRect {
  int top = 0, left = 0, width = 0, height = 0;
};
struct HitCell {
  int row = 0, col = 0;  // 0, 0 when the point hits no cell
};

// Hands a message straight to the list view's own window procedure, as the
// browse's sub-class procedure would after looking at it: for the list
// view's own messages (LVM_*, WM_SETREDRAW), which the sub-class procedure
// passes on unchanged. Under Wine a SendMessage to a window of the thread is
// a system call into the window layer and a call back from it, and a refill
// sends the list a few hundred such messages. A list that is not (or no
// longer) sub-classed gets the message through SendMessageA.
LRESULT list_message(HWND list, UINT message, WPARAM wparam, LPARAM lparam);

// Creates the list view (report style, single selection, selection always
// shown, full-row select, header drag and drop, grid lines unless `no_lines`).
HWND INITBROWSE(HWND parent, int col, int row, int width, int height, bool no_lines);
// Inserts the columns; a first column that is not left-justified is
// inserted twice and its first copy deleted, since the list view's first
// column is always left-justified.
void INITLISTVIEWCOLUMNS(HWND list, const std::vector<std::string>& headers,
                         const std::vector<int>& widths, const std::vector<int>& justify);
// Appends one row with the texts of its cells.
void ADDLISTVIEWITEMS(HWND list, const std::vector<std::string>& texts);
void LISTVIEWRESET(HWND list);
int LISTVIEWGETCOUNTPERPAGE(HWND list);
int LISTVIEW_GETFIRSTITEM(HWND list);
// Selects and focuses row n; n outside the rows selects nothing new.
void LISTVIEW_SETCURSEL(HWND list, int n);
// 0-based row and column.
CellRect LISTVIEW_GETSUBITEMRECT(HWND list, int row, int column);
// The label area of a 0-based row.
CellRect LISTVIEW_GETITEMRECT(HWND list, int row);
void LISTVIEW_SCROLL(HWND list, int dx, int dy);
// The cell under client point (x, y).
HitCell LISTVIEW_HITTEST(HWND list, int y, int x);
// Width of a 0-based column.
int LISTVIEW_GETCOLUMNWIDTH(HWND list, int column);
// The left edge of row 0's bounds: minus the horizontal scroll offset.
int LISTVIEW_HORIZONTALOFFSET(HWND list);

// A vertical control scroll bar with range 1..100.
HWND INITVSCROLLBAR(HWND parent, int col, int row, int width, int height);
// The sunken box in the corner under the scroll bar.
HWND INITVSCROLLBARBUTTON(HWND parent, int col, int row, int width, int height);
void SETSCROLLRANGE(HWND bar, int min, int max);
void SETSCROLLPOS(HWND bar, int position);
// Moves the thumb to `position` and leaves the bar to be painted with the
// window's next paint, as the list's rows are, rather than at once.
void SETSCROLLPOSLATER(HWND bar, int position);
int GETSCROLLPOS(HWND bar);
int GETSCROLLRANGEMAX(HWND bar);

// One key press of Up, Down, Page Up, Page Down posted to the list view; it
// is processed after the current message.
void INSERTUP(HWND list);
void INSERTDOWN(HWND list);
void INSERTPRIOR(HWND list);
void INSERTNEXT(HWND list);

}  // namespace vardello::ui::browse_native
