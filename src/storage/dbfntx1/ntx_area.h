// The "DBFNTX" driver: a DBF work area with NTX orders. It keeps the order
// list of open index files and the controlling order, moves the record
// pointer in key order (go top, go bottom, skip, seek), answers position and
// count queries, creates indexes, and keeps every open index up to date when
// a record is appended or changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/dbf1.h"
#include "storage/dbfntx1/index_file.h"

namespace vardello::storage {

class NtxArea : public DbfArea {
 public:
  NtxArea();
  ~NtxArea() override;

  // ---- movement in the controlling order
  bool GoTop() override;
  bool GoBottom() override;
  bool SkipRaw(long n) override;
  bool Seek(const Value& key, bool soft, bool find_last) override;

  // ---- key upkeep around record changes
  bool GoHot() override;
  bool GoCold() override;
  bool Flush() override;
  bool Close() override;

  // ---- the order list
  bool OrderListAdd(const std::string& bag_name) override;
  bool OrderListClear() override;
  bool OrderListFocus(const Value& order, std::string& previous) override;
  bool OrderCreate(const OrderCreateInfo& info) override;
  bool OrderNumber(int& out) override;
  bool OrderKeyNo(std::uint32_t& out) override;
  bool OrderKeyCount(std::uint32_t& out) override;
  bool OrderKeyVal(Value& out) override;

  // Checks every open index file: the tree rules (ntx/verify.h) and exactly
  // one entry per record holding that record's key. `problem` names the first
  // fault; `summary` describes what was checked. True when sound.
  bool VerifyOrders(std::string& problem, std::string& summary);

  // The open index files, in order-list order.
  std::size_t index_count() const { return files_.size(); }
  ntx::IndexFile& index(std::size_t i) { return *files_[i]; }
  // The controlling order; nullptr when none.
  ntx::IndexTag* controlling_tag() const { return focus_; }

  // Run size of index builds; 0 restores the rule. For tests that need small
  // tables to spill runs to the temporary file.
  static void set_build_run_size(std::size_t entries);

 private:
  class KeyReader;
  class KeyScan;

  bool RefreshCurrentKey(ntx::IndexTag& tag);
  // Key bytes of the current record for `tag`; raises and throws on failure.
  void CurrentKey(ntx::IndexTag& tag, std::uint8_t* out);
  bool ForHolds(ntx::IndexTag& tag);
  void UpdateIndexes(bool appended);
  bool OpenIndex(const std::string& full_name);
  bool ReadOpenedIndex(ntx::IndexFile& file);
  bool CreateIndex(const OrderCreateInfo& info);
  void BuildTree(ntx::IndexFile& file);
  void CloseIndex(std::size_t i);
  void Renumber();
  std::unique_ptr<ntx::IndexFile> MakeIndexFile(const std::string& name, std::unique_ptr<File> file,
                                                bool read_only);
  // Writes the changes waiting in the caches (IndexFile::WriteWaiting) and
  // what failed write-backs left there, then (hard commits) commits every
  // index file written since its last commit.
  bool CommitIndexes();
  // Writes the changes waiting in the caches and what failed write-backs
  // left there.
  bool WritePendingPages();
  bool WriteWaitingChanges() override { return WritePendingPages(); }
  ErrorAnswer RaiseNtx(int gencode, int code, const std::string& filename, int oscode,
                       bool can_retry, bool can_default);

  std::vector<std::unique_ptr<ntx::IndexFile>> files_;
  ntx::IndexTag* focus_ = nullptr;
};

// The factory registered under "DBFNTX".
std::unique_ptr<WorkArea> make_ntx_area();

}  // namespace vardello::storage
