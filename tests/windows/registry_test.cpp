// The registry: lookups by name whatever their case, entries freed and
// reused, command identifiers, the value assignment, properties and centring.
#include "ui/registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <set>

#include "harness.h"
#include "ui/controls.h"
#include "ui/controls/control_common.h"
#include "ui/window.h"

namespace vardello::ui::test {
namespace {

// Adds to the window whose definition is open, so it must be called before _ENDWINDOW. `value`
// counts from 1.
void define_combo(const std::string& name, std::vector<std::string> items, int value) {
  ComboOptions o;
  o.name = name;
  o.col = 10;
  o.row = 10;
  o.items = std::move(items);
  o.value = value;
  _DEFINECOMBO(o);
}

void define_label(const std::string& name, const std::string& caption) {
  LabelOptions o;
  o.name = name;
  o.caption = caption;
  _DEFINELABEL(o);
}

// Predicts where the next window definition will land, so it must be called before that
// definition. Entries count from 1, which leaves 0 to say that none is free.
int first_free_window_entry() {
  for (int i = 1; i <= window_count(); ++i) {
    if (window_at(i).deleted) return i;
  }
  return 0;
}

// The same prediction for controls, which have their own table and their own numbering.
int first_free_control_entry() {
  for (int i = 1; i <= control_count(); ++i) {
    if (control_at(i).deleted) return i;
  }
  return 0;
}

// Takes the handles once under the defined spelling, then expects every other spelling to lead to
// the same entries, both while the window is only defined and until its release.
TEST(Registry, NamesAreFoundWhateverTheirCase) {
  _DEFINEMODALWINDOW(modal_options("Win_Case"));
  define_combo("Combo_3", {"In Bound", "Out Bound"}, 2);
  _ENDWINDOW();
  const HWND window = GETFORMHANDLE("Win_Case");
  const HWND combo = GETCONTROLHANDLE("Combo_3", "Win_Case");
  ASSERT_NE(window, nullptr);
  ASSERT_NE(combo, nullptr);

  struct Spelling {
    const char* window;
    const char* control;
  };
  for (const Spelling& s : {Spelling{"win_case", "combo_3"}, Spelling{"WIN_CASE", "COMBO_3"},
                            Spelling{"wIN_cASE", "cOMBO_3"}}) {
    SCOPED_TRACE(std::string(s.window) + "/" + s.control);
    EXPECT_TRUE(_ISWINDOWDEFINED(s.window));
    EXPECT_EQ(GETFORMINDEX(s.window), GETFORMINDEX("Win_Case"));
    EXPECT_EQ(GETFORMHANDLE(s.window), window);
    // The name comes back as it was defined, not as it was asked for.
    EXPECT_EQ(GETFORMNAME(s.window), "Win_Case");
    EXPECT_EQ(GETWINDOWTYPE(s.window), "M");
    EXPECT_TRUE(_ISCONTROLDEFINED(s.control, s.window));
    EXPECT_EQ(GETCONTROLHANDLE(s.control, s.window), combo);
    EXPECT_EQ(GETCONTROLPARENTHANDLE(s.control, s.window), window);
    EXPECT_EQ(GETCONTROLNAME(s.control, s.window), "Combo_3");
    EXPECT_EQ(GETCONTROLTYPE(s.control, s.window), "COMBO");
    // The property name is in lower case here and in capitals further down; its case does not
    // matter either.
    Value value = GETPROPERTY(s.window, s.control, "value");
    ASSERT_TRUE(value.is_numeric());
    EXPECT_EQ(value.as_numeric().integer, 2);
  }
  // Undefined names: false, 0 and "" without any error.
  EXPECT_FALSE(_ISWINDOWDEFINED("Win_Cas"));
  // "Win_Cas" is a prefix of "Win_Case": a lookup that compared only the shorter length would
  // wrongly find the window. "Combo_" below does the same for controls.
  EXPECT_EQ(GETFORMHANDLE("Win_Cas"), nullptr);
  EXPECT_EQ(GETWINDOWTYPE("Win_Cas"), "");
  EXPECT_EQ(GETFORMNAME("Win_Cas"), "");
  // The control exists, but in another window; a control is found only by its name together with
  // its window's.
  EXPECT_FALSE(_ISCONTROLDEFINED("Combo_3", kMainWindow));
  EXPECT_EQ(GETCONTROLHANDLE("Combo_3", kMainWindow), nullptr);
  EXPECT_EQ(GETCONTROLTYPE("Combo_", "Win_Case"), "");
  EXPECT_TRUE(GETCONTROLVALUE("Combo_", "Win_Case").is_nil());
  // Unknown property and method names do nothing; a read gives NIL.
  EXPECT_TRUE(GETPROPERTY("Win_Case", "Combo_3", "NOSUCHTHING").is_nil());
  EXPECT_TRUE(GETPROPERTY("Win_Case", "NOSUCHTHING").is_nil());
  SETPROPERTY("Win_Case", "Combo_3", "NOSUCHTHING", Value::integer(1));
  DOMETHOD("Win_Case", "Combo_3", "NOSUCHTHING");
  DOMETHOD("Win_Case", "NOSUCHTHING");
  // Still 2, so the unknown SETPROPERTY above, which carried a 1, did not fall through to the
  // value.
  EXPECT_EQ(GETPROPERTY("Win_Case", "Combo_3", "VALUE").as_numeric().integer, 2);

  // The step releases the window itself, so run_modal's own later step finds the handle changed
  // and leaves it alone.
  run_modal("Win_Case", [] {
    EXPECT_TRUE(_ISWINDOWACTIVE("WIN_CASE"));
    DOMETHOD("win_case", "release");
  });
  // Gone with its window: the keys map to 0.
  EXPECT_FALSE(_ISWINDOWDEFINED("Win_Case"));
  EXPECT_FALSE(_ISWINDOWACTIVE("Win_Case"));
  EXPECT_EQ(GETFORMINDEX("Win_Case"), 0);
  EXPECT_EQ(GETCONTROLINDEX("Combo_3", "Win_Case"), 0);
  EXPECT_EQ(GETCONTROLHANDLE("Combo_3", "Win_Case"), nullptr);
  // The saved handle shows that the window itself is destroyed, not just its registry entry.
  EXPECT_FALSE(IsWindow(window));
}

// Follows the entries of one window and its two controls through release and reuse, by index and
// by handle, since their names lead nowhere once they are freed.
TEST(Registry, FreedEntriesAreReusedAndAWindowCanBeDefinedAnew) {
  _DEFINEMODALWINDOW(modal_options("Reuse_A"));
  define_label("First", "1");
  define_label("Second", "2");
  _ENDWINDOW();
  // Indices and handles are saved now: after the release the names map to 0 and the entries are
  // cleared.
  const int window_a = GETFORMINDEX("Reuse_A");
  const int first = GETCONTROLINDEX("First", "Reuse_A");
  const int second = GETCONTROLINDEX("Second", "Reuse_A");
  // The lookups by handle, the last of each remembered.
  const HWND handle_a = GETFORMHANDLE("Reuse_A");
  const HWND first_handle = control_at(first).handle;
  const HWND second_handle = control_at(second).handle;
  ASSERT_NE(first_handle, nullptr);
  EXPECT_EQ(control_index_by_handle(first_handle), first);
  EXPECT_EQ(control_index_by_handle(second_handle), second);
  EXPECT_EQ(window_index_by_handle(handle_a), window_a);
  // With nothing to do inside, run_modal's scheduled release closes the window. The second control
  // was the last one looked up, so it is asked for first afterwards: a remembered answer that
  // outlived the release would show there.
  run_modal("Reuse_A", [] {});
  // Freed entries are no longer found by their old handles.
  EXPECT_EQ(control_index_by_handle(second_handle), 0);
  EXPECT_EQ(control_index_by_handle(first_handle), 0);
  EXPECT_EQ(window_index_by_handle(handle_a), 0);
  EXPECT_TRUE(window_at(window_a).deleted);
  EXPECT_EQ(window_at(window_a).name, "");
  EXPECT_EQ(window_at(window_a).handle, nullptr);
  EXPECT_TRUE(control_at(first).deleted);
  EXPECT_EQ(control_at(second).kind, "");

  // The next definitions take the first free entries, which include those
  // just freed.
  const int free_window = first_free_window_entry();
  const int free_control = first_free_control_entry();
  ASSERT_NE(free_window, 0);
  // Not necessarily equal, because windows released by earlier tests may have left a lower entry
  // free.
  EXPECT_LE(free_window, window_a);
  EXPECT_LE(free_control, std::min(first, second));
  _DEFINEMODALWINDOW(modal_options("Reuse_B"));
  define_label("Only", "x");
  _ENDWINDOW();
  EXPECT_EQ(GETFORMINDEX("Reuse_B"), free_window);
  EXPECT_EQ(GETCONTROLINDEX("Only", "Reuse_B"), free_control);
  // A reused entry is found by its new handle, and an entry found before is
  // found again after another.
  const HWND only_handle = GETCONTROLHANDLE("Only", "Reuse_B");
  // Each round mixes hits with misses on the old handles, and the second repeats the hits after
  // those misses, so a miss must not disturb what the lookup remembers.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(control_index_by_handle(only_handle), free_control);
    EXPECT_EQ(window_index_by_handle(GETFORMHANDLE("Reuse_B")), free_window);
    EXPECT_EQ(control_index_by_handle(second_handle), 0);
    EXPECT_EQ(window_index_by_handle(handle_a), 0);
  }
  run_modal("Reuse_B", [] {});

  // Defined again after its release, with a class of its name registered
  // anew, three times over.
  for (int round = 0; round < 3; ++round) {
    _DEFINEMODALWINDOW(modal_options("Reuse_A"));
    define_label("First", "again");
    _ENDWINDOW();
    // The window class carries the window's own name. Windows refuses to register a name that is
    // still registered in the same module, so the repeated rounds depend on the release removing
    // the class.
    WNDCLASSA info{};
    EXPECT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "Reuse_A", &info));
    EXPECT_EQ(info.lpfnWndProc, &WndProc);
    EXPECT_EQ(GETPROPERTY("Reuse_A", "First", "VALUE").as_character(), "again");
    run_modal("Reuse_A", [] {});
  }
}

// A 16 x 16 icon file with 32 bits per pixel: header, one directory entry,
// then the image (a bitmap header of twice the height, the colour pixels and
// the transparency mask).
std::string icon_file() {
  // Builds the file in memory, so the test needs no icon in the source tree. The fields must be
  // written in exactly this order, as the format has no markers between them.
  std::string bytes;
  // Low byte first, as icon files are stored: 32 becomes the bytes 20 00 in hexadecimal.
  auto put16 = [&bytes](int v) {
    bytes += static_cast<char>(v & 0xFF);
    bytes += static_cast<char>((v >> 8) & 0xFF);
  };
  // Low half first, for the same reason: the image size 1128 (0x468) becomes 68 04 00 00.
  auto put32 = [&](int v) {
    put16(v & 0xFFFF);
    put16((v >> 16) & 0xFFFF);
  };
  // A mask row has one bit per pixel, 2 bytes for 16 pixels, padded to 4, hence 16 * 4 = 64. With
  // the 40-byte bitmap header and 1024 bytes of colour the image takes 1128 bytes.
  const int pixels = 16 * 16 * 4, mask = 16 * 4, image = 40 + pixels + mask;
  put16(0), put16(1), put16(1);                                    // reserved, icon, one image
  bytes += '\x10', bytes += '\x10', bytes += '\0', bytes += '\0';  // 16 x 16
  // The offset 22 is the 6-byte file header plus the single 16-byte directory entry; the image
  // must start right there.
  put16(1), put16(32), put32(image), put32(22);                    // planes, bits, size, offset
  put32(40), put32(16), put32(32), put16(1), put16(32);
  // The remaining six fields of the bitmap header. The five values above fill 16 bytes and these
  // 24 more, which makes the 40 the header declares.
  for (int i = 0; i < 6; ++i) put32(0);
  // Stored low byte first, a pixel reads blue C0, green 80, red 20, alpha FF, so it is opaque. The
  // value is negative as an int; the masks in put16 and put32 cut off the extended sign bits.
  for (int i = 0; i < 16 * 16; ++i) put32(static_cast<int>(0xFF2080C0));
  // Zero bits in the mask mean that the pixel is drawn.
  bytes.append(static_cast<std::size_t>(mask), '\0');
  return bytes;
}

// Three windows: no icon name, a name without a file, and a real file. The first two must fall
// back to the same standard icon.
TEST(Registry, WindowIconComesFromAFileElseTheStandardIcon) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string path = std::string(temp) + "vardello-test-look.ico";
  {
    // The block ends with the file closed, so that its bytes are on disk before a window loads it.
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const std::string bytes = icon_file();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  // Windows shares its stock icons, so loading one again gives the same handle and comparing
  // handles is enough.
  const HICON standard = LoadIconA(nullptr, IDI_APPLICATION);
  struct Case {
    const char* window;
    std::string icon;
    bool standard;
  };
  const Case cases[] = {
      {"NoIcon", "", true}, {"MissingIcon", "No-such-look.ico", true}, {"FileIcon", path, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    WindowOptions o = modal_options(c.window);
    o.icon = c.icon;
    _DEFINEMODALWINDOW(o);
    _ENDWINDOW();
    // The icon is read from the window class. Each case has its own window name and so its own
    // class, which keeps one case's icon from showing up in the next.
    auto icon = reinterpret_cast<HICON>(GetClassLongPtrA(GETFORMHANDLE(c.window), GCLP_HICON));
    if (c.standard) {
      EXPECT_EQ(icon, standard);
    } else {
      ASSERT_NE(icon, nullptr);
      EXPECT_NE(icon, standard);
      ICONINFO info{};
      ASSERT_TRUE(GetIconInfo(icon, &info));
      BITMAP bitmap{};
      GetObjectA(info.hbmColor, sizeof bitmap, &bitmap);
      // The file holds 16 x 16 pixels, so a match with the system's icon size shows that loading
      // scaled the image.
      EXPECT_EQ(bitmap.bmWidth, GetSystemMetrics(SM_CXICON));  // the default icon size
      // GetIconInfo creates both bitmaps for the caller, who has to delete them; the icon itself
      // is not deleted here.
      DeleteObject(info.hbmColor);
      DeleteObject(info.hbmMask);
    }
    run_modal(c.window, [] {});
  }
  DeleteFileA(path.c_str());
}

TEST(Registry, CommandIdentifiersAreRedrawnWhileZeroOutOfRangeOrTaken) {
  // 0, 1 and 2 and 65001 are never handed out (Enter and Escape arrive as
  // commands 1 and 2); a number some control holds is drawn again.
  std::deque<int> draws = {0, 1, 2, 65001, 700, 700, 0, 65000};
  // Feeds the scripted draws. ItemA rejects 0, 1, 2 and 65001 and takes 700; ItemB rejects the
  // taken 700 and the 0 and takes 65000, the upper limit. Popups must draw nothing, or one of them
  // would have taken 700.
  set_command_id_source([&draws] {
    // An exhausted script gives a valid number, since front() on an empty deque is undefined.
    int next = draws.empty() ? 12345 : draws.front();
    if (!draws.empty()) draws.pop_front();
    return next;
  });
  _DEFINEMODALWINDOW(modal_options("Ids"));
  _DEFINEMAINMENU();
  _DEFINEMENUPOPUP("Popup");
  _DEFINEMENUITEM("A", nullptr, "ItemA");
  _DEFINEMENUITEM("B", nullptr, "ItemB");
  _ENDMENUPOPUP();
  _ENDMENU();
  _ENDWINDOW();
  // Back to the default source. The lambda refers to the local `draws`, so it must not stay
  // installed beyond this test.
  set_command_id_source(nullptr);
  EXPECT_EQ(GETCONTROLID("ItemA", "Ids"), 700);
  EXPECT_EQ(GETCONTROLID("ItemB", "Ids"), 65000);
  EXPECT_TRUE(draws.empty());
  // The default source: distinct identifiers in 3..65000 for many items.
  _DEFINECONTEXTMENU("Ids");
  // The window's definition is already closed, so the context menu was opened with the window's
  // name.
  for (int i = 0; i < 300; ++i) _DEFINEMENUITEM("x", nullptr, "Ctx" + std::to_string(i));
  _ENDMENU();
  // Starts with the two identifiers the main menu holds, so that a repeat of those counts as a
  // duplicate too.
  std::set<int> seen = {700, 65000};
  for (int i = 0; i < 300; ++i) {
    int id = GETCONTROLID("Ctx" + std::to_string(i), "Ids");
    EXPECT_GE(id, 3);
    EXPECT_LE(id, 65000);
    EXPECT_TRUE(seen.insert(id).second) << "identifier " << id << " handed out twice";
  }
  run_modal("Ids", [] {});
}

// A control kind whose value lives in the test, to watch the assignment.
struct Probe {
  Value value;
  // Counts the calls of the set hook; an assignment that is skipped leaves it unchanged.
  int assignments = 0;
};
// Global because the hooks stay registered after the test returns and so must not refer to its
// locals.
Probe g_probe;

TEST(Registry, ValueAssignmentDoesNothingWhenTypeAndValueAreUnchanged) {
  ControlKindHooks hooks;
  // Both hooks ignore the index they receive, as the test has just one control of this kind.
  hooks.get_value = [](int) { return g_probe.value; };
  hooks.set_value = [](int, const Value& v) {
    ++g_probe.assignments;
    g_probe.value = v;
  };
  register_control_kind("PROBE", hooks);
  _DEFINEMODALWINDOW(modal_options("Probe_Win"));
  _ENDWINDOW();
  // Registered directly, without a _DEFINE call, and after _ENDWINDOW, so the window is given by
  // name.
  detail::register_control("PROBE", "Probe", "Probe_Win", nullptr, 0, 0, 0, 0);

  const Date day = Date::from_ymd(2024, 1, 5);
  struct Case {
    Value current, assigned;
    bool runs;
  };
  // Each row is the value held, the value assigned and whether the set hook must run. Integer 5
  // and real 5.0 count as unchanged, while integer 1 and the text "1" do not.
  const Case cases[] = {
      {Value::integer(5), Value::integer(5), false},
      {Value::integer(5), Value::integer(6), true},
      {Value::integer(5), Value::real(5.0), false},  // equal numbers
      {Value::character("ABC"), Value::character("ABC"), false},
      {Value::character("ABC"), Value::character("AB"), true},  // exact, not prefix
      {Value::character("AB"), Value::character("ABC"), true},
      {Value::character(""), Value::character("x"), true},
      {Value::integer(1), Value::character("1"), true},  // type differs
      {Value::date(day), Value::date(day), false},
      {Value::date(day), Value::date(Date::from_ymd(2024, 1, 6)), true},
      {Value::logical(true), Value::logical(true), false},
      {Value::logical(true), Value::logical(false), true},
  };
  for (const Case& c : cases) {
    // Sets the held value behind the registry's back, so the count starts at 0 for each row.
    g_probe = Probe{c.current, 0};
    SETPROPERTY("Probe_Win", "probe", "VALUE", c.assigned);
    EXPECT_EQ(g_probe.assignments, c.runs ? 1 : 0)
        << c.current.type_letter() << " -> " << c.assigned.type_letter();
    // A skipped assignment must leave the old value's type and an executed one the new type: text
    // after "1" is assigned over integer 1.
    EXPECT_EQ(GETPROPERTY("Probe_Win", "Probe", "VALUE").type(),
              (c.runs ? c.assigned : c.current).type());
  }
  run_modal("Probe_Win", [] {});
}

TEST(Registry, CentringUsesTheWholeScreenAndKeepsTheSize) {
  // Odd sizes bring the rounding of the division into play, and the start at column 5, row 7 is
  // away from the centre, so the window has to move.
  WindowOptions o = modal_options("Centred", 301, 203);
  o.col = 5;
  o.row = 7;
  _DEFINEMODALWINDOW(o);
  _ENDWINDOW();
  HWND active = GetActiveWindow();
  DOMETHOD("Centred", "Center");
  RECT r{};
  GetWindowRect(GETFORMHANDLE("Centred"), &r);
  // The full screen size counts, taskbar included. On a screen of 1920 x 1080 the corner would be
  // at (1920 - 301) / 2 = 809 and (1080 - 203) / 2 = 438, both rounded down.
  EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 301) / 2);
  EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 203) / 2);
  EXPECT_EQ(r.right - r.left, 301);
  EXPECT_EQ(r.bottom - r.top, 203);
  EXPECT_EQ(GetActiveWindow(), active);  // moved without activating it
  // Defined but not yet activated, so centring must not show it either.
  EXPECT_FALSE(IsWindowVisible(GETFORMHANDLE("Centred")));
  run_modal("Centred", [] {});
}

TEST(Registry, WindowAndControlPropertiesReadAndWrite) {
  _DEFINEMODALWINDOW(modal_options("Props", 420, 260));
  define_label("Caption", "Before");
  TextBoxOptions text;
  text.name = "Text";
  text.col = 20;
  text.row = 40;
  _DEFINETEXTBOX(text);
  _ENDWINDOW();
  // The checks run from the window's own loop because the focused control and the visible state
  // mean something only once the window is active.
  run_modal("Props", [] {
    EXPECT_EQ(GETPROPERTY("Props", "TITLE").as_character(), "Props");
    SETPROPERTY("Props", "TITLE", Value::character("Renamed"));
    EXPECT_EQ(GETPROPERTY("Props", "title").as_character(), "Renamed");
    // Changing the title leaves the name alone, so the lookups by "Props" go on working.
    EXPECT_EQ(GETPROPERTY("Props", "NAME").as_character(), "Props");
    EXPECT_EQ(GETPROPERTY("Props", "WIDTH").as_numeric().integer, 420);
    EXPECT_EQ(GETPROPERTY("Props", "HEIGHT").as_numeric().integer, 260);
    SETPROPERTY("Props", "COL", Value::integer(33));
    SETPROPERTY("Props", "ROW", Value::integer(44));
    EXPECT_EQ(GETPROPERTY("Props", "COL").as_numeric().integer, 33);
    EXPECT_EQ(GETPROPERTY("Props", "ROW").as_numeric().integer, 44);
    // The first tab stop holds the focus after activation.
    EXPECT_EQ(GETPROPERTY("Props", "FOCUSEDCONTROL").as_character(), "Text");

    EXPECT_EQ(GETPROPERTY("Props", "Caption", "VALUE").as_character(), "Before");
    SETPROPERTY("Props", "Caption", "VALUE", Value::character("After"));
    // Written as VALUE and read back as CAPTION: for a label both are the same text.
    EXPECT_EQ(GETPROPERTY("Props", "Caption", "CAPTION").as_character(), "After");
    EXPECT_EQ(GETPROPERTY("Props", "Text", "COL").as_numeric().integer, 20);
    EXPECT_EQ(GETPROPERTY("Props", "Text", "ROW").as_numeric().integer, 40);
    SETPROPERTY("Props", "Text", "WIDTH", Value::integer(150));
    RECT r{};
    // Asks Windows for the real size, so that a property that only updated the registry would
    // fail.
    GetWindowRect(GETCONTROLHANDLE("Text", "Props"), &r);
    EXPECT_EQ(r.right - r.left, 150);
    SETPROPERTY("Props", "Text", "ENABLED", Value::logical(false));
    EXPECT_FALSE(IsWindowEnabled(GETCONTROLHANDLE("Text", "Props")));
    EXPECT_FALSE(GETPROPERTY("Props", "Text", "ENABLED").as_logical());
    DOMETHOD("Props", "Text", "HIDE");
    EXPECT_FALSE(IsWindowVisible(GETCONTROLHANDLE("Text", "Props")));
    EXPECT_FALSE(GETPROPERTY("Props", "Text", "VISIBLE").as_logical());
    // A released control is gone from the window and the registry.
    HWND caption = GETCONTROLHANDLE("Caption", "Props");
    // The handle was saved beforehand, because after the release the name no longer leads to it.
    DOMETHOD("Props", "Caption", "RELEASE");
    EXPECT_FALSE(_ISCONTROLDEFINED("Caption", "Props"));
    EXPECT_FALSE(IsWindow(caption));
  });
}

}  // namespace
}  // namespace vardello::ui::test
