// The window layer's state: the window and control tables, the control kinds
// and the lookups by name, handle and command identifier (the property and
// method dispatch is properties.cpp).
#include "ui/registry.h"

#include <iterator>
#include <random>

#include "common/callstack.h"
#include "errors/errorsys.h"
#include "ui/controls.h"
#include "ui/controls/control_common.h"
#include "ui/window.h"

namespace vardello::ui {
namespace {

State*& state_slot() {
  static State* instance = nullptr;
  return instance;
}

std::map<std::string, ControlKindHooks>& kind_hooks() {
  static std::map<std::string, ControlKindHooks> hooks;
  // The native kinds are there before anyone asks, whatever the order of
  // start-up; the flag is set first because registering comes back here.
  static bool native_registered = false;
  if (!native_registered) {
    native_registered = true;
    detail::register_native_kinds();
  }
  return hooks;
}

std::function<int()>& command_id_source() {
  static std::function<int()> source;
  return source;
}

int default_command_id() {
  static std::minstd_rand engine(static_cast<unsigned>(GetTickCount()));
  return std::uniform_int_distribution<int>(1, 65000)(engine);
}

int index_of_key(const std::string& key) {
  auto it = state().names.find(key);
  return it == state().names.end() ? 0 : it->second;
}

}  // namespace

// ---- state

State& state() {
  if (state_slot() == nullptr) state_slot() = new State();
  return *state_slot();
}

void reset_state() {
  // The previous state's records hold fonts and brushes of windows that no
  // longer matter at start-up; it is simply replaced.
  state_slot() = new State();
}

WindowRecord& window_at(int index) { return state().windows[static_cast<std::size_t>(index - 1)]; }

ControlRecord& control_at(int index) {
  return state().controls[static_cast<std::size_t>(index - 1)];
}

int window_count() { return static_cast<int>(state().windows.size()); }
int control_count() { return static_cast<int>(state().controls.size()); }

std::string window_key(std::string_view window) { return upper(window); }

std::string control_key(std::string_view window, std::string_view control) {
  // The separator cannot occur in a name given as text.
  return upper(window) + '\0' + upper(control);
}

void register_control_kind(const std::string& kind, ControlKindHooks hooks) {
  kind_hooks()[kind] = std::move(hooks);
}

const ControlKindHooks* control_kind_hooks(const std::string& kind) {
  auto it = kind_hooks().find(kind);
  return it == kind_hooks().end() ? nullptr : &it->second;
}

// ---- window lookups

int GETFORMINDEX(const std::string& name) { return index_of_key(window_key(name)); }

bool _ISWINDOWDEFINED(const std::string& name) {
  int i = GETFORMINDEX(name);
  return i != 0 && !window_at(i).deleted;
}

bool _ISWINDOWACTIVE(const std::string& name) {
  return _ISWINDOWDEFINED(name) && window_at(GETFORMINDEX(name)).active;
}

const char* window_kind_letter(WindowKind kind) {
  // In the order of WindowKind.
  static constexpr const char* kLetters[] = {"", "A", "S", "C", "M", "P", "X"};
  static_assert(std::size(kLetters) == static_cast<std::size_t>(WindowKind::split_child) + 1);
  return kLetters[static_cast<std::size_t>(kind)];
}

std::string GETWINDOWTYPE(const std::string& name) {
  return _ISWINDOWDEFINED(name) ? window_kind_letter(window_at(GETFORMINDEX(name)).kind) : "";
}

HWND GETFORMHANDLE(const std::string& name) {
  return _ISWINDOWDEFINED(name) ? window_at(GETFORMINDEX(name)).handle : nullptr;
}

std::string GETFORMNAME(const std::string& name) {
  return _ISWINDOWDEFINED(name) ? window_at(GETFORMINDEX(name)).name : "";
}

// ---- control lookups

int GETCONTROLINDEX(const std::string& control, const std::string& window) {
  return index_of_key(control_key(window, control));
}

bool _ISCONTROLDEFINED(const std::string& control, const std::string& window) {
  int i = GETCONTROLINDEX(control, window);
  return i != 0 && !control_at(i).deleted;
}

HWND GETCONTROLHANDLE(const std::string& control, const std::string& window) {
  int i = GETCONTROLINDEX(control, window);
  return i != 0 ? control_at(i).handle : nullptr;
}

HWND GETCONTROLPARENTHANDLE(const std::string& control, const std::string& window) {
  int i = GETCONTROLINDEX(control, window);
  return i != 0 ? control_at(i).parent : nullptr;
}

HWND GETCONTROLCONTAINERHANDLE(const std::string& control, const std::string& window) {
  int i = GETCONTROLINDEX(control, window);
  return i != 0 ? control_at(i).container : nullptr;
}

int GETCONTROLID(const std::string& control, const std::string& window) {
  int i = GETCONTROLINDEX(control, window);
  return i != 0 ? control_at(i).id : 0;
}

std::string GETCONTROLTYPE(const std::string& control, const std::string& window) {
  int i = GETCONTROLINDEX(control, window);
  return i != 0 ? control_at(i).kind : "";
}

std::string GETCONTROLNAME(const std::string& control, const std::string& window) {
  int i = GETCONTROLINDEX(control, window);
  return i != 0 ? control_at(i).name : "";
}

Value GETCONTROLVALUE(const std::string& control, const std::string& window) {
  int i = GETCONTROLINDEX(control, window);
  return i != 0 ? control_at(i).value : Value();
}

// ---- reverse lookups

// The reverse lookups by handle remember their last answer: the messages of
// one window or control come in runs (a list's custom draw asks for the same
// list once per cell), and a remembered answer is checked against the table
// before it is used, so an entry that was freed or reused is looked up again.
namespace {

// The 1-based index of the live entry of `entries` with `handle`, 0 if none;
// `last` holds the previous answer's position.
template <typename Entry>
int index_by_handle(const std::vector<Entry>& entries, HWND handle, std::size_t& last) {
  if (handle == nullptr) return 0;
  auto matches = [&](std::size_t i) { return !entries[i].deleted && entries[i].handle == handle; };
  if (last < entries.size() && matches(last)) return static_cast<int>(last) + 1;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (matches(i)) {
      last = i;
      return static_cast<int>(i) + 1;
    }
  }
  return 0;
}

}  // namespace

int window_index_by_handle(HWND handle) {
  static std::size_t last = 0;
  return index_by_handle(state().windows, handle, last);
}

int control_index_by_handle(HWND handle) {
  static std::size_t last = 0;
  return index_by_handle(state().controls, handle, last);
}

int control_index_by_id(int id) {
  if (id == 0) return 0;
  for (int i = 1; i <= control_count(); ++i) {
    if (!control_at(i).deleted && control_at(i).id == id) return i;
  }
  return 0;
}

int control_index_by_parent(HWND parent, const std::string& kind) {
  for (int i = 1; i <= control_count(); ++i) {
    const ControlRecord& c = control_at(i);
    if (!c.deleted && c.parent == parent && (kind.empty() || c.kind == kind)) return i;
  }
  return 0;
}

std::string window_name_of(HWND handle) {
  int i = window_index_by_handle(handle);
  return i != 0 ? window_at(i).name : "";
}

// ---- entries

int _GETCONTROLFREE() {
  for (int i = 1; i <= control_count(); ++i) {
    if (control_at(i).deleted) return i;
  }
  state().controls.emplace_back();
  return control_count();
}

int window_entry_free() {
  for (int i = 1; i <= window_count(); ++i) {
    if (window_at(i).deleted) return i;
  }
  state().windows.emplace_back();
  return window_count();
}

int new_command_id() {
  for (;;) {
    int id = command_id_source() ? command_id_source()() : default_command_id();
    if (id < 3 || id > 65000) continue;
    if (control_index_by_id(id) == 0) return id;
  }
}

void set_command_id_source(std::function<int()> source) { command_id_source() = std::move(source); }

void erase_control(int index) {
  ControlRecord& c = control_at(index);
  if (c.deleted) return;
  if (const ControlKindHooks* hooks = control_kind_hooks(c.kind);
      hooks != nullptr && hooks->erase) {
    hooks->erase(index);
  }
  ControlRecord& record = control_at(index);
  if (!record.tooltip.empty()) detail::remove_control_tooltip(index);
  if (!record.name.empty()) {
    auto it = state().names.find(control_key(window_name_of(record.parent), record.name));
    if (it != state().names.end() && it->second == index) it->second = 0;
  }
  record = ControlRecord{};
}

// ---- dispatch

void fatal(const std::string& text) { errors::MSGVEXAERROR(text); }

void require_window(const std::string& window) {
  if (!_ISWINDOWDEFINED(window)) fatal("Window: " + window + " is not defined. Program terminated");
}

void require_control(const std::string& control, const std::string& window) {
  if (!_ISCONTROLDEFINED(control, window)) {
    fatal("Control: " + control + " Of " + window + " Not defined. Program Terminated");
  }
}

}  // namespace vardello::ui
