#include "storage/dbfntx1/build.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "common/bytes.h"
#include "storage/dbfntx1/tree.h"

namespace vardello::storage::ntx {
namespace {

constexpr int kWriteBehindPages = 64;

// ---- entry representations
//
// Both turn (key, record) into a value whose plain ascending order is the
// index order with ties broken by record number: key bytes first (inverted
// for a descending order), the record number after them.

// Keys of up to 12 bytes packed with the record number into 128 bits, compared
// and moved as whole words.
struct PackedCodec {
  using Entry = unsigned __int128;
  static constexpr int kMaxKey = 12;

  int key_len;
  bool descending;

  Entry Make(const std::uint8_t* key, std::uint32_t record) const {
    Entry e = 0;
    const std::uint8_t flip = descending ? 0xFF : 0;
    for (int i = 0; i < key_len; ++i) e = e << 8 | static_cast<std::uint8_t>(key[i] ^ flip);
    e <<= 8 * (kMaxKey - key_len);
    return e << 32 | record;
  }
  void Split(const Entry& e, std::uint8_t* key, std::uint32_t& record) const {
    record = static_cast<std::uint32_t>(e);
    const std::uint8_t flip = descending ? 0xFF : 0;
    for (int i = 0; i < key_len; ++i)
      key[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(e >> (120 - 8 * i)) ^ flip);
  }
  static bool Less(const Entry& a, const Entry& b) { return a < b; }

  // Least-significant-digit radix sort over the key bytes: every pass is
  // stable, and the entries arrive in record order, so equal keys keep it.
  // Byte positions where every entry holds the same byte are skipped.
  void Sort(Entry* data, std::size_t n, Entry* scratch) const {
    if (n < 2) return;
    std::vector<std::size_t> counts(static_cast<std::size_t>(key_len) * 256, 0);
    for (std::size_t i = 0; i < n; ++i) {
      const Entry e = data[i];
      for (int b = 0; b < key_len; ++b)
        ++counts[b * 256 + static_cast<std::uint8_t>(e >> (120 - 8 * b))];
    }
    Entry* src = data;
    Entry* dst = scratch;
    for (int b = key_len - 1; b >= 0; --b) {
      std::size_t* count = &counts[static_cast<std::size_t>(b) * 256];
      if (count[static_cast<std::uint8_t>(src[0] >> (120 - 8 * b))] == n) continue;
      std::size_t start[256];
      std::size_t sum = 0;
      for (int v = 0; v < 256; ++v) {
        start[v] = sum;
        sum += count[v];
      }
      const int shift = 120 - 8 * b;
      for (std::size_t i = 0; i < n; ++i)
        dst[start[static_cast<std::uint8_t>(src[i] >> shift)]++] = src[i];
      std::swap(src, dst);
    }
    if (src != data) std::memcpy(data, src, n * sizeof(Entry));
  }
};

// Longer keys: key bytes then the record number big-endian, compared as bytes.
template <std::size_t N>
struct Blob {
  std::uint8_t bytes[N];
};

template <std::size_t N>
struct WideCodec {
  using Entry = Blob<N>;

  int key_len;
  bool descending;

  Entry Make(const std::uint8_t* key, std::uint32_t record) const {
    Entry e;
    std::memset(e.bytes, 0, N);
    for (int i = 0; i < key_len; ++i)
      e.bytes[i] = descending ? static_cast<std::uint8_t>(~key[i]) : key[i];
    std::uint8_t* r = e.bytes + key_len;
    r[0] = static_cast<std::uint8_t>(record >> 24);
    r[1] = static_cast<std::uint8_t>(record >> 16);
    r[2] = static_cast<std::uint8_t>(record >> 8);
    r[3] = static_cast<std::uint8_t>(record);
    return e;
  }
  void Split(const Entry& e, std::uint8_t* key, std::uint32_t& record) const {
    for (int i = 0; i < key_len; ++i)
      key[i] = descending ? static_cast<std::uint8_t>(~e.bytes[i]) : e.bytes[i];
    const std::uint8_t* r = e.bytes + key_len;
    record = static_cast<std::uint32_t>(r[0]) << 24 | static_cast<std::uint32_t>(r[1]) << 16 |
             static_cast<std::uint32_t>(r[2]) << 8 | r[3];
  }
  static bool Less(const Entry& a, const Entry& b) { return std::memcmp(a.bytes, b.bytes, N) < 0; }
  // Stable top-down merge sort: halve, sort both halves, merge; the first
  // half's entry goes first unless the second half's is lower.
  void Sort(Entry* data, std::size_t n, Entry* scratch) const {
    if (n < 2) return;
    const std::size_t half = n / 2;
    Sort(data, half, scratch);
    Sort(data + half, n - half, scratch);
    std::size_t i = 0, j = half, k = 0;
    while (i < half && j < n) scratch[k++] = Less(data[j], data[i]) ? data[j++] : data[i++];
    while (i < half) scratch[k++] = data[i++];
    while (j < n) scratch[k++] = data[j++];
    std::memcpy(data, scratch, n * sizeof(Entry));
  }
};

// ---- the bottom-up page writer

class PageWriter {
 public:
  PageWriter(IndexFile& file, const IndexTag& tag)
      : file_(file), layout_(tag.layout), buffer_(kWriteBehindPages * kPageSize) {}

  void Add(const std::uint8_t* key, std::uint32_t record) {
    if (levels_.empty()) StartLevel();
    if (PageView(*levels_[0], layout_).count() < layout_.max_keys) {
      Append(*levels_[0], 0, record, key);
      return;
    }
    // The entry becomes a separator above the full leaf.
    std::uint32_t child = Write(*levels_[0]);
    PageView(*levels_[0], layout_).init();
    for (std::size_t level = 1;; ++level) {
      if (level == levels_.size()) StartLevel();
      Page& page = *levels_[level];
      PageView view(page, layout_);
      if (view.count() < layout_.max_keys) {
        Append(page, child, record, key);
        return;
      }
      view.set_child(view.count(), child);
      child = Write(page);
      view.init();
    }
  }

  // Writes the pages still under construction and returns the root. `thin`
  // tells whether a page of this last step other than the root holds fewer
  // than max_keys / 2 keys.
  std::uint32_t Finish(bool& thin) {
    if (levels_.empty()) StartLevel();
    thin = false;
    std::uint32_t below = 0;
    for (std::size_t level = 0; level < levels_.size(); ++level) {
      PageView view(*levels_[level], layout_);
      view.set_child(view.count(), below);
      const bool root = level + 1 == levels_.size();
      if (!root && view.count() < layout_.max_keys / 2) thin = true;
      below = Write(*levels_[level]);
    }
    Flush();
    file_.set_next_page(next_ref_);
    return below;
  }

 private:
  void StartLevel() {
    if (levels_.size() == static_cast<std::size_t>(kMaxLevels)) file_.Fail(EG_LIMIT, subcode::driver::kWrite);
    levels_.push_back(std::make_unique<Page>());
    PageView(*levels_.back(), layout_).init();
  }

  void Append(Page& page, std::uint32_t child, std::uint32_t record, const std::uint8_t* key) {
    PageView view(page, layout_);
    const int n = view.count();
    view.set_child(n, child);
    view.set_record(n, record);
    std::memcpy(view.key(n), key, static_cast<std::size_t>(layout_.key_len));
    view.set_count(n + 1);
  }

  // A page gets its reference when it is written: the next block at the end.
  std::uint32_t Write(Page& page) {
    if (next_ref_ > 0xFFFFFFFFu - kPageSize) file_.Fail(EG_WRITE, subcode::driver::kWrite);
    const std::uint32_t ref = next_ref_;
    next_ref_ += kPageSize;
    if (pending_ == 0) pending_start_ = ref;
    std::memcpy(buffer_.data() + static_cast<std::size_t>(pending_) * kPageSize, page.data,
                kPageSize);
    if (++pending_ == kWriteBehindPages) Flush();
    return ref;
  }

  void Flush() {
    if (pending_ == 0) return;
    file_.WriteBlocks(pending_start_, buffer_.data(),
                      static_cast<std::size_t>(pending_) * kPageSize);
    pending_ = 0;
  }

  IndexFile& file_;
  const Layout& layout_;
  std::vector<std::unique_ptr<Page>> levels_;
  std::vector<std::uint8_t> buffer_;
  int pending_ = 0;
  std::uint32_t pending_start_ = 0;
  std::uint32_t next_ref_ = kBlockSize;
};

// Walks down the right edge from the root and evens out every rightmost
// child that holds fewer than max_keys / 2 keys with its left neighbour.
void RebalanceRightEdge(IndexTag& tag) {
  IndexFile& file = *tag.file;
  std::uint32_t ref = tag.root;
  for (int depth = 0; ref != 0; ++depth) {
    if (depth > kMaxLevels) internal_error("right edge deeper than the tree");
    PageRef page = file.Load(ref);
    PageView view(*page.get(), tag.layout);
    const int n = view.count();
    const std::uint32_t right_ref = view.child(n);
    if (right_ref == 0) return;
    if (n > 0) {
      PageRef right = file.Load(right_ref);
      if (PageView(*right.get(), tag.layout).count() < tag.layout.max_keys / 2) {
        PageRef left = file.Load(view.child(n - 1));
        BalancePages(tag, *page.get(), n - 1, *left.get(), *right.get());
      }
    }
    ref = right_ref;
  }
}

}  // namespace

// ---- the sort

class IndexBuilder::Sorter {
 public:
  virtual ~Sorter() = default;
  virtual void Add(const std::uint8_t* key, std::uint32_t record) = 0;
  // Hands every entry in order to the page writer.
  virtual void Produce(PageWriter& out, bool unique) = 0;
  virtual std::size_t run_size() const = 0;
  virtual std::size_t runs() const = 0;
};

namespace {

template <class Codec>
class RunSorter final : public IndexBuilder::Sorter {
  using Entry = typename Codec::Entry;

 public:
  RunSorter(IndexFile& file, Codec codec, std::uint32_t record_count, std::size_t run_size)
      : file_(file), codec_(codec) {
    const std::size_t entry_bytes = static_cast<std::size_t>(codec.key_len) + 4;
    std::size_t min_run = 1;
    std::size_t planned = planned_run_size(record_count, codec.key_len, min_run);
    if (run_size != 0) {
      planned = run_size;
      min_run = run_size;
    }
    // Halve the run while its buffer cannot be had; below the minimum the
    // minimum is taken whatever happens.
    for (;;) {
      if (planned <= min_run) {
        planned = std::max<std::size_t>(min_run, 1);
        buffer_.resize(2 * planned);
        break;
      }
      void* probe = ::operator new(4 * planned * entry_bytes, std::nothrow);
      if (probe) {
        ::operator delete(probe);
        try {
          buffer_.resize(2 * planned);
          break;
        } catch (const std::bad_alloc&) {
        }
      }
      planned /= 2;
    }
    run_size_ = planned;
  }

  ~RunSorter() override = default;

  std::size_t run_size() const override { return run_size_; }
  std::size_t runs() const override { return runs_.size(); }

  void Add(const std::uint8_t* key, std::uint32_t record) override {
    if (used_ == run_size_) Spill();
    buffer_[used_++] = codec_.Make(key, record);
    ++total_;
  }

  void Produce(PageWriter& out, bool unique) override {
    std::vector<std::uint8_t> key(static_cast<std::size_t>(codec_.key_len));
    std::vector<std::uint8_t> last(key.size());
    bool have_last = false;
    auto emit = [&](const Entry& e) {
      std::uint32_t record = 0;
      codec_.Split(e, key.data(), record);
      if (unique) {
        if (have_last && std::memcmp(last.data(), key.data(), key.size()) == 0) return;
        std::memcpy(last.data(), key.data(), key.size());
        have_last = true;
      }
      out.Add(key.data(), record);
    };
    if (runs_.empty()) {
      codec_.Sort(buffer_.data(), used_, buffer_.data() + run_size_);
      for (std::size_t i = 0; i < used_; ++i) emit(buffer_[i]);
      return;
    }
    if (used_ > 0) Spill();
    Merge(emit);
    temp_.reset();  // deleted on close
  }

 private:
  struct Run {
    std::uint64_t file_pos = 0;    // next entry in the temporary file
    std::uint64_t in_file = 0;     // entries left there
    std::size_t share = 0;         // start of its share of the buffer
    std::size_t pos = 0, end = 0;  // entries held in the share
    Entry head{};
  };

  void Spill() {
    codec_.Sort(buffer_.data(), used_, buffer_.data() + run_size_);
    if (!temp_) {
      if (const OsError err = file_system().create_temporary(temp_, temp_path_)) {
        temp_.reset();
        Error e = Error::make(EG_CREATE, subcode::driver::kTempCreate, kSubsystemNtx);
        e.filename = temp_path_;
        e.oscode = err.code;
        file_.Raise(e);
        throw OperationFailed{};
      }
    }
    const std::uint64_t offset = written_;
    const std::size_t bytes = used_ * sizeof(Entry);
    std::size_t done = 0;
    const OsError err = temp_->write_at(offset, buffer_.data(), bytes, done);
    if (err || done != bytes) TempFailure(EG_WRITE, subcode::driver::kTempWrite, err.code);
    Run run;
    run.file_pos = offset;
    run.in_file = used_;
    runs_.push_back(run);
    written_ += bytes;
    used_ = 0;
  }

  [[noreturn]] void TempFailure(int gencode, int code, int oscode) {
    Error e = Error::make(gencode, code, kSubsystemNtx);
    e.filename = temp_path_;
    e.oscode = oscode;
    file_.Raise(e);
    throw OperationFailed{};
  }

  // Fills the run's share of the buffer from the file; false when the run
  // has nothing left.
  bool Refill(Run& run, std::size_t share_size) {
    if (run.in_file == 0) return false;
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(run.in_file, share_size));
    const std::size_t bytes = n * sizeof(Entry);
    std::size_t done = 0;
    const OsError err = temp_->read_at(run.file_pos, &merge_buffer_[run.share], bytes, done);
    if (err || done != bytes) TempFailure(EG_READ, subcode::driver::kTempRead, err.code);
    run.file_pos += bytes;
    run.in_file -= n;
    run.pos = run.share;
    run.end = run.share + n;
    return true;
  }

  template <class Emit>
  void Merge(Emit& emit) {
    const std::size_t count = runs_.size();
    std::size_t share_size = 2 * run_size_ / count;
    if (share_size == 0) share_size = 1;
    // The sort buffer is reused for the shares; a forced tiny run size may
    // need more room than it has.
    buffer_.clear();
    buffer_.shrink_to_fit();
    merge_buffer_.resize(share_size * count);
    std::vector<int> order;
    order.reserve(count);
    auto head_less = [&](int a, int b) { return Codec::Less(runs_[a].head, runs_[b].head); };
    for (std::size_t r = 0; r < count; ++r) {
      Run& run = runs_[r];
      run.share = r * share_size;
      if (!Refill(run, share_size)) continue;
      run.head = merge_buffer_[run.pos];
      const int id = static_cast<int>(r);
      order.insert(std::upper_bound(order.begin(), order.end(), id, head_less), id);
    }
    for (std::uint64_t produced = 0; produced < total_; ++produced) {
      if (order.empty()) internal_error("merge ran out of runs before the last entry");
      const int id = order.front();
      Run& run = runs_[id];
      emit(run.head);
      if (++run.pos == run.end && !Refill(run, share_size)) {
        order.erase(order.begin());
        continue;
      }
      run.head = merge_buffer_[run.pos];
      // Re-insert the run among those behind it; runs hold ascending record
      // ranges, so no two heads are equal.
      const auto at = std::upper_bound(order.begin() + 1, order.end(), id, head_less);
      std::move(order.begin() + 1, at, order.begin());
      *(at - 1) = id;
    }
  }

  IndexFile& file_;
  Codec codec_;
  std::size_t run_size_ = 0;
  std::vector<Entry> buffer_;
  std::size_t used_ = 0;
  std::uint64_t total_ = 0;
  std::unique_ptr<File> temp_;
  std::string temp_path_;
  std::uint64_t written_ = 0;
  std::vector<Run> runs_;
  std::vector<Entry> merge_buffer_;
};

template <std::size_t N>
std::unique_ptr<IndexBuilder::Sorter> MakeWide(IndexFile& file, const IndexTag& tag,
                                               std::uint32_t count, std::size_t run_size) {
  return std::make_unique<RunSorter<WideCodec<N>>>(
      file, WideCodec<N>{tag.layout.key_len, tag.descending}, count, run_size);
}

}  // namespace

std::size_t planned_run_size(std::uint32_t record_count, int key_len, std::size_t& min_run) {
  const double n = record_count;
  const std::size_t entry = static_cast<std::size_t>(key_len) + 4;
  min_run = static_cast<std::size_t>(std::ceil(std::sqrt(n)));
  std::size_t run =
      static_cast<std::size_t>(std::ceil(std::sqrt(n / static_cast<double>(entry)))) * 128;
  if (run == 0) run = 128;
  while (run < 1048576 / entry) run *= 2;
  if (run > record_count) run = record_count;
  if (run == 0) run = 1;
  return run;
}

IndexBuilder::IndexBuilder(IndexFile& file, std::uint32_t record_count, std::size_t run_size)
    : file_(file) {
  const IndexTag& tag = file.tag();
  const int key_len = tag.layout.key_len;
  if (key_len <= PackedCodec::kMaxKey) {
    sorter_ = std::make_unique<RunSorter<PackedCodec>>(file, PackedCodec{key_len, tag.descending},
                                                       record_count, run_size);
  } else if (key_len + 4 <= 32) {
    sorter_ = MakeWide<32>(file, tag, record_count, run_size);
  } else if (key_len + 4 <= 64) {
    sorter_ = MakeWide<64>(file, tag, record_count, run_size);
  } else if (key_len + 4 <= 128) {
    sorter_ = MakeWide<128>(file, tag, record_count, run_size);
  } else {
    sorter_ = MakeWide<kMaxKeyLen + 4>(file, tag, record_count, run_size);
  }
}

IndexBuilder::~IndexBuilder() = default;

std::size_t IndexBuilder::run_size() const { return sorter_ ? sorter_->run_size() : run_size_; }
std::size_t IndexBuilder::runs_spilled() const { return sorter_ ? sorter_->runs() : runs_; }

void IndexBuilder::Add(const std::uint8_t* key, std::uint32_t record) { sorter_->Add(key, record); }

void IndexBuilder::Finish() {
  IndexTag& tag = file_.tag();
  PageWriter writer(file_, tag);
  sorter_->Produce(writer, tag.unique);
  // An empty table leaves one empty leaf, which is the root.
  bool thin = false;
  tag.root = writer.Finish(thin);
  tag.header_changed = true;
  run_size_ = sorter_->run_size();
  runs_ = sorter_->runs();
  sorter_.reset();
  if (thin) RebalanceRightEdge(tag);
}

}  // namespace vardello::storage::ntx
