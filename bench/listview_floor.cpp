// The floor of the register view's Page Down under Wine: a plain Win32
// program with nothing but a report list view of the register view's size,
// columns, font and styles, which refills its page of rows (texts of the
// register's kinds, two custom-drawn colour columns) on every Page Down,
// the way the register view refills its page. No table, no window layer of
// ours: what a refill costs the list view and the platform alone.
//
// A right click opens a context menu, the marker bench/app_wine.sh waits for
// after its key presses, as it does with the register.
//
// Like the register, it lays itself out at the screen's resolution: every
// size below is in units of a 96-DPI screen, scaled the way the register
// scales its own, so that the floor at any resolution holds the register
// view's page.
//
//   listview_floor.exe        (title "Vardello list view floor")
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <windowsx.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* kTitle = "Vardello list view floor";
constexpr int kColumns = 8;
constexpr int kWidths[kColumns] = {70, 90, 75, 80, 70, 80, 200, 70};
constexpr const char* kHeaders[kColumns] = {"Date",  "Reference", "In/Out",      "Via",
                                            "Items", "Origin",    "Description", "Forward"};
constexpr COLORREF kToday = RGB(192, 255, 192), kOther = RGB(200, 200, 200);
constexpr COLORREF kOut = RGB(255, 255, 128), kIn = RGB(192, 224, 255);

HWND g_list = nullptr;
int g_first = 0;  // number of the page's first row, counting from 0
COLORREF g_back[64][kColumns];

// The texts of row `n`, of the kinds and lengths the register shows.
void row_texts(int n, std::string (&texts)[kColumns]) {
  char date[16];
  std::snprintf(date, sizeof date, "%02d/%02d/%04d", 1 + n % 28, 1 + n / 28 % 12, 2024 - n / 336);
  texts[0] = date;
  texts[1] = "REF-" + std::to_string(100000 + n);
  texts[2] = n % 3 == 0 ? "Out Bound" : "In Bound";
  texts[3] = n % 2 == 0 ? "Courier" : "Post";
  texts[4] = n % 4 == 0 ? "Parcel" : "Letter";
  texts[5] = "Office " + std::to_string(n % 97);
  texts[6] = "Item " + std::to_string(n) + " received and entered in the register";
  texts[7] = "Clerk " + std::to_string(n % 13);
}

// One refill: every row deleted and the page added again from `first`, each
// row's colours kept for the custom draw, redrawn once, the last row
// selected.
void refill(int first) {
  const int rows = static_cast<int>(SendMessageA(g_list, LVM_GETCOUNTPERPAGE, 0, 0));
  SendMessageA(g_list, WM_SETREDRAW, FALSE, 0);
  SendMessageA(g_list, LVM_DELETEALLITEMS, 0, 0);
  for (int r = 0; r < rows && r < 64; ++r) {
    std::string texts[kColumns];
    const int n = first + r;
    row_texts(n, texts);
    for (int c = 0; c < kColumns; ++c) g_back[r][c] = CLR_NONE;
    g_back[r][0] = n % 5 == 0 ? kToday : kOther;
    g_back[r][2] = n % 3 == 0 ? kOut : kIn;
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(SendMessageA(g_list, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = const_cast<char*>(texts[0].c_str());
    const int at =
        static_cast<int>(SendMessageA(g_list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    for (int c = 1; c < kColumns; ++c) {
      LVITEMA sub{};
      sub.iSubItem = c;
      sub.pszText = const_cast<char*>(texts[c].c_str());
      SendMessageA(g_list, LVM_SETITEMTEXTA, static_cast<WPARAM>(at),
                   reinterpret_cast<LPARAM>(&sub));
    }
  }
  SendMessageA(g_list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(g_list, nullptr, TRUE);
  const int count = static_cast<int>(SendMessageA(g_list, LVM_GETITEMCOUNT, 0, 0));
  LVITEMA state{};
  state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageA(g_list, LVM_SETITEMSTATE, static_cast<WPARAM>(count - 1),
               reinterpret_cast<LPARAM>(&state));
}

LRESULT custom_draw(NMLVCUSTOMDRAW* draw) {
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
    case CDDS_ITEMPREPAINT:
      return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
      const auto row = static_cast<int>(draw->nmcd.dwItemSpec);
      const int column = draw->iSubItem;
      const COLORREF back =
          row >= 0 && row < 64 && column >= 0 && column < kColumns ? g_back[row][column] : CLR_NONE;
      draw->clrText = RGB(0, 0, 0);
      draw->clrTextBk = back == CLR_NONE ? RGB(255, 255, 255) : back;
      return CDRF_NEWFONT;
    }
    default:
      return CDRF_DODEFAULT;
  }
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lparam);
      if (header->hwndFrom != g_list) break;
      if (header->code == NM_CUSTOMDRAW) {
        return custom_draw(reinterpret_cast<NMLVCUSTOMDRAW*>(lparam));
      }
      if (header->code == LVN_KEYDOWN && reinterpret_cast<NMLVKEYDOWN*>(lparam)->wVKey == VK_NEXT) {
        const int rows = static_cast<int>(SendMessageA(g_list, LVM_GETCOUNTPERPAGE, 0, 0));
        g_first += rows - 1;  // the old last row becomes the first
        refill(g_first);
        return 1;
      }
      break;
    }
    case WM_CONTEXTMENU: {
      HMENU menu = CreatePopupMenu();
      AppendMenuA(menu, MF_STRING, 1, "Marker");
      TrackPopupMenu(menu, TPM_LEFTALIGN, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), 0, window,
                     nullptr);
      DestroyMenu(menu);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

// `units` of a 96-DPI screen in pixels at `dpi`.
int scaled(int units, int dpi) { return MulDiv(units, dpi, 96); }

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // The register declares itself aware of the resolution; so does the floor,
  // which then gets the screen's own.
  SetProcessDPIAware();
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&controls);
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = "VardelloListViewFloor";
  RegisterClassA(&window_class);
  HWND window =
      CreateWindowExA(0, window_class.lpszClassName, kTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                      CW_USEDEFAULT, scaled(800, dpi), scaled(480, dpi), nullptr, nullptr,
                      instance, nullptr);
  const int bar = GetSystemMetrics(SM_CXVSCROLL);
  g_list = CreateWindowExA(
      WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
      WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_SHOWSELALWAYS | LVS_SINGLESEL | LVS_REPORT,
      scaled(10, dpi), scaled(10, dpi), scaled(770, dpi) - bar, scaled(400, dpi), window, nullptr,
      instance, nullptr);
  // The register view's font: Arial of 9 points.
  HFONT font =
      CreateFontA(-(9 * dpi / 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                  OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_DONTCARE, "Arial");
  SendMessageA(g_list, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  const DWORD ex = LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP | LVS_EX_GRIDLINES;
  SendMessageA(g_list, LVM_SETEXTENDEDLISTVIEWSTYLE, ex, ex);
  for (int c = 0; c < kColumns; ++c) {
    LVCOLUMNA column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = scaled(kWidths[c], dpi);
    column.pszText = const_cast<char*>(kHeaders[c]);
    column.iSubItem = c;
    SendMessageA(g_list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(c),
                 reinterpret_cast<LPARAM>(&column));
  }
  ShowWindow(window, SW_SHOW);
  refill(0);
  SetFocus(g_list);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}
