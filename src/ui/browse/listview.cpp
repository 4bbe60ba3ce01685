// The native side of the browse: list view, scroll bar, corner box, keys.
#include "ui/browse/listview.h"

#include <commctrl.h>

#include <algorithm>

#include "ui/controls/control_common.h"

namespace vardello::ui::browse_native {
namespace {

// Codes other than 1 and 2 align left, including the 0 that INITLISTVIEWCOLUMNS supplies for a
// column without a justify entry.
int justify_format(int justify) {
  switch (justify) {
    case 1:
      return LVCFMT_RIGHT;
    case 2:
      return LVCFMT_CENTER;
    default:
      return LVCFMT_LEFT;
  }
}

void insert_column(HWND list, int position, const std::string& header, int width, int format) {
  LVCOLUMNA column{};
  column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
  column.fmt = format;
  column.cx = width;
  // The structure also serves for reading columns back, so its text pointer is not const; an
  // insert only reads from it, which makes the cast harmless.
  column.pszText = const_cast<char*>(header.c_str());
  column.iSubItem = position;
  list_message(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(position),
               reinterpret_cast<LPARAM>(&column));
}

// A key press posted to the list itself: its key-down and key-up come after
// the messages already queued, as typed keys would, but reach no other
// window, whichever window has the keyboard focus.
void press(HWND list, BYTE key) {
  // The scan code goes in bits 16 to 23 of the message's lParam, and the low 1 is the repeat
  // count. For VK_UP, scan code 0x48 gives 0x00480001.
  const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC)) << 16;
  PostMessageA(list, WM_KEYDOWN, key, scan | 1);
  // A key-up also carries bit 30 (the key was down before) and bit 31 (it is being released).
  PostMessageA(list, WM_KEYUP, key, scan | 1 | (LPARAM{1} << 30) | (LPARAM{1} << 31));
}

}  // namespace

HWND INITBROWSE(HWND parent, int col, int row, int width, int height, bool no_lines) {
  // The list view class has to be registered before CreateWindowExA can find it by name.
  detail::init_common_controls(ICC_LISTVIEW_CLASSES);
  HWND list = CreateWindowExA(
      WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
      WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_SHOWSELALWAYS | LVS_SINGLESEL | LVS_REPORT, col, row,
      width, height, parent, nullptr, detail::instance(), nullptr);
  if (list == nullptr) return nullptr;
  DWORD ex = LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP;
  if (!no_lines) ex |= LVS_EX_GRIDLINES;
  // The first `ex` is the mask of styles to change, the second their new values, so styles outside
  // it keep their state.
  list_message(list, LVM_SETEXTENDEDLISTVIEWSTYLE, ex, ex);
  return list;
}

void INITLISTVIEWCOLUMNS(HWND list, const std::vector<std::string>& headers,
                         const std::vector<int>& widths, const std::vector<int>& justify) {
  // Headers without a width, or widths without a header, are dropped.
  const std::size_t count = std::min(headers.size(), widths.size());
  auto justify_of = [&](std::size_t i) { return i < justify.size() ? justify[i] : 0; };
  // With headers A, B and justify 1, 0 the loop inserts A, A, B at positions 0, 1, 2; deleting
  // position 0 afterwards leaves a right-aligned A followed by B.
  const bool first_twice = count > 0 && justify_of(0) != 0;
  int position = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int format = justify_format(justify_of(i));
    if (i == 0 && first_twice) insert_column(list, position++, headers[0], widths[0], format);
    insert_column(list, position++, headers[i], widths[i], format);
  }
  if (first_twice) list_message(list, LVM_DELETECOLUMN, 0, 0);
}

void ADDLISTVIEWITEMS(HWND list, const std::vector<std::string>& texts) {
  LVITEMA item{};
  item.mask = LVIF_TEXT;
  // The current row count is the index just past the last row, so the new row is appended.
  item.iItem = static_cast<int>(list_message(list, LVM_GETITEMCOUNT, 0, 0));
  item.pszText = const_cast<char*>(texts.empty() ? "" : texts[0].c_str());
  const int at =
      static_cast<int>(list_message(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
  // Without a row there is nothing to attach the other cells to.
  if (at < 0) return;
  // Cell 0 is the item's own text, set by the insert; the others are sub-items numbered from 1.
  for (std::size_t i = 1; i < texts.size(); ++i) {
    LVITEMA sub{};
    sub.iSubItem = static_cast<int>(i);
    sub.pszText = const_cast<char*>(texts[i].c_str());
    list_message(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&sub));
  }
}

void LISTVIEWRESET(HWND list) { list_message(list, LVM_DELETEALLITEMS, 0, 0); }

int LISTVIEWGETCOUNTPERPAGE(HWND list) {
  return static_cast<int>(list_message(list, LVM_GETCOUNTPERPAGE, 0, 0));
}

// Finds the first selected row, not the first visible one. The search starts before row 0 and
// yields -1 when nothing is selected, so adding 1 gives a 1-based row or 0 for none.
int LISTVIEW_GETFIRSTITEM(HWND list) {
  return static_cast<int>(list_message(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                       MAKELPARAM(LVNI_SELECTED, 0))) +
         1;
}

void LISTVIEW_SETCURSEL(HWND list, int n) {
  const int count = static_cast<int>(list_message(list, LVM_GETITEMCOUNT, 0, 0));
  // Without this check n = 0 would send index -1, which LVM_SETITEMSTATE applies to every item.
  if (n < 1 || n > count) return;
  LVITEMA item{};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  list_message(list, LVM_SETITEMSTATE, static_cast<WPARAM>(n - 1), reinterpret_cast<LPARAM>(&item));
}

CellRect LISTVIEW_GETSUBITEMRECT(HWND list, int row, int column) {
  RECT r{};
  // The rectangle is also the request: `top` carries the column and `left` the kind of bounds, and
  // the reply overwrites both.
  r.top = column;
  r.left = LVIR_BOUNDS;
  if (!list_message(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row),
                    reinterpret_cast<LPARAM>(&r))) {
    return {};
  }
  // Sub-item 0's bounds are the whole row; its own width is its column's.
  int width = column == 0 ? LISTVIEW_GETCOLUMNWIDTH(list, 0) : r.right - r.left;
  return {r.top, r.left, width, r.bottom - r.top};
}

CellRect LISTVIEW_GETITEMRECT(HWND list, int row) {
  RECT r{};
  r.left = LVIR_LABEL;
  if (!list_message(list, LVM_GETITEMRECT, static_cast<WPARAM>(row),
                    reinterpret_cast<LPARAM>(&r))) {
    return {};
  }
  return {r.top, r.left, r.right - r.left, r.bottom - r.top};
}

// The amounts are relative pixels, positive dx moving the contents left: with the left edge at 0,
// a dx of 30 brings it to -30.
void LISTVIEW_SCROLL(HWND list, int dx, int dy) { list_message(list, LVM_SCROLL, dx, dy); }

HitCell LISTVIEW_HITTEST(HWND list, int y, int x) {
  LVHITTESTINFO info{};
  info.pt.x = x;
  info.pt.y = y;
  if (list_message(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&info)) < 0 ||
      info.iItem < 0) {
    return {};
  }
  // The message counts from 0, so item 0, sub-item 2 comes back as row 1, column 3.
  return {info.iItem + 1, info.iSubItem + 1};
}

int LISTVIEW_GETCOLUMNWIDTH(HWND list, int column) {
  return static_cast<int>(list_message(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
}

int LISTVIEW_HORIZONTALOFFSET(HWND list) {
  // With no rows the header says where the columns start.
  RECT r{};
  r.left = LVIR_BOUNDS;
  if (list_message(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r))) return r.left;
  HWND header = reinterpret_cast<HWND>(list_message(list, LVM_GETHEADER, 0, 0));
  if (header != nullptr) {
    RECT h{};
    if (SendMessageA(header, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&h))) {
      // The header item's rectangle is in the header's own coordinates; mapping it to the list's
      // client area brings in the header's shift when the list is scrolled sideways.
      POINT p{h.left, 0};
      MapWindowPoints(header, list, &p, 1);
      return p.x;
    }
  }
  return 0;
}

HWND INITVSCROLLBAR(HWND parent, int col, int row, int width, int height) {
  HWND bar = CreateWindowExA(0, "SCROLLBAR", "", WS_CHILD | WS_VISIBLE | SBS_VERT, col, row, width,
                             height, parent, nullptr, detail::instance(), nullptr);
  // move_thumb later narrows this range to the key count for tables under 100 keys.
  if (bar != nullptr) SETSCROLLRANGE(bar, 1, 100);
  return bar;
}

HWND INITVSCROLLBARBUTTON(HWND parent, int col, int row, int width, int height) {
  return CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_SUNKEN, col, row, width,
                         height, parent, nullptr, detail::instance(), nullptr);
}

void SETSCROLLRANGE(HWND bar, int min, int max) { SetScrollRange(bar, SB_CTL, min, max, TRUE); }

void SETSCROLLPOS(HWND bar, int position) { SetScrollPos(bar, SB_CTL, position, TRUE); }

void SETSCROLLPOSLATER(HWND bar, int position) {
  SetScrollPos(bar, SB_CTL, position, FALSE);
  // Passing FALSE above changes the position without repainting, so the old thumb would stay on
  // screen without this.
  InvalidateRect(bar, nullptr, TRUE);
}

int GETSCROLLPOS(HWND bar) { return GetScrollPos(bar, SB_CTL); }

int GETSCROLLRANGEMAX(HWND bar) {
  // browse_thumb_jump divides by this maximum and raises it to at least 1 first, so a 0 from here
  // does no harm there.
  int min = 0, max = 0;
  GetScrollRange(bar, SB_CTL, &min, &max);
  return max;
}

// The selection has not moved yet when these four return, so reading it straight afterwards still
// gives the old row.
void INSERTUP(HWND list) { press(list, VK_UP); }
void INSERTDOWN(HWND list) { press(list, VK_DOWN); }
void INSERTPRIOR(HWND list) { press(list, VK_PRIOR); }
void INSERTNEXT(HWND list) { press(list, VK_NEXT); }

}  // namespace vardello::ui::browse_native
