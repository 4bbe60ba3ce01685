// The status bar ("msctls_statusbar32", registered as the control
// "StatusBar" of kind "STATUSBAR"), defined part by part.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstring>
#include <numeric>
#include <string>

#include "common/callstack.h"
#include "ui/controls.h"
#include "ui/controls/control_common.h"
#include "ui/dpi.h"
#include "ui/window.h"

namespace vardello::ui {
namespace {

// The bar between _STARTSTATUSBAR and _ENDSTATUSBAR.
struct PendingBar {
  StatusBarOptions options;
  std::vector<StatusItemOptions> items;
};

PendingBar& pending() {
  static PendingBar bar;
  return bar;
}

// The parts' widths and right edges: every part after the first has its
// width (120 when none was given) at the window's resolution; the first has
// the rest of the window's outer width.
std::vector<int> part_right_edges(HWND parent, const std::vector<StatusItemOptions>& items,
                                  std::vector<int>& widths) {
  const UINT at = detail::layout_dpi(parent);
  const std::size_t count = items.size();
  widths.assign(count, 0);
  for (std::size_t i = 1; i < count; ++i) widths[i] = dpi::scale(items[i].width.value_or(120), at);
  RECT outer{};
  GetWindowRect(parent, &outer);
  if (count > 0) {
    widths[0] = (outer.right - outer.left) - std::accumulate(widths.begin() + 1, widths.end(), 0);
  }
  std::vector<int> right_edges(count);
  std::partial_sum(widths.begin(), widths.end(), right_edges.begin());
  return right_edges;
}

}  // namespace

void _STARTSTATUSBAR(const StatusBarOptions& options) { pending() = PendingBar{options, {}}; }

void _DEFINESTATUSBARITEM(const StatusItemOptions& options) { pending().items.push_back(options); }

void _ENDSTATUSBAR(CallSite where) {
  ProcFrame procedure("_ENDSTATUSBAR", where);
  PendingBar bar = std::move(pending());
  pending() = PendingBar{};
  const std::string window = detail::parent_window(bar.options.parent);
  HWND parent = GETFORMHANDLE(window);
  const std::size_t count = bar.items.size();
  std::vector<int> widths;
  const std::vector<int> right_edges = part_right_edges(parent, bar.items, widths);

  InitCommonControls();
  const int id = new_command_id();
  DWORD style = WS_CHILD | WS_VISIBLE | SBARS_TOOLTIPS;
  if (bar.options.top) style |= CCS_TOP;
  HWND handle = CreateWindowExA(0, STATUSCLASSNAMEA, nullptr, style, 0, 0, 0, 0, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                detail::instance(), nullptr);
  int index = detail::register_control("STATUSBAR", "StatusBar", window, handle, 0, 0, 0, 0);
  ControlRecord& c = control_at(index);
  c.id = id;
  detail::resolve_font(c, window, bar.options.font_name, bar.options.font_size,
                       bar.options.font_styles);
  detail::apply_font(index);

  auto parts = std::make_unique<StatusBarParts>();
  if (handle != nullptr && count > 0) {
    SendMessageA(handle, SB_SETPARTS, static_cast<WPARAM>(count),
                 reinterpret_cast<LPARAM>(right_edges.data()));
  }
  RECT client{};
  if (handle != nullptr) GetClientRect(handle, &client);
  const int icon_size = std::max(1, static_cast<int>(client.bottom - client.top) - 4);
  for (std::size_t i = 0; i < count && handle != nullptr; ++i) {
    const StatusItemOptions& item = bar.items[i];
    const std::string style_name = upper(item.style);
    WPARAM part = static_cast<WPARAM>(i);
    if (style_name == "FLAT") part |= SBT_NOBORDERS;
    if (style_name == "RAISED") part |= SBT_POPOUT;
    SendMessageA(handle, SB_SETTEXTA, part, reinterpret_cast<LPARAM>(item.text.c_str()));
    bool owned = false;
    HICON icon = detail::load_icon(item.icon, icon_size, owned);
    if (icon != nullptr) {
      SendMessageA(handle, SB_SETICON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(icon));
    }
    parts->icons.emplace_back(owned ? icon : nullptr);
    if (!item.tooltip.empty()) {
      SendMessageA(handle, SB_SETTIPTEXTA, static_cast<WPARAM>(i),
                   reinterpret_cast<LPARAM>(item.tooltip.c_str()));
    }
  }
  parts->items = std::move(bar.items);
  parts->widths = std::move(widths);
  control_at(index).extension = std::move(parts);
}

namespace detail {

void register_status_bar_kind() {
  ControlKindHooks hooks;
  // At the window's new resolution: the font, the parts' widths and the
  // bar's height (which its font decides).
  hooks.dpi_changed = [](int index, UINT) {
    apply_font(index);
    const ControlRecord& c = control_at(index);
    // The bar's least height is a small icon's, which the control takes from
    // the system's resolution when it is created.
    if (c.handle != nullptr) {
      SendMessageA(c.handle, SB_SETMINHEIGHT,
                   static_cast<WPARAM>(dpi::system_metric(SM_CYSMICON, layout_dpi(c.parent))), 0);
    }
    auto* parts = control_at(index).extension_as<StatusBarParts>();
    if (c.handle == nullptr || parts == nullptr || parts->items.empty()) return;
    const std::vector<int> edges = part_right_edges(c.parent, parts->items, parts->widths);
    SendMessageA(c.handle, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
    SendMessageA(c.handle, WM_SIZE, 0, 0);
  };
  // A click on a part runs that part's action.
  hooks.notify = [](int index, NMHDR* header, LRESULT&) {
    if (header->code != static_cast<UINT>(NM_CLICK)) return false;
    auto* mouse = reinterpret_cast<NMMOUSE*>(header);
    if (auto* parts = control_at(index).extension_as<StatusBarParts>()) {
      std::size_t part = static_cast<std::size_t>(mouse->dwItemSpec);
      if (part < parts->items.size()) {
        Action action = parts->items[part].action;
        _DOCONTROLEVENTPROCEDURE(action, index);
      }
    }
    return true;
  };
  // CAPTION n: the text of part n.
  hooks.get_property = [](int index, const std::string& property, int n, Value& out) {
    HWND handle = control_at(index).handle;
    if (n == 0 || property != "CAPTION" || handle == nullptr) return false;
    LRESULT length = SendMessageA(handle, SB_GETTEXTLENGTHA, static_cast<WPARAM>(n - 1), 0);
    std::string buffer(static_cast<std::size_t>(LOWORD(length)) + 1, '\0');
    SendMessageA(handle, SB_GETTEXTA, static_cast<WPARAM>(n - 1),
                 reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(std::strlen(buffer.c_str()));
    out = Value::character(buffer);
    return true;
  };
  register_control_kind("STATUSBAR", std::move(hooks));
}

}  // namespace detail
}  // namespace vardello::ui
