// The browse's definition and its events: the list view's notifications
// (custom draw, keys, clicks, double click, focus, header clicks), the
// messages of its scroll bar, and SubClassFunc, which replaces the list
// view's window procedure to turn the mouse wheel into key presses and to
// keep the list view's own movement off the six navigation keys.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "common/callstack.h"
#include "ui/browse.h"
#include "ui/browse/internal.h"
#include "ui/browse/listview.h"
#include "ui/controls/control_common.h"
#include "ui/dpi.h"
#include "ui/window.h"

namespace vardello::ui {

using namespace browse_native;
using browse_detail::list_of;

namespace {

// The list views' own window procedures, by list. Kept in the process rather
// than as window properties: the sub-class procedure looks its list up for
// every message the list gets, and under Wine reading a window property is a
// request to the window server.
struct SubclassedList {
  HWND list;
  WNDPROC previous;
};
std::vector<SubclassedList>& subclassed_lists() {
  static std::vector<SubclassedList> lists;
  return lists;
}

WNDPROC previous_proc(HWND list) {
  for (const SubclassedList& s : subclassed_lists())
    if (s.list == list) return s.previous;
  return nullptr;
}

void forget_previous_proc(HWND list) {
  auto& lists = subclassed_lists();
  for (auto it = lists.begin(); it != lists.end(); ++it) {
    if (it->list == list) {
      lists.erase(it);
      return;
    }
  }
}
// Posted to the list view when a header divider was dragged: the refill waits
// until the paint that noticed it is over.
constexpr UINT kWidthsChanged = WM_APP + 0x31;

constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kWhite = 0xFFFFFF;

bool is_navigation_key(WPARAM key) {
  switch (key) {
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_HOME:
    case VK_END:
      return true;
    default:
      return false;
  }
}

int total_width(const BrowseData& d) {
  return std::accumulate(d.widths.begin(), d.widths.end(), 0);
}

// ---- events of the list view

void on_key(int index, WORD key) {
  switch (key) {
    case VK_UP:
      _BROWSEUP(index);
      break;
    case VK_DOWN:
      _BROWSEDOWN(index);
      break;
    case VK_PRIOR:
      _BROWSEPRIOR(index);
      break;
    case VK_NEXT:
      _BROWSENEXT(index);
      break;
    case VK_HOME:
      _BROWSEHOME(index);
      break;
    case VK_END:
      _BROWSEEND(index);
      break;
    default:
      break;
  }
}

// A click, right click or drag start: the selected row becomes the value.
void on_click(int index) {
  BrowseData* d = browse_data(index);
  const int s = browse_selected_row(index);
  if (d == nullptr || s == 0) return;
  control_at(index).value = Value::integer(d->rows[static_cast<std::size_t>(s - 1)]);
  // The list view has moved the selection before it reports the click.
  browse_detail::move_thumb(index, browse_detail::SelectionMove::within_page);
  _BROWSEONCHANGE(index);
}

void on_double_click(int index) {
  ProcFrame procedure("_BROWSEDOUBLECLICK");
  BrowseData* d = browse_data(index);
  if (d == nullptr) return;
  HWND list = list_of(index);
  const ControlRecord& c = control_at(index);
  const UINT at = detail::layout_dpi(c.parent);
  const int list_width = dpi::scale(c.width, at) - d->scroll_bar_width;
  POINT cursor{};
  GetCursorPos(&cursor);
  ScreenToClient(list, &cursor);
  HitCell hit = LISTVIEW_HITTEST(list, cursor.y, cursor.x);
  if (hit.col == 1) {
    LISTVIEW_SCROLL(list, -10000, 0);
    hit = LISTVIEW_HITTEST(list, cursor.y, cursor.x);
  } else if (hit.col > 1) {
    // Bring the whole cell into view, with a margin on the right.
    const CellRect cell = LISTVIEW_GETSUBITEMRECT(list, hit.row - 1, hit.col - 1);
    const int excess = cell.left + cell.width - list_width;
    if (excess > -20) {
      LISTVIEW_SCROLL(list, excess + 20, 0);
    } else if (cell.left < 0) {
      LISTVIEW_SCROLL(list, cell.left, 0);
    }
    hit = LISTVIEW_HITTEST(list, cursor.y, cursor.x);
  }
  if (hit.row > 0) {
    const CellRect cell = hit.col == 1 ? LISTVIEW_GETITEMRECT(list, hit.row - 1)
                                       : LISTVIEW_GETSUBITEMRECT(list, hit.row - 1, hit.col - 1);
    d->cell_row = hit.row;
    d->cell_col = hit.col;
    d->cell_top = dpi::scale(c.row, at) + cell.top;
    d->cell_left = dpi::scale(c.col, at) + cell.left;
    d->cell_width = cell.width;
    d->cell_height = cell.height;
  }
  Action action = c.double_click_action;
  _DOCONTROLEVENTPROCEDURE(action, index);
  // The action may have opened windows (and grown the tables) or closed this
  // one: the browse is looked up again.
  if (BrowseData* after = browse_data(index)) {
    after->cell_row = after->cell_col = 0;
    after->cell_top = after->cell_left = after->cell_width = after->cell_height = 0;
  }
}

LRESULT custom_draw(int index, NMLVCUSTOMDRAW* draw) {
  BrowseData* d = browse_data(index);
  if (d == nullptr) return CDRF_DODEFAULT;
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      if (!d->width_refresh_posted && browse_detail::take_column_widths(index)) {
        d->width_refresh_posted = true;
        PostMessageA(list_of(index), kWidthsChanged, 0, 0);
      }
      return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT:
      return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
      break;
    default:
      return CDRF_DODEFAULT;
  }
  const bool backs = d->row_back.has_value(), fores = d->row_fore.has_value();
  if (!backs && !fores) return CDRF_DODEFAULT;
  const std::size_t r = draw->nmcd.dwItemSpec;  // 0-based
  const int c = draw->iSubItem;                 // 0-based
  const auto colour_at = [&](const std::optional<std::vector<BrowseData::RowColours>>& rows) {
    std::optional<Colour> colour;
    if (rows && r < rows->size() && static_cast<std::size_t>(c) < (*rows)[r].size()) {
      colour = (*rows)[r][static_cast<std::size_t>(c)];
    }
    return colour;
  };
  COLORREF text = kBlack, back = kWhite;
  if (r < d->rows.size() && c >= 0) {
    const std::optional<Colour> b = colour_at(d->row_back), f = colour_at(d->row_fore);
    if (backs && fores) {
      if (b) {
        back = b->native();
        text = f ? f->native() : kBlack;
      }
    } else if (backs) {
      if (b) back = b->native();
    } else if (f) {
      text = f->native();
    }
  }
  draw->clrText = text;
  draw->clrTextBk = back;
  return CDRF_NEWFONT;
}

bool on_notify(int index, NMHDR* header, LRESULT& result) {
  result = 0;
  switch (header->code) {
    case NM_CUSTOMDRAW:
      result = custom_draw(index, reinterpret_cast<NMLVCUSTOMDRAW*>(header));
      return true;
    case LVN_KEYDOWN: {
      const WORD key = reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey;
      if (!is_navigation_key(key)) return false;
      on_key(index, key);
      result = 1;
      return true;
    }
    case NM_CLICK:
    case NM_RCLICK:
    case LVN_BEGINDRAG:
      on_click(index);
      return true;
    case NM_DBLCLK:
      on_double_click(index);
      return true;
    case NM_SETFOCUS: {
      Action action = control_at(index).got_focus_action;
      _DOCONTROLEVENTPROCEDURE(action, index);
      return true;
    }
    case NM_KILLFOCUS: {
      Action action = control_at(index).lost_focus_action;
      _DOCONTROLEVENTPROCEDURE(action, index);
      return true;
    }
    case LVN_COLUMNCLICK: {
      const int column = reinterpret_cast<NMLISTVIEW*>(header)->iSubItem;
      const auto& actions = control_at(index).header_click_actions;
      if (column >= 0 && static_cast<std::size_t>(column) < actions.size()) {
        Action action = actions[static_cast<std::size_t>(column)];
        _DOCONTROLEVENTPROCEDURE(action, index);
      }
      return true;
    }
    default:
      return false;
  }
}

// The arrows and page areas of the scroll bar become key presses on the
// list, so they take the same paths as the keyboard.
bool on_vscroll(int index, HWND bar, WPARAM wparam) {
  BrowseData* d = browse_data(index);
  if (d == nullptr || d->scroll_bar == nullptr || bar != d->scroll_bar) return false;
  HWND list = list_of(index);
  switch (LOWORD(wparam)) {
    case SB_LINEUP:
      SetFocus(list);
      INSERTUP(list);
      break;
    case SB_LINEDOWN:
      SetFocus(list);
      INSERTDOWN(list);
      break;
    case SB_PAGEUP:
      SetFocus(list);
      INSERTPRIOR(list);
      break;
    case SB_PAGEDOWN:
      SetFocus(list);
      INSERTNEXT(list);
      break;
    case SB_THUMBPOSITION:
      browse_thumb_jump(index, static_cast<short>(HIWORD(wparam)));
      break;
    default:
      break;
  }
  return true;
}

void on_enter(int index) {
  Action action = control_at(index).double_click_action;
  _DOCONTROLEVENTPROCEDURE(action, index);
}

void on_erase(int index) {
  BrowseData* d = browse_data(index);
  if (d == nullptr) return;
  if (d->scroll_bar != nullptr && IsWindow(d->scroll_bar)) DestroyWindow(d->scroll_bar);
  if (d->corner_box != nullptr && IsWindow(d->corner_box)) DestroyWindow(d->corner_box);
  d->scroll_bar = d->corner_box = nullptr;
}

// The window's resolution changed from `old_dpi`: the list, its font, its
// columns and the scroll bar at the new one; the page is filled again for the
// rows the list now holds, keeping the selected record on its row.
void on_dpi_changed(int index, UINT old_dpi) {
  BrowseData* d = browse_data(index);
  const ControlRecord& c = control_at(index);
  HWND list = c.handle;
  if (d == nullptr || list == nullptr) return;
  const UINT at = detail::layout_dpi(c.parent);
  if (d->scroll_bar != nullptr) d->scroll_bar_width = dpi::system_metric(SM_CXVSCROLL, at);
  // The font first: the list lays its header and rows out for it when it is
  // sized, and the page is as long as that layout says.
  detail::apply_font(index);
  MoveWindow(list, dpi::scale(c.col, at), dpi::scale(c.row, at),
             dpi::scale(c.width, at) - d->scroll_bar_width, dpi::scale(c.height, at), TRUE);
  for (std::size_t i = 0; i < d->widths.size(); ++i) {
    const int unit = i < d->unit_widths.size() ? d->unit_widths[i] : 0;
    // A column the user sized keeps its share; the others their given width.
    const int width = unit != 0 && d->widths[i] == dpi::scale(unit, old_dpi)
                          ? dpi::scale(unit, at)
                          : dpi::rescale(d->widths[i], old_dpi, at);
    list_message(list, LVM_SETCOLUMNWIDTH, i, MAKELPARAM(width, 0));
    d->widths[i] = LISTVIEW_GETCOLUMNWIDTH(list, static_cast<int>(i));
  }
  browse_detail::layout_scroll_bar(index);
  _BROWSEREFRESH(index);
  // The list finishes its layout for the new font from its queue: the page
  // is filled once more after that, for the rows it then holds.
  if (!d->width_refresh_posted) {
    d->width_refresh_posted = true;
    PostMessageA(list, kWidthsChanged, 0, 0);
  }
}

bool owns_focus(int index, HWND focus) {
  const BrowseData* d = browse_data(index);
  return d != nullptr && focus != nullptr && focus == d->scroll_bar;
}

Value get_value(int index) { return _BROWSEGETVALUE(index); }

void set_value(int index, const Value& value) {
  if (!value.is_numeric()) return;
  _BROWSESETVALUE(index, static_cast<std::int64_t>(value.as_numeric().as_double()));
}

LRESULT CALLBACK SubClassFunc(HWND list, UINT message, WPARAM wparam, LPARAM lparam) {
  const WNDPROC previous = previous_proc(list);
  if (previous == nullptr) return DefWindowProcA(list, message, wparam, lparam);
  switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      // The list's tooltip learns of the mouse from here (set_control_tooltip).
      if (int index = control_index_by_handle(list))
        detail::relay_tooltip_mouse(index, message, wparam, lparam);
      break;
    case WM_MOUSEWHEEL:
      if (GET_WHEEL_DELTA_WPARAM(wparam) > 0) {
        INSERTUP(list);
      } else {
        INSERTDOWN(list);
      }
      return CallWindowProcA(previous, list, WM_NULL, 0, 0);
    case WM_KEYDOWN:
      // The browse moves the selection itself; the list view's own movement
      // would move it a second time. The list view would report the key to
      // its parent before moving: the report is made here instead.
      if (is_navigation_key(wparam)) {
        NMLVKEYDOWN key{};
        key.hdr.hwndFrom = list;
        key.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(list));
        key.hdr.code = LVN_KEYDOWN;
        key.wVKey = static_cast<WORD>(wparam);
        SendMessageA(GetParent(list), WM_NOTIFY, key.hdr.idFrom, reinterpret_cast<LPARAM>(&key));
        return 0;
      }
      break;
    case kWidthsChanged:
      if (int index = control_index_by_handle(list)) {
        if (BrowseData* d = browse_data(index)) {
          d->width_refresh_posted = false;
          browse_detail::layout_scroll_bar(index);
          _BROWSEREFRESH(index);
        }
      }
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
      forget_previous_proc(list);
      break;
    default:
      break;
  }
  return CallWindowProcA(previous, list, message, wparam, lparam);
}

}  // namespace

namespace browse_native {

LRESULT list_message(HWND list, UINT message, WPARAM wparam, LPARAM lparam) {
  const WNDPROC previous = previous_proc(list);
  if (previous == nullptr) return SendMessageA(list, message, wparam, lparam);
  return CallWindowProcA(previous, list, message, wparam, lparam);
}

}  // namespace browse_native

namespace browse_detail {

void layout_scroll_bar(int index) {
  BrowseData* d = browse_data(index);
  if (d == nullptr || d->scroll_bar == nullptr) return;
  const ControlRecord& c = control_at(index);
  const UINT at = detail::layout_dpi(c.parent);
  const int w = d->scroll_bar_width;
  const int h = dpi::system_metric(SM_CYHSCROLL, at);
  const int col = dpi::scale(c.col, at), row = dpi::scale(c.row, at);
  const int width = dpi::scale(c.width, at), height = dpi::scale(c.height, at);
  const int x = col + width - w;
  if (total_width(*d) > width - w - 4) {
    MoveWindow(d->scroll_bar, x, row, w, height - h, TRUE);
    MoveWindow(d->corner_box, x, row + height - h, w, h, TRUE);
  } else {
    MoveWindow(d->scroll_bar, x, row, w, height, TRUE);
    MoveWindow(d->corner_box, x, row + height, 0, 0, TRUE);
  }
}

bool take_column_widths(int index) {
  BrowseData* d = browse_data(index);
  if (d == nullptr) return false;
  HWND list = list_of(index);
  bool changed = false;
  for (std::size_t i = 0; i < d->widths.size(); ++i) {
    const int now = LISTVIEW_GETCOLUMNWIDTH(list, static_cast<int>(i));
    if (now != d->widths[i]) {
      d->widths[i] = now;
      changed = true;
    }
  }
  return changed;
}

void register_browse_kind() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  ControlKindHooks hooks;
  hooks.get_value = get_value;
  hooks.set_value = set_value;
  hooks.refresh = _BROWSEREFRESH;
  hooks.notify = on_notify;
  hooks.vscroll = on_vscroll;
  hooks.enter = on_enter;
  hooks.erase = on_erase;
  hooks.owns_focus = owns_focus;
  hooks.dpi_changed = on_dpi_changed;
  hooks.value_reassigned_on_activation = true;
  register_control_kind("BROWSE", std::move(hooks));
}

}  // namespace browse_detail

HWND _DEFINEBROWSE(const BrowseOptions& o, CallSite where) {
  ProcFrame procedure("_DEFINEBROWSE", where);
  const std::string window = detail::parent_window(o.parent);
  detail::check_definition(o.name, window, detail::kStandardTexts);
  browse_detail::register_browse_kind();
  HWND parent = GETFORMHANDLE(window);

  const UINT at = detail::layout_dpi(parent);
  const int w = o.no_vscroll ? 0 : dpi::system_metric(SM_CXVSCROLL, at);
  HWND list = INITBROWSE(parent, dpi::scale(o.col, at), dpi::scale(o.row, at),
                         dpi::scale(o.width, at) - w, dpi::scale(o.height, at), o.no_lines);
  if (list != nullptr) {
    forget_previous_proc(list);  // a handle of a list destroyed without its last message
    subclassed_lists().push_back(
        {list, reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
                   list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubClassFunc)))});
  }

  const int index =
      detail::register_control("BROWSE", o.name, window, list, o.col, o.row, o.width, o.height);
  {
    ControlRecord& c = control_at(index);
    detail::resolve_font(c, window, o.font_name, o.font_size, o.font_styles);
    c.value = Value::integer(o.value);
    std::vector<Value> captions;
    for (const std::string& h : o.headers) captions.push_back(Value::character(h));
    c.picture = Value::array(std::move(captions));
    c.change_action = o.change;
    c.double_click_action = o.double_click;
    c.got_focus_action = o.got_focus;
    c.lost_focus_action = o.lost_focus;
    c.header_click_actions = o.header_click;
    c.back_colour = o.back_colour;
    c.font_colour = o.font_colour;

    auto data = std::make_unique<BrowseData>();
    data->scroll_bar_width = w;
    data->headers = o.headers;
    data->unit_widths = o.widths;
    if (!data->unit_widths.empty()) data->unit_widths[0] = std::max(data->unit_widths[0], 2);
    for (int unit : data->unit_widths) data->widths.push_back(dpi::scale(unit, at));
    data->source = o.rows;
    data->justify = o.justify;
    c.extension = std::move(data);
  }
  if (list != nullptr) detail::apply_font(index);
  if (list != nullptr && o.back_colour) {
    SendMessageA(list, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(o.back_colour->native()));
    SendMessageA(list, LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(o.back_colour->native()));
  }
  if (list != nullptr && o.font_colour) {
    SendMessageA(list, LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(o.font_colour->native()));
  }
  if (!o.tooltip.empty()) detail::set_control_tooltip(index, o.tooltip);

  BrowseData& d = *browse_data(index);
  if (list != nullptr) INITLISTVIEWCOLUMNS(list, d.headers, d.widths, d.justify);
  if (int wi = GETFORMINDEX(window)) window_at(wi).data_controls.push_back(index);
  // What the list view made of the widths (it has limits of its own).
  for (std::size_t i = 0; i < d.widths.size() && list != nullptr; ++i) {
    d.widths[i] = LISTVIEW_GETCOLUMNWIDTH(list, static_cast<int>(i));
  }
  if (!o.no_vscroll) {
    const int x = dpi::scale(o.col, at) + dpi::scale(o.width, at) - w;
    const int row = dpi::scale(o.row, at), height = dpi::scale(o.height, at);
    d.scroll_bar = INITVSCROLLBAR(parent, x, row, w, height);
    d.corner_box = INITVSCROLLBARBUTTON(parent, x, row + height, 0, 0);
    browse_detail::layout_scroll_bar(index);
  }
  return list;
}

}  // namespace vardello::ui
