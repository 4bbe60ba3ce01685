// The subsystems and subcodes of the errors the storage raises, in one place.
// An error shows in the log and the box as "SUBSYSTEM/SUBCODE  description",
// the description being the standard text of its general code (common/error.h),
// so a subcode only says which step failed; the same number can mean another
// step under another subsystem.
//
//   subsystem             raised by
//   the driver's name     the table drivers: "DBF" (dbf1), "DBFNTX" (dbfntx1/)
//   "DBCMD"               the table functions (dbcmd) and the alias checks of an open
//   "BASE"                names that do not exist: aliases, fields, variables
#pragma once

namespace vardello::storage {

inline constexpr char kSubsystemDbcmd[] = "DBCMD";
inline constexpr char kSubsystemBase[] = "BASE";
// The order layer's name; also the subsystem of the index file and the index
// builder, which raise without a work area.
inline constexpr char kSubsystemNtx[] = "DBFNTX";

namespace subcode {

// No subcode: "Limit exceeded", "Lock failure" and "Operation not supported".
inline constexpr int kNone = 0;

// ---- the table drivers ("DBF", "DBFNTX")
namespace driver {
inline constexpr int kOpenTable = 1001;   // Open error: the table file
inline constexpr int kOpenIndex = 1003;   // Open error: an index file
inline constexpr int kCreate = 1006;      // Create error: an index file; Argument error: its key
inline constexpr int kRead = 1010;        // Read error: a table or index read failed or came short
inline constexpr int kWrite = 1011;       // Write error; Limit exceeded: a tree too deep
inline constexpr int kCorrupt = 1012;     // Corruption detected: a header, descriptor or page
inline constexpr int kDataType = 1020;    // Data type error: a value the field cannot hold
inline constexpr int kDataWidth = 1021;   // Data width error: a value too wide for the field
inline constexpr int kUnlocked = 1022;    // Lock required: a shared record changed without its lock
inline constexpr int kAppendLock = 1024;  // Append lock failed
inline constexpr int kReadOnly = 1025;    // Write not allowed: a table opened read-only
inline constexpr int kKeyType = 1026;     // Data type error: a key of a type no index holds
inline constexpr int kIndexLock = 1038;   // Lock failure: an index file's lock
inline constexpr int kTempCreate = 1060;  // Create error: the sort file of an index build
inline constexpr int kTempWrite = 1061;   // Write error: the sort file
inline constexpr int kTempRead = 1062;    // Read error: the sort file
inline constexpr int kNotIndexed = 1201;  // Workarea not indexed: no controlling order
}  // namespace driver

// ---- "DBCMD"
namespace dbcmd {
inline constexpr int kArgSeek = 1001;    // Argument error: DBSEEK without a key
inline constexpr int kArgGoTo = 1003;    // Argument error: DBGOTO without a record number
inline constexpr int kArgFile = 1005;    // Argument error: DBUSEAREA without a file name
inline constexpr int kArgCreate = 1006;  // Argument error: ORDCREATE without a key or a name
inline constexpr int kArgBag = 1008;     // Argument error: ORDLISTADD, a name not text
inline constexpr int kBadAlias = 1010;   // Illegal characters in alias
inline constexpr int kDupAlias = 1011;   // Alias already in use
inline constexpr int kArgDriver = 1015;  // Argument error: DBUSEAREA with an unknown driver
inline constexpr int kNoTable = 2001;    // Workarea not in use
}  // namespace dbcmd

// ---- "BASE"
namespace base {
inline constexpr int kNoAlias = 1002;  // Alias does not exist
inline constexpr int kNoVar = 1003;    // Variable does not exist: a field or variable name
}  // namespace base

}  // namespace subcode
}  // namespace vardello::storage
