// Work areas: open tables with their record buffer, record pointer and flags,
// and the process-wide table of areas.
//
// A driver is a class in this hierarchy; an operation a driver does not
// override comes from the class below it:
//
//   WorkArea   generic defaults: every operation raises "Operation not
//              supported" (30) and fails
//   DbfArea    "DBF": the table file (dbf1)
//   NtxArea    "DBFNTX": NTX orders on top (dbfntx1); overrides the
//              operations marked "order" below
//
// Every operation returns true on success, false on failure; results come
// back through out-parameters. Failures are raised as Error records through
// RaiseError before the operation returns false.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/value.h"
#include "storage/file.h"

namespace vardello::storage {

// A record's 1-based number in its table file (record count + 1 stands for the
// phantom record). Named RecordNumber, not RecNo, because inside the work-area
// classes RecNo is the operation that returns it.
using RecordNumber = std::uint32_t;

// One field of the table, as derived from its descriptor.
struct FieldInfo {
  std::string name;          // upper case, at most 10 characters
  char type = 'C';           // type letter of the descriptor
  std::uint16_t length = 0;  // effective length in the record
  std::uint16_t decimals = 0;
  std::uint16_t flags = 0;   // extended tables: descriptor byte 18
  std::uint16_t offset = 0;  // offset in the record (the deletion flag is at 0)
};

struct OpenInfo {
  std::string file_name;  // as given; ".dbf" added when it has no extension
  std::string alias;      // "" = derived from the file name
  bool shared = false;
  bool read_only = false;
  int area = 0;  // filled by the work-area table
};

// Arguments of an index creation (DBCREATEINDEX / ORDCREATE).
struct OrderCreateInfo {
  std::string bag_name;  // index file name; ".ntx" added when it has no extension
  std::string tag_name;  // "" = derived from the file name
  std::string key_text;  // e.g. "descend(senddate)"
  bool unique = false;
};

class WorkArea {
 public:
  explicit WorkArea(std::string driver_name);
  virtual ~WorkArea();
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;

  const std::string& driver_name() const { return driver_name_; }

  // ---- movement
  virtual bool GoTo(RecordNumber n);
  virtual bool GoToId(const Value& id);
  virtual bool GoTop();     // order
  virtual bool GoBottom();  // order
  virtual bool Skip(long n);
  virtual bool SkipFilter(long direction);
  virtual bool SkipRaw(long n);                                    // order
  virtual bool Seek(const Value& key, bool soft, bool find_last);  // order

  // ---- records and fields
  virtual bool Append(bool unlock_others);
  virtual bool DeleteRec();
  virtual bool Recall();
  virtual bool Deleted(bool& out);
  virtual bool FieldCount(int& out);
  virtual bool GetValue(int index, Value& out);  // 1-based field index
  virtual bool PutValue(int index, const Value& value);
  virtual bool GoHot();   // order
  virtual bool GoCold();  // order
  virtual bool RecCount(RecordNumber& out);
  virtual bool RecNo(RecordNumber& out);
  virtual bool Flush();  // order

  // ---- table
  virtual bool Open(OpenInfo& info);  // order
  virtual bool Close();               // order

  // ---- orders ("DBFNTX"); the defaults raise "Operation not supported"
  virtual bool OrderListAdd(const std::string& bag_name);
  virtual bool OrderListClear();
  // Focus by number (Numeric) or tag name (Character); NIL leaves the focus.
  // `previous` receives the tag name in control before the call ("" = none).
  virtual bool OrderListFocus(const Value& order, std::string& previous);
  virtual bool OrderCreate(const OrderCreateInfo& info);
  virtual bool OrderNumber(int& out);  // INDEXORD: 0 = no controlling order
  virtual bool OrderKeyNo(std::uint32_t& out);
  virtual bool OrderKeyCount(std::uint32_t& out);
  virtual bool OrderKeyVal(Value& out);

  // ---- locks (every request succeeds in exclusive mode)
  virtual bool Lock(RecordNumber n, bool& granted);  // 0 = the whole file
  virtual bool Unlock(RecordNumber n);               // 0 = every lock

  // Sets severity 2 and the subsystem (the driver name) and hands `e` to the
  // process error handler.
  ErrorAnswer RaiseError(Error& e);

  // ---- state read by the layers above and by the order layer
  int area_number() const { return area_number_; }
  const std::string& alias() const { return alias_; }
  bool bof() const { return bof_; }
  bool eof() const { return eof_; }
  bool found() const { return found_; }
  RecordNumber record_number() const { return record_number_; }
  RecordNumber record_count() const { return record_count_; }
  bool positioned() const { return positioned_; }
  bool appended() const { return appended_; }
  bool record_changed() const { return record_changed_; }
  bool shared() const { return shared_; }
  bool read_only() const { return read_only_; }
  const std::vector<FieldInfo>& fields() const { return fields_; }
  // 1-based position of the field named `name` (case-insensitive, blanks
  // trimmed); 0 when there is none.
  int field_position(std::string_view name) const;

  void set_area_number(int n) { area_number_ = n; }

 protected:
  // Raises "Operation not supported" (30) and returns false.
  bool unsupported(const char* operation);

  std::string driver_name_;
  int area_number_ = 0;
  std::string alias_;
  std::vector<FieldInfo> fields_;
  mutable std::size_t next_field_guess_ = 0;  // field_position tries it first
  bool at_top_ = false, at_bottom_ = false;
  bool bof_ = false, eof_ = false, found_ = false;
  RecordNumber record_count_ = 0;
  RecordNumber record_number_ = 0;
  bool positioned_ = false;
  bool buffer_valid_ = false;
  bool record_changed_ = false;
  bool appended_ = false;
  bool deleted_ = false;
  bool shared_ = false;
  bool read_only_ = false;
};

// ---- drivers

using DriverFactory = std::unique_ptr<WorkArea> (*)();

// Registers a driver under its upper-case name (a second registration of a
// name replaces the first). The default driver is the first of "DBFNTX",
// "DBFCDX", "DBFFPT", "DBF" that is registered.
//
// The drivers of the storage library are registered by
// register_builtin_drivers() (workarea.cpp) before the first lookup, one line
// per driver; a static registrar object would be dropped by the linker from
// the static library.
void register_driver(const std::string& name, DriverFactory factory);
void register_builtin_drivers();
// nullptr for an unknown name.
DriverFactory find_driver(const std::string& name);
std::string default_driver();

// ---- the work-area table (areas 1 to 65534)

inline constexpr int kMaxArea = 65534;

// The area currently selected; its slot may be empty.
int current_area_number();
void select_area_number(int n);

// Selects area n for the life of the object (nothing when n is 0) and then
// selects again the area that was current.
class AreaSwitch {
 public:
  explicit AreaSwitch(int n) : previous_(current_area_number()) {
    if (n != previous_) select_area_number(n);
  }
  ~AreaSwitch() {
    if (current_area_number() != previous_) select_area_number(previous_);
  }
  AreaSwitch(const AreaSwitch&) = delete;
  AreaSwitch& operator=(const AreaSwitch&) = delete;

 private:
  int previous_;
};
// The table open in the current area; nullptr when none.
WorkArea* current_area();
WorkArea* area_at(int n);
int lowest_free_area();
// The area number of an alias (case-insensitive); 0 when no area has it.
int area_of_alias(std::string_view alias);
// Puts an opened area into slot n (takes ownership) / removes and destroys it.
void install_area(int n, std::unique_ptr<WorkArea> area);
void release_area(int n);
// Closes and releases area n (nothing when it is empty). An area whose close
// is already under way, further out on the call stack, is left to it.
void close_area(int n);
// Closes and releases every area (at process end, and from the error handler).
void close_all_areas();

}  // namespace vardello::storage
