// The register's windows at the screen's resolution, in-process: MAIN runs on
// a fixture register with the program's own main window, under a Wine prefix
// whose screen has the resolution given with --dpi=N (dpi_layout.sh sets it).
// Every window must be its 96-DPI layout scaled: the outer sizes, the
// controls' places, the register view's columns; every label's, button's,
// list's and header's text must fit its control in the control's own font;
// no two controls may overlap. WM_DPICHANGED, as Windows sends it when a
// window moves to a monitor of another resolution, must lay a window out
// again at the new one, keeping what it shows.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/date_search.h"
#include "app/entry_form.h"
#include "app/main_window.h"
#include "errors/errorsys.h"
#include "register/register.h"
#include "register/register_table.h"
#include "register/startup.h"
#include "steps.h"
#include "storage/dbcmd.h"
#include "storage/workarea.h"
#include "ui/browse.h"
#include "ui/dialogs.h"
#include "ui/dpi.h"
#include "ui/layer.h"
#include "ui/registry.h"
#include "ui/window.h"

namespace vardello::app::test {
namespace {

using namespace vardello::ui;
using namespace vardello::reg;
using ui::test::later_when;
using ui::test::pump_until;

UINT g_dpi = 0;  // the screen's resolution this run is made for (--dpi)

int px(int units, UINT dpi = g_dpi) { return MulDiv(units, static_cast<int>(dpi), 96); }

// ---- the fixture

bool write_fixture(const std::string& icon) {
  for (const char* f : {kRegisterFile, kNewestFirstIndexFile, kOldestFirstIndexFile}) {
    DeleteFileA(f);
  }
  if (reg::create_register_table(kRegisterFile)) return false;
  storage::DBUSEAREA(Value::logical(false), Value(), Value::character(kRegisterAlias), Value(),
                     Value(), Value::logical(false));
  const Date today = Date::today();
  for (int i = 0; i < 80; ++i) {
    storage::DBAPPEND();
    storage::FIELD_PUT(kSendDate, Value::date(Date::from_julian(today.julian() - i)));
    storage::FIELD_PUT(kReference, Value::character("REF-" + std::to_string(1000 + i)));
    storage::FIELD_PUT(kType, Value::character(i % 2 == 0 ? "Out Bound" : "In Bound"));
    storage::FIELD_PUT(kSendWays, Value::character("Registered Mail"));
    storage::FIELD_PUT(kFrom, Value::character("Fixture"));
  }
  storage::DBCLOSEAREA();
  // The main window's icon, from the working folder as the program looks for it.
  return icon.empty() || CopyFileA(icon.c_str(), "Look.ico", FALSE) != 0;
}

// ---- measuring

RECT rect_in_parent(HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

int width_of(const RECT& r) { return r.right - r.left; }
int height_of(const RECT& r) { return r.bottom - r.top; }

bool overlap(const RECT& a, const RECT& b) {
  RECT both{};
  return IntersectRect(&both, &a, &b) != 0;
}

std::string describe(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

// The extent of `text` in `window`'s own font (WM_GETFONT).
SIZE text_extent(HWND window, const std::string& text, HFONT font = nullptr) {
  if (font == nullptr) font = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return size;
}

int font_height(HWND window) {
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return metrics.tmHeight;
}

LOGFONTA logfont_of(HFONT font) {
  LOGFONTA described{};
  if (font == nullptr || GetObjectA(font, sizeof described, &described) == 0) return LOGFONTA{};
  return described;
}

std::string text_of(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

std::vector<std::string> combo_items(HWND combo) {
  std::vector<std::string> items;
  const int count = static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char text[256] = {};
    SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    items.push_back(text);
  }
  return items;
}

// The controls of `window` that have a window of their own, in definition order.
std::vector<int> controls_of(const std::string& window) {
  std::vector<int> found;
  HWND handle = GETFORMHANDLE(window);
  for (int c = 1; c <= control_count(); ++c) {
    const ControlRecord& r = control_at(c);
    if (!r.deleted && r.parent == handle && r.handle != nullptr) found.push_back(c);
  }
  return found;
}

// The part of a label that shows: labels lie below their siblings, so a
// control that starts inside a label's width hides the rest of it.
int visible_label_width(int label, const std::vector<int>& others) {
  const RECT own = rect_in_parent(control_at(label).handle);
  int right = own.right;
  for (int c : others) {
    const RECT r = rect_in_parent(control_at(c).handle);
    const bool beside = r.top < own.bottom && own.top < r.bottom;
    if (beside && r.left > own.left && r.left < right) right = r.left;
  }
  return right - own.left;
}

// Everything a window of the register must hold at resolution `dpi`: each
// control at its 96-DPI place scaled, each text whole in its control's font,
// no two controls over each other, all inside the client area.
//
// `frame_scaled` tells whether the window's frame (caption, borders, menu bar)
// is drawn at `dpi`, so that the client area is the scaled one; see
// frame_follows().
// `since` tells whether the window is as it was made or was moved since to a
// monitor of another resolution.
enum class Since { creation, move };
void check_window_layout(const std::string& window, UINT dpi, bool frame_scaled = true,
                         Since since = Since::creation) {
  SCOPED_TRACE(window + " at " + std::to_string(dpi) + " DPI");
  HWND form = GETFORMHANDLE(window);
  RECT client{};
  GetClientRect(form, &client);
  const std::vector<int> all = controls_of(window);
  ASSERT_FALSE(all.empty());
  const int arrow = ui::dpi::system_metric(SM_CXVSCROLL, static_cast<UINT>(dpi));

  std::vector<int> solid;  // controls that may not overlap one another
  for (int c : all) {
    const std::string& kind = control_at(c).kind;
    if (kind != "LABEL" && kind != "FRAME") solid.push_back(c);
  }

  for (int c : all) {
    const ControlRecord& r = control_at(c);
    SCOPED_TRACE(r.kind + " " + r.name);
    const RECT at = rect_in_parent(r.handle);
    RECT inside{};
    GetClientRect(r.handle, &inside);
    if (r.kind != "STATUSBAR") {
      EXPECT_EQ(at.left, px(r.col, dpi));
      EXPECT_EQ(at.top, px(r.row, dpi));
    }
    if (r.kind == "BROWSE") {
      // The list and its scroll bar share the view's width.
      const BrowseData* d = browse_data(c);
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(width_of(at) + d->scroll_bar_width, px(r.width, dpi));
      EXPECT_EQ(height_of(at), px(r.height, dpi));
      EXPECT_EQ(width_of(rect_in_parent(d->scroll_bar)), d->scroll_bar_width);
      EXPECT_EQ(d->scroll_bar_width, arrow);
    } else if (r.kind == "COMBO") {
      // Closed, a combo box is as high as its font makes it.
      EXPECT_EQ(width_of(at), px(r.width, dpi));
      EXPECT_GE(height_of(inside), font_height(r.handle));
      int widest = 0;
      for (const std::string& item : combo_items(r.handle)) {
        widest = std::max<int>(widest, text_extent(r.handle, item).cx);
      }
      EXPECT_LE(widest + arrow + px(4, dpi), width_of(inside)) << "widest item " << widest;
      EXPECT_EQ(SendMessageA(r.handle, CB_GETDROPPEDWIDTH, 0, 0), px(r.width, dpi));
    } else if (r.kind != "STATUSBAR") {
      EXPECT_EQ(width_of(at), px(r.width, dpi));
      EXPECT_EQ(height_of(at), px(r.height, dpi));
    }

    const std::string text = text_of(r.handle);
    const SIZE extent = text_extent(r.handle, text);
    if (r.kind == "LABEL") {
      EXPECT_LE(extent.cx, visible_label_width(c, solid)) << '"' << text << '"';
      EXPECT_LE(extent.cy, height_of(inside)) << '"' << text << '"';
    } else if (r.kind == "BUTTON") {
      EXPECT_LE(extent.cx + px(8, dpi), width_of(inside)) << '"' << text << '"';
      EXPECT_LE(extent.cy + px(4, dpi), height_of(inside)) << '"' << text << '"';
    } else if (r.kind == "FRAME") {
      EXPECT_LE(extent.cx + px(16, dpi), width_of(inside)) << '"' << text << '"';
    } else if (r.kind == "DATEPICK") {
      EXPECT_LE(extent.cx + arrow + px(4, dpi), width_of(inside)) << '"' << text << '"';
      EXPECT_LE(extent.cy, height_of(inside)) << '"' << text << '"';
      const LOGFONTA own =
          logfont_of(reinterpret_cast<HFONT>(SendMessageA(r.handle, WM_GETFONT, 0, 0)));
      EXPECT_EQ(own.lfHeight, -(r.font_size * static_cast<int>(dpi) / 72));
      const auto calendar_font =
          reinterpret_cast<HFONT>(SendMessageA(r.handle, DTM_GETMCFONT, 0, 0));
      if (since == Since::creation) {
        // Made at the system's resolution, the drop-down calendar keeps the
        // system's own font, as it always has.
        EXPECT_EQ(calendar_font, nullptr) << "the drop-down calendar's font";
      } else {
        // Moved to another resolution, it has the control's font made at it.
        const LOGFONTA calendar = logfont_of(calendar_font);
        EXPECT_EQ(calendar.lfHeight, own.lfHeight) << "the drop-down calendar's font";
        EXPECT_STREQ(calendar.lfFaceName, own.lfFaceName) << "the drop-down calendar's font";
      }
    } else if (r.kind == "TEXT") {
      EXPECT_LE(font_height(r.handle), height_of(inside));
    }
    EXPECT_GE(at.left, 0);
    EXPECT_GE(at.top, 0);
    if (frame_scaled) {
      EXPECT_LE(at.right, client.right);
      EXPECT_LE(at.bottom, client.bottom);
    }
  }

  // No two controls over each other; of a label, the text it shows counts.
  std::vector<std::pair<std::string, RECT>> areas;
  for (int c : solid) {
    // The status bar sits at the client area's bottom, wherever that is.
    if (!frame_scaled && control_at(c).kind == "STATUSBAR") continue;
    areas.emplace_back(control_at(c).name, rect_in_parent(control_at(c).handle));
  }
  for (int c : all) {
    if (control_at(c).kind == "BROWSE") {
      const BrowseData* d = browse_data(c);
      areas.emplace_back("scroll bar", rect_in_parent(d->scroll_bar));
    }
    if (control_at(c).kind != "LABEL") continue;
    const RECT at = rect_in_parent(control_at(c).handle);
    const SIZE extent = text_extent(control_at(c).handle, text_of(control_at(c).handle));
    areas.emplace_back(control_at(c).name + " text",
                       RECT{at.left, at.top, at.left + extent.cx, at.top + extent.cy});
  }
  for (std::size_t i = 0; i < areas.size(); ++i) {
    for (std::size_t j = i + 1; j < areas.size(); ++j) {
      EXPECT_FALSE(overlap(areas[i].second, areas[j].second))
          << areas[i].first << " " << describe(areas[i].second) << " and " << areas[j].first
          << " " << describe(areas[j].second);
    }
  }
}

void check_outer_size(const std::string& window, int width, int height, UINT dpi) {
  RECT r{};
  GetWindowRect(GETFORMHANDLE(window), &r);
  EXPECT_EQ(width_of(r), px(width, dpi)) << window;
  EXPECT_EQ(height_of(r), px(height, dpi)) << window;
}

// ---- the main window

HWND main_form() { return GETFORMHANDLE(kMainWindow); }
int view() { return GETCONTROLINDEX(kRegisterView, kMainWindow); }
HWND view_list() { return GETCONTROLHANDLE(kRegisterView, kMainWindow); }
const std::vector<int> kColumnWidths = {70, 90, 75, 80, 70, 80, 200, 70};

// The register view's columns at their widths scaled, each header's text whole.
void check_register_view(UINT dpi) {
  HWND list = view_list();
  HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
  ASSERT_NE(header, nullptr);
  const int edge = ui::dpi::system_metric(SM_CXEDGE, dpi);
  for (int i = 0; i < static_cast<int>(kColumnWidths.size()); ++i) {
    SCOPED_TRACE("column " + std::to_string(i + 1));
    EXPECT_EQ(SendMessageA(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(i), 0),
              px(kColumnWidths[static_cast<std::size_t>(i)], dpi));
    char text[64] = {};
    HDITEMA item{};
    item.mask = HDI_TEXT | HDI_WIDTH;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(header, HDM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    // The header keeps a margin of three edges on either side of its text.
    EXPECT_LE(text_extent(header, text).cx + 2 * 3 * edge, item.cxy) << '"' << text << '"';
  }
  RECT header_rect{};
  GetWindowRect(header, &header_rect);
  EXPECT_GE(height_of(header_rect), font_height(header));
  // A row is as high as the view's font needs.
  RECT row{};
  row.left = LVIR_BOUNDS;
  ASSERT_TRUE(SendMessageA(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row)));
  EXPECT_GE(height_of(row), font_height(list));
  LOGFONTA font{};
  GetObjectA(reinterpret_cast<HFONT>(SendMessageA(list, WM_GETFONT, 0, 0)), sizeof font, &font);
  EXPECT_EQ(font.lfHeight, -(9 * static_cast<int>(dpi) / 72));
}

// The status bar under the view, across the window, its text whole.
void check_status_bar(bool frame_scaled = true) {
  HWND bar = GETCONTROLHANDLE("StatusBar", kMainWindow);
  ASSERT_NE(bar, nullptr);
  RECT client{}, inside{};
  GetClientRect(main_form(), &client);
  GetClientRect(bar, &inside);
  const RECT at = rect_in_parent(bar);
  EXPECT_EQ(at.bottom, client.bottom);
  EXPECT_EQ(width_of(at), width_of(client));
  int edges[2] = {};
  ASSERT_EQ(SendMessageA(bar, SB_GETPARTS, 2, reinterpret_cast<LPARAM>(edges)), 1);
  RECT window{};
  GetWindowRect(main_form(), &window);
  EXPECT_EQ(edges[0], width_of(window));
  char text[256] = {};
  SendMessageA(bar, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(text));
  const SIZE extent = text_extent(bar, text);
  EXPECT_LE(extent.cx, width_of(inside)) << text;
  EXPECT_LE(extent.cy, height_of(inside)) << text;
  const RECT view_rect = rect_in_parent(view_list());
  if (frame_scaled) {
    EXPECT_LE(view_rect.bottom, at.top) << "the view runs under the status bar";
  }
}

// Each popup of the menu bar has the room its caption needs in the menu font.
void check_menu_bar() {
  HMENU bar = GetMenu(main_form());
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof metrics;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
  HFONT font = CreateFontIndirectA(&metrics.lfMenuFont);
  for (int i = 0; i < GetMenuItemCount(bar); ++i) {
    char text[64] = {};
    GetMenuStringA(bar, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    RECT item{};
    ASSERT_TRUE(GetMenuItemRect(main_form(), bar, static_cast<UINT>(i), &item));
    EXPECT_LE(text_extent(main_form(), text, font).cx, width_of(item)) << '"' << text << '"';
  }
  DeleteObject(font);
}

TEST(Resolution, IsTheScreensAndTheWindowsOwn) {
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), static_cast<int>(g_dpi));
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(ui::dpi::of_window(main_form()), g_dpi);
  EXPECT_EQ(window_at(GETFORMINDEX(kMainWindow)).dpi, g_dpi);
}

TEST(MainWindowLayout, IsThe96DpiLayoutScaled) {
  check_outer_size(kMainWindow, 800, 480, g_dpi);
  check_window_layout(kMainWindow, g_dpi);
  check_register_view(g_dpi);
  check_status_bar();
  check_menu_bar();
}

TEST(MainWindowLayout, IconsAreTheSizesOfTheirPlaces) {
  const HICON small = reinterpret_cast<HICON>(SendMessageA(main_form(), WM_GETICON, ICON_SMALL, 0));
  const HICON big = reinterpret_cast<HICON>(SendMessageA(main_form(), WM_GETICON, ICON_BIG, 0));
  ASSERT_NE(small, nullptr);
  ASSERT_NE(big, nullptr);
  for (auto [icon, metric] : {std::pair{small, SM_CXSMICON}, std::pair{big, SM_CXICON}}) {
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    GetObjectA(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, ui::dpi::system_metric(metric, g_dpi));
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
}

TEST(WaitWindowLayout, IsThe96DpiLayoutScaled) {
  check_outer_size(kWaitWindowName, 500, 40, g_dpi);
  SETPROPERTY(kWaitWindowName, "Message", "VALUE",
              Value::character("Searching date 20240229 availability!"));
  check_window_layout(kWaitWindowName, g_dpi);
}

// ---- the modal windows

void choose(const std::string& caption) {
  HMENU menu = GetSubMenu(GetMenu(main_form()), 0);
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    char text[64] = {};
    GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    if (caption == text) PostMessageA(main_form(), WM_COMMAND, GetMenuItemID(menu, i), 0);
  }
}

// Opens `window` through `open`, runs `check` inside it, and lets it go the
// way its buttons do: close permission first, then the release.
void inside_modal(const std::string& window, const std::function<void()>& open,
                  const std::function<void()>& check) {
  bool ran = false;
  later_when([window] { return _ISWINDOWACTIVE(window); },
             [&, window] {
               check();
               ran = true;
               run_state.may_close = true;
               DOMETHOD(window, "RELEASE");
             });
  open();
  EXPECT_TRUE(pump_until([&] { return ran && !_ISWINDOWDEFINED(window); })) << window;
}

void select_row(int row) {
  SendMessageA(view_list(), WM_KEYDOWN, VK_HOME, 0);
  for (int i = 1; i < row; ++i) SendMessageA(view_list(), WM_KEYDOWN, VK_DOWN, 0);
  ASSERT_EQ(browse_selected_row(view()), row);
}

TEST(EntryFormLayout, AddAndAmendAreThe96DpiLayoutScaled) {
  struct Case {
    const char* mode;
    std::function<void()> open;
  };
  const Case cases[] = {
      {"add", [] { choose("Add record"); }},
      {"amend", [] { PostMessageA(main_form(), WM_COMMAND, 1, 0); }},  // Enter on the view
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    select_row(2);
    SetFocus(view_list());
    inside_modal(kEntryForm, c.open, [] {
      check_outer_size(kEntryForm, 600, 320, g_dpi);
      check_window_layout(kEntryForm, g_dpi);
    });
  }
}

TEST(SearchWindowLayout, IsThe96DpiLayoutScaled) {
  inside_modal(kSearchWindow, [] { choose("Search date"); }, [] {
    check_outer_size(kSearchWindow, 400, 200, g_dpi);
    check_window_layout(kSearchWindow, g_dpi);
  });
}

// ---- a move to a monitor of another resolution

SIZE frame_size(HWND window) {
  RECT outer{}, client{};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  return SIZE{width_of(outer) - width_of(client), height_of(outer) - height_of(client)};
}

// Whether the platform draws the window's frame at its new resolution
// `dpi`, having drawn it `before` at the screen's. Windows does for a
// per-monitor window; Wine keeps every frame at the screen's resolution, and
// a window moved to another then has a client area that is not its layout's
// scaled, so what depends on the client area's size is not checked there.
bool frame_follows(HWND window, UINT dpi, SIZE before) {
  if (dpi == g_dpi) return true;
  const SIZE now = frame_size(window);
  const bool follows = now.cx != before.cx || now.cy != before.cy;
  if (!follows) {
    std::printf("note: the frame of a window at %u DPI stays at the screen's %u DPI here; the\n"
                "client area's size is not checked at %u DPI\n", dpi, g_dpi, dpi);
  }
  return follows;
}

// The resolution a window is moved to: another than the screen's.
UINT other_dpi() { return g_dpi == 96 ? 144 : 96; }

// WM_DPICHANGED as the system sends it: the new resolution and the
// rectangle it suggests, here the window's outer size scaled, same centre.
void move_to_dpi(HWND window, int width, int height, UINT dpi) {
  RECT now{};
  GetWindowRect(window, &now);
  const int cx = (now.left + now.right) / 2, cy = (now.top + now.bottom) / 2;
  RECT suggested{cx - px(width, dpi) / 2, cy - px(height, dpi) / 2, 0, 0};
  suggested.right = suggested.left + px(width, dpi);
  suggested.bottom = suggested.top + px(height, dpi);
  SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  RECT after{};
  GetWindowRect(window, &after);
  EXPECT_TRUE(EqualRect(&after, &suggested)) << describe(after) << " not " << describe(suggested);
}

TEST(DpiChange, MainWindowLaysItselfOutAgainKeepingTheSelectionAndScroll) {
  // Scrolled down two pages, the third row selected: a row that every
  // resolution's page holds.
  SendMessageA(view_list(), WM_KEYDOWN, VK_HOME, 0);
  SendMessageA(view_list(), WM_KEYDOWN, VK_NEXT, 0);
  SendMessageA(view_list(), WM_KEYDOWN, VK_NEXT, 0);
  for (int i = 0; i < 60 && browse_selected_row(view()) > 3; ++i) {
    SendMessageA(view_list(), WM_KEYDOWN, VK_UP, 0);
  }
  ASSERT_EQ(browse_selected_row(view()), 3);
  const BrowseData* d = browse_data(view());
  ASSERT_NE(d, nullptr);
  ASSERT_FALSE(d->rows.empty());
  const std::uint32_t first = d->rows.front();
  const int selected_row = browse_selected_row(view());
  const Value selected = GETPROPERTY(kMainWindow, kRegisterView, "VALUE");
  ASSERT_GT(first, 10u) << "the view is not scrolled";
  const SIZE frame = frame_size(main_form());

  for (UINT to : {other_dpi(), g_dpi}) {
    SCOPED_TRACE("moved to " + std::to_string(to) + " DPI");
    move_to_dpi(main_form(), 800, 480, to);
    EXPECT_EQ(window_at(GETFORMINDEX(kMainWindow)).dpi, to);
    // The page is filled again for the rows the list holds at the new size.
    EXPECT_TRUE(pump_until([] {
      return static_cast<int>(browse_data(view())->rows.size()) == browse_rows_per_page(view());
    })) << browse_data(view())->rows.size() << " rows on a page of " << browse_rows_per_page(view());
    const bool frame_scaled = frame_follows(main_form(), to, frame);
    check_window_layout(kMainWindow, to, frame_scaled, Since::move);
    check_register_view(to);
    check_status_bar(frame_scaled);
    EXPECT_TRUE(GETPROPERTY(kMainWindow, kRegisterView, "VALUE").equals(selected));
    EXPECT_EQ(browse_selected_row(view()), selected_row);
    ASSERT_FALSE(browse_data(view())->rows.empty());
    EXPECT_EQ(browse_data(view())->rows.front(), first);
  }
}

TEST(DpiChange, EntryFormKeepsWhatWasTypedAndChosen) {
  inside_modal(kEntryForm, [] { choose("Add record"); }, [] {
    HWND form = GETFORMHANDLE(kEntryForm);
    const std::vector<std::pair<const char*, const char*>> typed = {
        {"Control_3", "A-123/x"}, {"Edit_1", "Head office"}, {"Edit_3", "Accounts"},
        {"Edit_2", "Quarterly statements, three copies"}};
    for (const auto& [box, text] : typed) SetWindowTextA(GETCONTROLHANDLE(box, kEntryForm), text);
    SendMessageA(GETCONTROLHANDLE("Combo_2", kEntryForm), CB_SETCURSEL, 4, 0);
    SendMessageA(GETCONTROLHANDLE("Edit_2", kEntryForm), EM_SETSEL, 3, 9);
    const SIZE frame = frame_size(form);
    for (UINT to : {other_dpi(), g_dpi}) {
      SCOPED_TRACE("moved to " + std::to_string(to) + " DPI");
      move_to_dpi(form, 600, 320, to);
      check_window_layout(kEntryForm, to, frame_follows(form, to, frame), Since::move);
      for (const auto& [box, text] : typed) {
        EXPECT_EQ(text_of(GETCONTROLHANDLE(box, kEntryForm)), text) << box;
      }
      EXPECT_EQ(GETPROPERTY(kEntryForm, "Combo_2", "VALUE").as_numeric().integer, 5);
      DWORD start = 0, end = 0;
      SendMessageA(GETCONTROLHANDLE("Edit_2", kEntryForm), EM_GETSEL,
                   reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
      EXPECT_EQ(start, 3u);
      EXPECT_EQ(end, 9u);
    }
  });
}

// ---- the run

int g_result = 1;

void run_tests_then_close() {
  g_result = RUN_ALL_TESTS();
  set_program_end([] {
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(g_result));
  });
  SendMessageA(main_form(), WM_SYSCOMMAND, SC_CLOSE, 0);
  std::printf("the main window did not end the program\n");
  std::fflush(nullptr);
  ExitProcess(6);
}

void window_stage_with_tests(CallSite) {
  define_main_window();
  _CENTERWINDOW(kMainWindow);
  later_when([] { return _ISWINDOWACTIVE(kWaitWindowName); }, [] { run_tests_then_close(); });
  _ACTIVATEWINDOW({kMainWindow});
}

}  // namespace
}  // namespace vardello::app::test

// Usage: dpi_layout_tests --dpi=N [--icon=FILE.ico] [gtest options]
int main(int argc, char** argv) {
  using namespace vardello;
  testing::InitGoogleTest(&argc, argv);
  std::string icon;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--dpi=", 0) == 0) app::test::g_dpi = static_cast<UINT>(std::atoi(arg.c_str() + 6));
    if (arg.rfind("--icon=", 0) == 0) icon = arg.substr(7);
  }
  if (app::test::g_dpi == 0) {
    std::fprintf(stderr, "usage: dpi_layout_tests --dpi=N [--icon=FILE.ico]\n");
    return 2;
  }
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string folder =
      std::string(temp) + "vardello-dpi-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(folder.c_str(), nullptr);
  SetCurrentDirectoryA(folder.c_str());
  if (!app::test::write_fixture(icon)) {
    std::fprintf(stderr, "no fixture register or icon in %s\n", folder.c_str());
    return 8;
  }
  ui::install_window_layer();
  errors::ERRORSYS();
  errors::set_stop_box([](const std::string& text, const std::string&) {
    std::fprintf(stderr, "unexpected fatal error:\n%s\n", text.c_str());
  });
  errors::set_process_end([] {
    std::fflush(nullptr);
    ExitProcess(3);
  });
  reg::MAIN(app::test::window_stage_with_tests);
  std::printf("MAIN came back\n");
  return 7;
}
