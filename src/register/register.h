// The register's vocabulary, shared by the program, vardello-tool and the
// tests: the table and index names, the fields with their widths, the lists
// the entry form offers, and the names of the register's windows and
// controls. Each of these texts is written here and nowhere else in the
// sources.
#pragma once

#include <iterator>

#include "storage/dbf_format.h"

namespace vardello::reg {

// The register table in the working directory, as its alias and as its file.
inline constexpr char kRegisterAlias[] = "zqvmailer";
inline constexpr char kRegisterFile[] = "zqvmailer.dbf";

// The two indexes beside the table, rebuilt at every start: order 1 holds the
// newest date first, order 2 the oldest first. The names without extension
// are what the order stage opens; the file names are what lies on disk.
inline constexpr char kNewestFirstIndex[] = "theorder";
inline constexpr char kOldestFirstIndex[] = "theorder2";
inline constexpr char kNewestFirstIndexFile[] = "theorder.ntx";
inline constexpr char kOldestFirstIndexFile[] = "theorder2.ntx";
inline constexpr char kNewestFirstKey[] = "descend(senddate)";
inline constexpr char kOldestFirstKey[] = "senddate";
inline constexpr int kNewestFirstOrder = 1;
inline constexpr int kOldestFirstOrder = 2;

struct RegisterField {
  const char* name;
  char type;
  int length;
};

// The fields of the register table in table order, each character field as
// wide as the longest text the entry form writes into it.
inline constexpr RegisterField kRegisterFields[] = {
    {"SENDDATE", 'D', 8}, {"REFERENCE", 'C', 30}, {"TYPE", 'C', 9},      {"SENDWAYS", 'C', 8},
    {"ITEMS", 'C', 15},   {"FROM", 'C', 20},      {"DESCRIPT", 'C', 60}, {"ASSIGNTO", 'C', 20},
};
inline constexpr int kRegisterFieldCount = 8;
static_assert(std::size(kRegisterFields) == kRegisterFieldCount);

// The table's record length (the deletion flag and the fields) and its
// header length as the register's tables are created: the header, a
// descriptor per field, the terminator and a 0x00.
inline constexpr int kRegisterRecordLength = [] {
  int length = 1;
  for (const RegisterField& f : kRegisterFields) length += f.length;
  return length;
}();
inline constexpr int kRegisterHeaderLength = static_cast<int>(
    storage::dbf::kHeaderSize + storage::dbf::kDescriptorSize * kRegisterFieldCount + 2);

// The fields by name, in table order.
inline constexpr const char* kSendDate = kRegisterFields[0].name;
inline constexpr const char* kReference = kRegisterFields[1].name;
inline constexpr const char* kType = kRegisterFields[2].name;
inline constexpr const char* kSendWays = kRegisterFields[3].name;
inline constexpr const char* kItems = kRegisterFields[4].name;
inline constexpr const char* kFrom = kRegisterFields[5].name;
inline constexpr const char* kDescript = kRegisterFields[6].name;
inline constexpr const char* kAssignTo = kRegisterFields[7].name;

// The lists the entry form offers, in its order: the direction (TYPE), the
// mode of delivery (SENDWAYS) and the kind of item (ITEMS).
inline constexpr const char* kDirections[] = {"In Bound", "Out Bound"};
inline constexpr const char* kModes[] = {"Courier", "Postal", "Dispatch", "Fax", "Others"};
inline constexpr const char* kKinds[] = {"Letter", "Parcel",          "Card",
                                         "Bills",  "Registered Mail", "Others"};

// The main window and its register view.
inline constexpr char kMainWindow[] = "Form_1";
inline constexpr char kRegisterView[] = "browse_1";

// The entry form and the controls whose values make a record.
inline constexpr char kEntryForm[] = "Win_1";
inline constexpr char kDateControl[] = "Date_Start";
inline constexpr char kReferenceControl[] = "Control_3";
inline constexpr char kDirectionControl[] = "Combo_3";
inline constexpr char kModeControl[] = "Combo_1";
inline constexpr char kKindControl[] = "Combo_2";
inline constexpr char kOriginControl[] = "Edit_1";
inline constexpr char kDescriptionControl[] = "Edit_2";
inline constexpr char kForwardControl[] = "Edit_3";

// The date search window and its date picker.
inline constexpr char kSearchWindow[] = "Form_2";
inline constexpr char kSearchDateControl[] = "Date_1";

}  // namespace vardello::reg
