// The data-bound browse's definition and events on real windows
// (ui/browse/define.cpp): the layout of list, scroll bar and columns, clicks,
// double click and Enter, focus, header clicks and synchronisation, the wheel
// and scroll bar arrows as injected keys, column width changes, a table that
// is not open, and the fatal error of a value assigned inside its own change
// action. Throughout, the application's current area and record pointer must
// stay where the application left them.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "browse_support.h"

namespace vardello::ui::test {
namespace {

// ---- mouse, keys from outside, Enter

TEST_F(Browse, DoubleClickAndEnterRunTheActionWithTheClickedCell) {
  Register reg("DOUBLE", items(30));
  const auto order = reg.order();
  reg.go_to(order[0]);
  int runs = 0;
  int cell_row = -1, cell_col = -1;
  std::string control;
  BrowseOptions o = options_for(reg.alias());
  o.double_click = [&] {
    ++runs;
    cell_row = data().cell_row;
    cell_col = data().cell_col;
    control = state().event.control_name;
  };
  define_window(o);
  run_modal(kWindow, [&] {
    set_selection(3);
    const browse_native::CellRect r = browse_native::LISTVIEW_GETSUBITEMRECT(list(), 2, 1);
    POINT at{r.left + r.width / 2, r.top + r.height / 2};
    ClientToScreen(list(), &at);
    SetCursorPos(at.x, at.y);
    notify(NM_DBLCLK);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(cell_row, 3);
    EXPECT_EQ(cell_col, 2);
    EXPECT_EQ(control, kBrowse);
    EXPECT_EQ(data().cell_row, 0) << "the cell is forgotten after the action";
    // Enter while the list has the focus: the same action, without a cell.
    SetFocus(list());
    SendMessageA(GETFORMHANDLE(kWindow), WM_COMMAND, 1, 0);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(cell_row, 0);
    EXPECT_EQ(control, kBrowse);
  });
}

TEST_F(Browse, FocusHeaderClicksAndSynchronisationRunAsDefined) {
  Register reg("FOCUS", items(30));
  const auto order = reg.order();
  reg.go_to(order[0]);
  std::vector<std::string> events;
  BrowseOptions o = options_for(reg.alias());
  o.got_focus = [&] { events.push_back("got focus"); };
  o.lost_focus = [&] { events.push_back("lost focus"); };
  o.header_click = {nullptr, [&] { events.push_back("header 2"); }};
  define_window(o);
  run_modal(kWindow, [&] {
    events.clear();
    notify(NM_KILLFOCUS);
    notify(NM_SETFOCUS);
    NMLISTVIEW column{};
    column.hdr.hwndFrom = list();
    column.hdr.code = LVN_COLUMNCLICK;
    for (int c : {0, 1, 2}) {
      column.iSubItem = c;
      SendMessageA(GETFORMHANDLE(kWindow), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&column));
    }
    EXPECT_EQ(events, (std::vector<std::string>{"lost focus", "got focus", "header 2"}));
    // Synchronisation is off: the table's pointer stays; switched on, it
    // follows the selection.
    key(VK_DOWN);
    EXPECT_EQ(reg.pointer(), order[0]);
    state().browse_sync = true;
    key(VK_DOWN);
    state().browse_sync = false;
    EXPECT_EQ(reg.pointer(), order[2]);
  });
}

// A top-level window of this thread that counts the keys it is given.
class Bystander {
 public:
  Bystander() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VardelloBystander";
    RegisterClassA(&wc);
    handle_ = CreateWindowExA(0, wc.lpszClassName, "Bystander", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                              nullptr, nullptr, wc.hInstance, nullptr);
    keys() = 0;
  }
  ~Bystander() { DestroyWindow(handle_); }
  HWND handle() const { return handle_; }
  static int& keys() {
    static int count = 0;
    return count;
  }

 private:
  static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_KEYDOWN || message == WM_KEYUP) ++keys();
    return DefWindowProcA(window, message, wparam, lparam);
  }
  HWND handle_;
};

TEST_F(Browse, WheelAndScrollBarArrowsBecomeKeyPresses) {
  Register reg("WHEEL", items(60));
  const auto order = reg.order();
  reg.go_to(order[0]);
  define_window(options_for(reg.alias()));
  run_modal(kWindow, [&] {
    const int n = rows_per_page();
    HWND window = GETFORMHANDLE(kWindow);
    ASSERT_EQ(selected(), 1);
    {
      // The wheel turned over the list while another window has the
      // keyboard: the list moves, the other window gets no key.
      Bystander other;
      SetForegroundWindow(other.handle());
      SetFocus(other.handle());
      ASSERT_EQ(GetFocus(), other.handle());
      SendMessageA(list(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
      EXPECT_TRUE(pump_until([] { return selected() == 2; })) << "selected " << selected();
      SendMessageA(list(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
      EXPECT_TRUE(pump_until([] { return selected() == 1; })) << "selected " << selected();
      EXPECT_EQ(Bystander::keys(), 0) << "keys of the wheel reached another window";
    }
    SetForegroundWindow(window);
    SetFocus(list());
    // The wheel turned towards the user: one Down.
    SendMessageA(list(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    EXPECT_TRUE(pump_until([] { return selected() == 2; })) << "selected " << selected();
    SendMessageA(list(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
    EXPECT_TRUE(pump_until([] { return selected() == 1; })) << "selected " << selected();
    const LPARAM bar = reinterpret_cast<LPARAM>(data().scroll_bar);
    SendMessageA(window, WM_VSCROLL, SB_LINEDOWN, bar);
    EXPECT_TRUE(pump_until([] { return selected() == 2; })) << "selected " << selected();
    SendMessageA(window, WM_VSCROLL, SB_PAGEDOWN, bar);
    EXPECT_TRUE(pump_until([n] { return selected() == n; })) << "selected " << selected();
    SendMessageA(window, WM_VSCROLL, SB_PAGEDOWN, bar);
    EXPECT_TRUE(
        pump_until([&] { return rows().front() == order[static_cast<std::size_t>(n - 1)]; }));
    SendMessageA(window, WM_VSCROLL, SB_PAGEUP, bar);
    EXPECT_TRUE(pump_until([] { return selected() == 1; })) << "selected " << selected();
    SendMessageA(window, WM_VSCROLL, SB_LINEUP, bar);
    EXPECT_TRUE(
        pump_until([&] { return rows().front() == order[static_cast<std::size_t>(n - 2)]; }));
    EXPECT_EQ(GetFocus(), list());
    // No key is left held down.
    for (int vk : {VK_UP, VK_DOWN, VK_PRIOR, VK_NEXT}) EXPECT_EQ(GetAsyncKeyState(vk) & 0x8000, 0);
  });
}

// ---- column widths

TEST_F(Browse, ColumnWidthChangeRefillsThePageAndRelaysTheScrollBar) {
  Register reg("WIDTHS", items(60));
  const auto order = reg.order();
  reg.go_to(order[0]);
  BrowseOptions o = options_for(reg.alias());
  define_window(o);
  run_modal(kWindow, [&] {
    const int n = rows_per_page();
    key(VK_DOWN);
    key(VK_DOWN);
    RECT bar{};
    GetWindowRect(data().scroll_bar, &bar);
    EXPECT_EQ(bar.bottom - bar.top, o.height) << "columns narrower than the list";
    // Changed behind the browse's back: only a refill shows it.
    reg.set_reference(order[2], "WIDER");
    SendMessageA(list(), LVM_SETCOLUMNWIDTH, 1, 400);
    RedrawWindow(list(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_TRUE(pump_until([] { return cell(3, 2) == "WIDER"; }));
    EXPECT_EQ(data().widths[1], 400);
    EXPECT_EQ(selected(), 3);
    // The list's own horizontal scroll bar now takes room from the rows.
    EXPECT_LT(rows_per_page(), n);
    EXPECT_EQ(rows(), slice(order, 0, rows_per_page()));
    GetWindowRect(data().scroll_bar, &bar);
    EXPECT_EQ(bar.bottom - bar.top, o.height - GetSystemMetrics(SM_CYHSCROLL));
  });
}

TEST_F(Browse, ColumnWidthChangeKeepsTheLastRowSelected) {
  Register reg("LASTROW", items(60));
  const auto order = reg.order();
  reg.go_to(order[0]);
  define_window(options_for(reg.alias()));
  run_modal(kWindow, [&] {
    const int n = rows_per_page();
    key(VK_NEXT);
    ASSERT_EQ(selected(), n) << "Page Down leaves the last row selected";
    const RecordNumber chosen = value();
    // Wide enough for the list's horizontal scroll bar: the page gets shorter.
    SendMessageA(list(), LVM_SETCOLUMNWIDTH, 1, 400);
    RedrawWindow(list(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    ASSERT_TRUE(pump_until([n] { return rows_per_page() < n && !data().width_refresh_posted; }));
    const int shorter = rows_per_page();
    EXPECT_TRUE(pump_until([shorter] { return selected() == shorter; }))
        << "selected " << selected() << " of " << shorter;
    EXPECT_EQ(value(), chosen);
    // The next Down goes on from the chosen record.
    key(VK_DOWN);
    const auto at = std::find(order.begin(), order.end(), chosen);
    ASSERT_NE(at + 1, order.end());
    EXPECT_EQ(value(), *(at + 1));
  });
}

// ---- definition

TEST_F(Browse, DefinitionLaysOutListScrollBarAndColumns) {
  Register reg("DEFINE", items(3));
  BrowseOptions o = options_for(reg.alias());
  o.widths = {0, 150, 90};  // the first column is at least 2 wide
  o.justify = {1, 0, 2};
  o.tooltip = "Pick a row";
  define_window(o);
  const int w = GetSystemMetrics(SM_CXVSCROLL);
  RECT list_rect{}, bar{};
  GetWindowRect(list(), &list_rect);
  GetWindowRect(data().scroll_bar, &bar);
  EXPECT_EQ(list_rect.right - list_rect.left, o.width - w);
  EXPECT_EQ(list_rect.bottom - list_rect.top, o.height);
  EXPECT_EQ(bar.left, list_rect.right);
  EXPECT_EQ(bar.right - bar.left, w);
  EXPECT_EQ(thumb_max(), 100);
  EXPECT_EQ(data().widths[0], 2);
  EXPECT_EQ(SendMessageA(reinterpret_cast<HWND>(SendMessageA(list(), LVM_GETHEADER, 0, 0)),
                         HDM_GETITEMCOUNT, 0, 0),
            3);
  LVCOLUMNA column{};
  column.mask = LVCF_FMT;
  SendMessageA(list(), LVM_GETCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
  EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_RIGHT);
  const WindowRecord& window = window_at(GETFORMINDEX(kWindow));
  EXPECT_NE(std::find(window.data_controls.begin(), window.data_controls.end(), browse()),
            window.data_controls.end());
  EXPECT_EQ(GETCONTROLTYPE(kBrowse, kWindow), "BROWSE");
  EXPECT_EQ(control_at(browse()).tooltip, "Pick a row");
  run_modal(kWindow, [] {});
  EXPECT_FALSE(_ISCONTROLDEFINED(kBrowse, kWindow));
}

TEST_F(Browse, TableNotOpenReadsZeroAndRefreshEmptiesTheList) {
  auto reg = std::make_unique<Register>("GONE", items(20));
  reg->go_to(reg->order()[0]);
  define_window(options_for(reg->alias()));
  run_modal(kWindow, [&] {
    ASSERT_FALSE(rows().empty());
    reg.reset();  // the table is closed
    EXPECT_EQ(value(), 0u);
    key(VK_DOWN);
    key(VK_END);
    SETPROPERTY(kWindow, kBrowse, "VALUE", Value::integer(3));
    DOMETHOD(kWindow, kBrowse, "REFRESH");
    EXPECT_EQ(SendMessageA(list(), LVM_GETITEMCOUNT, 0, 0), 0);
  });
}

TEST(BrowseFatal, ValueAssignedInsideItsOwnChangeActionEndsTheProgram) {
  SetEnvironmentVariableA("VARDELLO_BROWSE_CHILD_ROOT", child_root().c_str());
  const ChildResult r = run_child("browse_value_in_change");
  remove_tree(child_root());
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_NE(r.box_text.find("\r\nBROWSE: Value property can't be changed inside ONCHANGE event. "
                            "Program Terminated\r\n"),
            std::string::npos)
      << r.box_text;
  EXPECT_NE(r.log.find("BROWSE: Value property can't be changed inside ONCHANGE event"),
            std::string::npos);
  EXPECT_EQ(r.trace, "change 2\n") << "the first assignment ran its change action";
}

}  // namespace

// The child: a main window with a browse whose change action assigns the
// browse's value again.
const std::vector<ChildScenario>& child_scenarios() {
  static const std::vector<ChildScenario> scenarios = {
      {"browse_value_in_change",
       [] {
         settings().date_format = "dd/mm/yyyy";
         char root[MAX_PATH] = {};
         GetEnvironmentVariableA("VARDELLO_BROWSE_CHILD_ROOT", root, MAX_PATH);
         scratch_root() = root;
         static Register reg("CHILD", items(10));
         WindowOptions main;
         main.name = "ChildMain";
         main.width = 400;
         main.height = 300;
         main.main = true;
         main.init = [] { SETPROPERTY("ChildMain", kBrowse, "VALUE", Value::integer(2)); };
         _DEFINEWINDOW(main);
         BrowseOptions o = options_for(reg.alias());
         o.change = [] {
           trace("change " +
                 std::to_string(GETPROPERTY("ChildMain", kBrowse, "VALUE").as_numeric().integer));
           SETPROPERTY("ChildMain", kBrowse, "VALUE", Value::integer(5));
           trace("went on");
         };
         _DEFINEBROWSE(o);
         _ENDWINDOW();
         _ACTIVATEWINDOW({"ChildMain"});
       }},
  };
  return scenarios;
}

}  // namespace vardello::ui::test
