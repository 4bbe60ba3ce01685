// The "DBF" driver: a work area over one table file in the dBASE layout
// (dbf_format.h; header and descriptors decoded in dbf_header, field bytes in
// dbf_fields). It holds the header and one record in memory, reads records
// lazily, writes a changed record back before the pointer moves, and keeps the
// header, the end-of-file mark and the record count in step with appends.
//
// The order layer (NtxArea, driver "DBFNTX") derives from this class. Its
// overrides of GoTop, GoBottom, SkipRaw, Seek, GoHot, GoCold, Flush, Close and
// Open call the versions here by qualified name (DbfArea::GoCold() ...), and
// the operations here call the virtual ones, so for example GoTo writes a hot
// record through the order layer's GoCold, Skip moves through its SkipRaw and
// Close runs its GoCold. The protected section below is what the order layer
// reads: the data file, the record layout, the record buffer and a bulk read
// of raw records for building indexes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/dbf_format.h"
#include "storage/dbf_header.h"
#include "storage/file.h"
#include "storage/workarea.h"

namespace vardello::storage {

class DbfArea : public WorkArea {
 public:
  DbfArea();
  ~DbfArea() override;

  // ---- movement
  bool GoTo(RecordNumber n) override;
  bool GoToId(const Value& id) override;
  bool GoTop() override;
  bool GoBottom() override;
  bool Skip(long n) override;
  bool SkipFilter(long direction) override;
  bool SkipRaw(long n) override;

  // ---- records and fields
  bool Append(bool unlock_others) override;
  bool DeleteRec() override;
  bool Recall() override;
  bool Deleted(bool& out) override;
  bool FieldCount(int& out) override;
  bool GetValue(int index, Value& out) override;
  bool PutValue(int index, const Value& value) override;
  bool GoHot() override;
  bool GoCold() override;
  bool RecCount(RecordNumber& out) override;
  bool RecNo(RecordNumber& out) override;
  bool Flush() override;

  // ---- table
  // Steps 5 to 13 of an open: mode, file, structure, alias, buffer, GoTop.
  // On failure the file is closed again; the caller releases the area.
  bool Open(OpenInfo& info) override;
  bool Close() override;

  // ---- locks (shared mode, lock scheme 1; exclusive mode grants every lock)
  bool Lock(RecordNumber n, bool& granted) override;
  bool Unlock(RecordNumber n) override;

  // ---- bulk appends
  // Exclusive mode: records appended one after the other are collected in
  // memory and written in blocks of about 1 MiB rather than one by one, for
  // programs that append many records at once. What is collected is written
  // before any other read or write of the file (the header's included), so
  // the file ends up with the same records; a write that fails is raised
  // when the block is written, as the failure of the operation that writes
  // it, and the block stays collected for the next write.
  //
  // Such an append is all or nothing across a power cut: switching it on
  // writes the header marked "bulk append under way" (dbf::kTransactionOpen)
  // and commits it, so that an open counts none of the records after the
  // header's count while the mark is there; switching it off, the close and
  // a flush put the records (and the changes waiting in the layer above) on
  // the disk before the header that counts them, which the close and
  // switching off write without the mark. Needs hard commits (the default)
  // to hold. False, after raising the error, when a write or commit fails.
  bool SetAppendBuffering(bool on);

  // ---- state for the layers above
  bool is_open() const { return data_file_ != nullptr; }
  std::uint8_t table_kind() const { return version_.table_kind; }
  std::uint8_t memo_kind() const { return version_.memo_kind; }
  // The header as last read or written (32 bytes).
  const std::array<std::uint8_t, dbf::kHeaderSize>& header() const { return header_; }

  // ---- for readers and writers that check or scan a whole table (the tool)
  //
  // What assigning `value` to field `index` (1-based) would meet, found by
  // encoding it with the field codecs PutValue uses into `scratch`, a record
  // image of its own (resized and blanked here when it is not of the table's
  // record length). Raises nothing and leaves the work area alone, so a
  // caller can check every value before it writes any. An index outside the
  // fields gives wrong_type.
  dbf::Encoded TryEncode(int index, const Value& value, std::vector<std::uint8_t>& scratch) const;
  // Calls `visit` with the number and the value of field `index` (1-based) of
  // every record, in record order, as a field read decodes it, reading the
  // table in large blocks rather than one record at a time. `skip`, when
  // given, sees the field's bytes first; a record it answers true for is
  // passed over without being decoded (a cheap test for a caller that wants
  // only some values). The record pointer and the record buffer stay as they
  // are (a hot record is written first). False, after raising the error,
  // when the record is not written, a read fails or comes up short, or the
  // field cannot be decoded.
  bool ScanField(int index, const std::function<void(RecordNumber, const Value&)>& visit,
                 const std::function<bool(const std::uint8_t* field)>& skip = {});

 protected:
  // Constructor for drivers stacked on this one.
  explicit DbfArea(std::string driver_name);

  // ---- for the order layer
  File& data_file() { return *data_file_; }
  // The table file name as opened (with ".dbf" added when it had no extension).
  const std::string& data_file_name() const { return file_name_; }
  std::uint16_t header_length() const { return header_length_; }
  std::uint16_t record_length() const { return record_length_; }
  // Offsets and effective lengths of the fields are in fields() (FieldInfo).
  // The record buffer: record_length() bytes, the deletion flag first.
  std::uint8_t* record_buffer() { return record_.data(); }
  const std::uint8_t* record_buffer() const { return record_.data(); }
  bool buffer_valid() const { return buffer_valid_; }

  // Reads up to `count` whole records from the file, starting at record
  // `first`, into `out` (room for count * record_length() bytes); `got`
  // receives the number of whole records read (fewer at the end of the file).
  // No record needs to be current and the record buffer is left alone; a hot
  // record is not written first (call GoCold before). An OS error raises
  // "Read error" and returns false.
  bool ReadRawRecords(RecordNumber first, std::uint32_t count, std::uint8_t* out,
                      std::uint32_t& got);
  // Decodes field `index` (1-based) of any record image (the record buffer or
  // one from ReadRawRecords) by the field's type, without touching the area's
  // state. Raises the errors of a field read; false on failure.
  bool DecodeField(const std::uint8_t* record, int index, Value& out);

  // Makes the record buffer hold the current record (the lazy read); true when
  // the buffer is valid afterwards.
  bool ReadCurrentRecord();
  // Shared mode: the record count from the file size again. Exclusive: no-op.
  bool RefreshRecordCount();

  // Builds and raises an error of this driver (subsystem = driver name).
  ErrorAnswer RaiseDbError(int gencode, int code, const std::string& filename,
                           const std::string& operation, int oscode, bool can_retry,
                           bool can_default);

  // GoCold in two steps, for the order layer, which updates its keys in
  // between: WriteHotRecord writes a hot record to the file (stamped first)
  // and leaves it hot; MarkRecordCold then marks it clean and, in shared
  // mode, writes a due header. GoCold here is the two in a row.
  // Requires: the record is hot.
  bool WriteHotRecord();
  bool MarkRecordCold();

  // Writes the header now (header update of the table format): refused with
  // "Write not allowed" on a read-only table.
  bool WriteHeader();

  // Writes what a layer above keeps waiting in memory for this table (the
  // order layer: changed index pages), called by Flush and Close once the
  // record and the collected appends are written and before the header and
  // the commit, so that those changes are written where a write-back at
  // each record would have put them. Raises its own errors; false on
  // failure. Nothing to write here.
  virtual bool WriteWaitingChanges() { return true; }

 private:
  bool ReadStructure();
  bool ReadStructureOnce(bool& retry);
  bool CheckAlias(const std::string& alias);
  void CloseFile();
  bool RecordCountFromSize(RecordNumber& out);
  bool LastRecordLostItsStart(RecordNumber n, bool& torn);
  // Ends a bulk append (SetAppendBuffering): what is collected and waiting is
  // written and committed, and the header is made due, to be written without
  // the mark. Nothing to do when none is under way.
  bool EndBulkAppend();
  // Commits the table file when it was written since the last commit and
  // hard commits are on; raises "Write error" when that fails.
  bool CommitData();
  bool WriteRecord();
  bool ReadRecordBytes(RecordNumber n, OsError& err);
  void FillBlank(bool for_append);
  bool TakeAutoIncrement();
  bool PutField(const FieldInfo& f, std::size_t field_index, const Value& value);
  bool LockRange(std::uint64_t offset, std::uint64_t length, bool wait);
  bool TakeHeaderLock();
  void ReleaseHeaderLock();
  // Shared mode: gives back the file, record and header locks.
  void ReleaseLocks();
  std::uint64_t RecordOffset(RecordNumber n) const {
    return header_length_ + static_cast<std::uint64_t>(n - 1) * record_length_;
  }

  std::unique_ptr<File> data_file_;
  std::string file_name_;
  std::array<std::uint8_t, dbf::kHeaderSize> header_{};
  std::uint16_t header_length_ = 0;
  std::uint16_t record_length_ = 0;
  dbf::TableVersion version_;
  std::uint8_t lock_scheme_ = 1;
  bool has_autoinc_ = false;
  bool has_memo_ = false;
  bool has_structural_index_ = false;
  bool has_stamp_fields_ = false;
  dbf::RecordLayout layout_;  // the table kind again, and the null bits
  std::vector<dbf::FieldCodec> codecs_;
  std::vector<std::uint8_t> record_;
  std::vector<std::uint8_t> blank_for_append_;  // FillBlank's bytes for an append
  // Exclusive mode only: whole records read ahead in one block, so a scan
  // costs one read per block rather than per record. No other process can
  // change the file, and every record write here updates the block.
  std::vector<std::uint8_t> read_ahead_;
  RecordNumber read_ahead_first_ = 0;
  std::uint32_t read_ahead_count_ = 0;
  RecordNumber last_read_ = 0;
  bool header_due_ = false;
  bool data_written_ = false;
  bool file_locked_ = false;
  bool header_locked_ = false;
  std::vector<RecordNumber> locked_records_;
  // Appended records not yet written (SetAppendBuffering): whole records
  // from record append_first_ on.
  bool append_buffering_ = false;
  bool bulk_open_ = false;  // the header on the disk carries kTransactionOpen
  std::vector<std::uint8_t> append_pending_;
  RecordNumber append_first_ = 0;

 private:
  // Writes the appended records collected in memory; false (raised) when
  // the write fails.
  bool WritePendingAppends();
};

// The factory registered under "DBF".
std::unique_ptr<WorkArea> make_dbf_area();

}  // namespace vardello::storage
