// The generic work-area defaults, the driver registry and the process-wide
// table of work areas.
#include "storage/workarea.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/text.h"
#include "common/value.h"
#include "storage/dbf1.h"
#include "storage/dbfntx1/ntx_area.h"
#include "storage/error_codes.h"

namespace vardello::storage {

// ---- generic defaults

WorkArea::WorkArea(std::string driver_name) : driver_name_(std::move(driver_name)) {}
WorkArea::~WorkArea() = default;

ErrorAnswer WorkArea::RaiseError(Error& e) {
  e.severity = ES_ERROR;
  e.subsystem = driver_name_;
  if (e.description.empty()) e.description = error_description(e.gencode);
  return raise_error(e);
}

bool WorkArea::unsupported(const char* operation) {
  Error e = Error::make(EG_UNSUPPORTED, subcode::kNone, driver_name_);
  e.operation = operation;
  RaiseError(e);
  return false;
}

bool WorkArea::GoTo(RecordNumber) { return unsupported("GoTo"); }
bool WorkArea::GoToId(const Value&) { return unsupported("GoToId"); }
bool WorkArea::GoTop() { return unsupported("GoTop"); }
bool WorkArea::GoBottom() { return unsupported("GoBottom"); }
bool WorkArea::Skip(long) { return unsupported("Skip"); }
bool WorkArea::SkipFilter(long) { return unsupported("SkipFilter"); }
bool WorkArea::SkipRaw(long) { return unsupported("SkipRaw"); }
bool WorkArea::Seek(const Value&, bool, bool) { return unsupported("Seek"); }
bool WorkArea::Append(bool) { return unsupported("Append"); }
bool WorkArea::DeleteRec() { return unsupported("DeleteRec"); }
bool WorkArea::Recall() { return unsupported("Recall"); }
bool WorkArea::Deleted(bool&) { return unsupported("Deleted"); }
bool WorkArea::FieldCount(int&) { return unsupported("FieldCount"); }
bool WorkArea::GetValue(int, Value&) { return unsupported("GetValue"); }
bool WorkArea::PutValue(int, const Value&) { return unsupported("PutValue"); }
bool WorkArea::GoHot() { return unsupported("GoHot"); }
bool WorkArea::GoCold() { return unsupported("GoCold"); }
bool WorkArea::RecCount(RecordNumber&) { return unsupported("RecCount"); }
bool WorkArea::RecNo(RecordNumber&) { return unsupported("RecNo"); }
bool WorkArea::Flush() { return unsupported("Flush"); }
bool WorkArea::Open(OpenInfo&) { return unsupported("Open"); }
bool WorkArea::Close() { return unsupported("Close"); }
bool WorkArea::OrderListAdd(const std::string&) { return unsupported("OrderListAdd"); }
bool WorkArea::OrderListClear() { return unsupported("OrderListClear"); }
bool WorkArea::OrderListFocus(const Value&, std::string&) { return unsupported("OrderListFocus"); }
bool WorkArea::OrderCreate(const OrderCreateInfo&) { return unsupported("OrderCreate"); }
bool WorkArea::OrderNumber(int&) { return unsupported("OrderNumber"); }
bool WorkArea::OrderKeyNo(std::uint32_t&) { return unsupported("OrderKeyNo"); }
bool WorkArea::OrderKeyCount(std::uint32_t&) { return unsupported("OrderKeyCount"); }
bool WorkArea::OrderKeyVal(Value&) { return unsupported("OrderKeyVal"); }
bool WorkArea::Lock(RecordNumber, bool&) { return unsupported("Lock"); }
bool WorkArea::Unlock(RecordNumber) { return unsupported("Unlock"); }

int WorkArea::field_position(std::string_view name) const {
  // Field names are held in upper case; the name is compared blanks cut and
  // case ignored, without a copy.
  // Programs mostly name the fields of a record in their order: the field
  // after the one found last is tried first.
  const std::string_view key = trimmed(name);
  if (key.empty()) return 0;
  // Callers mostly give the name as it is held: the bytes are compared
  // first, the case ignored only when they differ.
  const std::size_t n = fields_.size();
  if (n == 0) return 0;
  std::size_t i = next_field_guess_ < n ? next_field_guess_ : next_field_guess_ % n;
  for (std::size_t k = 0; k < n; ++k) {
    const std::string& held = fields_[i].name;
    if (held.size() == key.size() &&
        (std::memcmp(held.data(), key.data(), key.size()) == 0 || equal_ignoring_case(held, key))) {
      next_field_guess_ = i + 1 < n ? i + 1 : 0;
      return static_cast<int>(i) + 1;
    }
    if (++i == n) i = 0;
  }
  return 0;
}

// ---- drivers

namespace {

struct DriverEntry {
  std::string name;
  DriverFactory factory;
};

std::vector<DriverEntry>& drivers() {
  static auto* list = new std::vector<DriverEntry>;
  return *list;
}

void ensure_builtin_drivers() {
  static bool done = false;
  if (done) return;
  done = true;
  register_builtin_drivers();
}

}  // namespace

void register_builtin_drivers() {
  register_driver("DBF", &make_dbf_area);
  register_driver("DBFNTX", &make_ntx_area);
}

void register_driver(const std::string& name, DriverFactory factory) {
  const std::string key = upper(name).substr(0, 31);
  for (DriverEntry& d : drivers()) {
    if (d.name == key) {
      d.factory = factory;
      return;
    }
  }
  drivers().push_back({key, factory});
}

DriverFactory find_driver(const std::string& name) {
  ensure_builtin_drivers();
  const std::string key = upper(name).substr(0, 31);
  for (const DriverEntry& d : drivers())
    if (d.name == key) return d.factory;
  return nullptr;
}

std::string default_driver() {
  ensure_builtin_drivers();
  for (const char* name : {"DBFNTX", "DBFCDX", "DBFFPT", "DBF"})
    if (find_driver(name)) return name;
  return "";
}

// ---- the work-area table

namespace {

struct AreaTable {
  // Slot n holds area n; slot 0 is unused. Grown on demand.
  std::vector<std::unique_ptr<WorkArea>> slots;
  int current = 1;
  bool exit_hook = false;
};

// Never destroyed: the areas are closed by close_all_areas (at exit among
// others), which must still find the table whatever the order in which the
// process tears its statics down.
AreaTable& table() {
  static auto* t = new AreaTable;
  return *t;
}

void close_all_at_exit() { close_all_areas(); }

}  // namespace

int current_area_number() { return table().current; }

void select_area_number(int n) {
  if (n >= 1 && n <= kMaxArea) table().current = n;
}

WorkArea* area_at(int n) {
  auto& slots = table().slots;
  if (n < 1 || n >= static_cast<int>(slots.size())) return nullptr;
  return slots[n].get();
}

WorkArea* current_area() { return area_at(table().current); }

int lowest_free_area() {
  auto& slots = table().slots;
  for (int n = 1; n <= kMaxArea; ++n)
    if (n >= static_cast<int>(slots.size()) || !slots[n]) return n;
  return 0;
}

int area_of_alias(std::string_view alias) {
  const std::string key = rtrim(upper(alias));
  if (key.empty()) return 0;
  auto& slots = table().slots;
  for (std::size_t n = 1; n < slots.size(); ++n)
    if (slots[n] && slots[n]->alias() == key) return static_cast<int>(n);
  return 0;
}

void install_area(int n, std::unique_ptr<WorkArea> area) {
  if (n < 1 || n > kMaxArea) return;
  AreaTable& t = table();
  if (!t.exit_hook) {
    t.exit_hook = true;
    std::atexit(&close_all_at_exit);
  }
  if (n >= static_cast<int>(t.slots.size())) t.slots.resize(static_cast<std::size_t>(n) + 1);
  area->set_area_number(n);
  t.slots[n] = std::move(area);
}

void release_area(int n) {
  auto& slots = table().slots;
  if (n < 1 || n >= static_cast<int>(slots.size())) return;
  // Taken out of the slot before it is destroyed, so anything its destructor
  // triggers sees the slot empty.
  std::unique_ptr<WorkArea> gone = std::move(slots[n]);
}

namespace {

// The areas whose close is under way. An error raised while closing may end
// the process, which closes every area again (from the error handler, and
// then from the exit hook); an area already being closed is not closed
// twice. The area stays in its slot while it closes, so the order layer can
// still select it to evaluate keys.
std::vector<int>& closing_areas() {
  static auto* closing = new std::vector<int>;
  return *closing;
}

bool is_closing(int n) {
  for (int c : closing_areas())
    if (c == n) return true;
  return false;
}

}  // namespace

void close_area(int n) {
  WorkArea* area = area_at(n);
  if (!area || is_closing(n)) return;
  // Taken off the list however the close is left, an end hook's exception
  // included.
  struct Closing {
    explicit Closing(int number) { closing_areas().push_back(number); }
    ~Closing() { closing_areas().pop_back(); }
  };
  {
    Closing closing(n);
    area->Close();
  }
  release_area(n);
}

void close_all_areas() {
  auto& slots = table().slots;
  for (std::size_t n = 1; n < slots.size(); ++n) {
    if (!slots[n]) continue;
    const int number = static_cast<int>(n);
    if (is_closing(number)) {
      // The error came from this area's own close, which will not go on. A
      // record still hot there failed its write; it is written now, so a
      // write cut short does not leave it torn.
      if (slots[n]->record_changed()) slots[n]->GoCold();
      continue;
    }
    close_area(number);
  }
}

}  // namespace vardello::storage
