#include "storage/dbfntx1/build.h"

#include <algorithm>
#include <bit>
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
// and moved as whole words: key bytes 0..7 in the high word (byte 0 highest),
// bytes 8..11 and the record number in the low one.
struct PackedCodec {
  using Entry = unsigned __int128;
  static constexpr int kMaxKey = 12;

  PackedCodec(int key_len_in, bool descending_in) : key_len(key_len_in), descending(descending_in) {
    std::uint8_t mask[16] = {};
    if (descending) std::memset(mask, 0xFF, static_cast<std::size_t>(key_len));
    flip_high = get_be64(mask);
    flip_low = get_be32(mask + 8);
  }

  int key_len;
  bool descending;
  std::uint64_t flip_high = 0;  // the key bits a descending order inverts
  std::uint32_t flip_low = 0;

  Entry Make(const std::uint8_t* key, std::uint32_t record) const {
    std::uint64_t high = 0;
    std::uint32_t low = 0;
    if (key_len >= 8) {
      high = get_be64(key);
      for (int i = 8; i < key_len; ++i) low |= static_cast<std::uint32_t>(key[i]) << (8 * (11 - i));
    } else {
      for (int i = 0; i < key_len; ++i) high |= static_cast<std::uint64_t>(key[i]) << (8 * (7 - i));
    }
    high ^= flip_high;
    low ^= flip_low;
    return static_cast<Entry>(high) << 64 |
           static_cast<Entry>(static_cast<std::uint64_t>(low) << 32 | record);
  }
  // The key bytes of an entry, key_len of them.
  void PutKey(const Entry& e, std::uint8_t* to) const {
    const std::uint64_t high = static_cast<std::uint64_t>(e >> 64) ^ flip_high;
    if (key_len >= 8) {
      put_be64(to, high);
      const std::uint32_t low = static_cast<std::uint32_t>(e >> 32) ^ flip_low;
      for (int i = 8; i < key_len; ++i) to[i] = static_cast<std::uint8_t>(low >> (8 * (11 - i)));
    } else {
      for (int i = 0; i < key_len; ++i) to[i] = static_cast<std::uint8_t>(high >> (8 * (7 - i)));
    }
  }
  static std::uint32_t Record(const Entry& e) { return static_cast<std::uint32_t>(e); }
  static bool SameKey(const Entry& a, const Entry& b) { return a >> 32 == b >> 32; }
  static bool Less(const Entry& a, const Entry& b) { return a < b; }
  static std::uint8_t KeyByte(const Entry& e, int b) {
    return static_cast<std::uint8_t>(e >> (120 - 8 * b));
  }

  // Sorts n entries that arrive in record order, stably; `scratch` has room
  // for n entries. Returns where the sorted entries are: `data` or `scratch`.
  //
  // The key bytes of a run usually take few values at each position (dates
  // are digits and blanks), so each key is first numbered in a mixed radix,
  // one digit per varying byte position counting the values found there.
  // The numbers keep the key order; with the entry's place in the run beside
  // each, 64-bit words are radix sorted on the number in passes of up to 11
  // bits, and the entries are then gathered in that order. Runs whose keys
  // need more than 32 bits that way are radix sorted a byte at a time.
  Entry* Sort(Entry* data, std::size_t n, Entry* scratch) const {
    if (n < 2) return data;
    // Positions where some key differs from the first.
    Entry differ = 0;
    for (std::size_t i = 1; i < n; ++i) differ |= data[i] ^ data[0];
    int varying[kMaxKey];
    int positions = 0;
    for (int b = 0; b < key_len; ++b)
      if (KeyByte(differ, b) != 0) varying[positions++] = b;
    if (positions == 0) return data;  // every key the same: record order
    if (n > 0xFFFFFFFFu) return SortBytes(data, n, scratch);

    // Where each varying key byte lies in an entry's memory.
    int at[kMaxKey];
    for (int p = 0; p < positions; ++p)
      at[p] = (std::endian::native == std::endian::little ? 15 - varying[p] : varying[p]);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);

    // The values found at each varying position.
    std::uint8_t seen[kMaxKey][256] = {};
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* e = bytes + i * sizeof(Entry);
      for (int p = 0; p < positions; ++p) seen[p][e[at[p]]] = 1;
    }
    // digit_value[p][v]: the weight of value v at position p, the last
    // position weighing 1.
    std::uint32_t digit_value[kMaxKey][256] = {};
    std::uint64_t weight = 1;
    for (int p = positions - 1; p >= 0; --p) {
      std::uint64_t rank = 0;
      for (int v = 0; v < 256; ++v)
        if (seen[p][v]) digit_value[p][v] = static_cast<std::uint32_t>(rank++ * weight);
      weight *= rank;
      if (weight > (std::uint64_t{1} << 32)) return SortBytes(data, n, scratch);
    }
    int bits = 0;
    while ((std::uint64_t{1} << bits) < weight) ++bits;
    const int passes = (bits + 10) / 11;
    const int digit_bits = (bits + passes - 1) / passes;
    const std::uint64_t digit_mask = (std::uint64_t{1} << digit_bits) - 1;

    // The words go to the half of the scratch room that the last pass
    // leaves them in the upper one: the gather below writes the entries
    // over the words already read.
    std::uint64_t* lower = reinterpret_cast<std::uint64_t*>(scratch);
    std::uint64_t* upper = lower + n;
    std::uint64_t* src = passes % 2 == 0 ? upper : lower;
    std::uint64_t* dst = passes % 2 == 0 ? lower : upper;
    std::vector<std::uint32_t> counts(static_cast<std::size_t>(passes) << digit_bits, 0);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* e = bytes + i * sizeof(Entry);
      std::uint64_t number = 0;
      for (int p = 0; p < positions; ++p) number += digit_value[p][e[at[p]]];
      src[i] = number << 32 | i;
      for (int pass = 0; pass < passes; ++pass)
        ++counts[(static_cast<std::size_t>(pass) << digit_bits) +
                 ((number >> (pass * digit_bits)) & digit_mask)];
    }
    for (int pass = 0; pass < passes; ++pass) {
      std::uint32_t* count = &counts[static_cast<std::size_t>(pass) << digit_bits];
      std::uint32_t sum = 0;
      for (std::size_t v = 0; v <= digit_mask; ++v) {
        const std::uint32_t c = count[v];
        count[v] = sum;
        sum += c;
      }
      const int shift = 32 + pass * digit_bits;
      for (std::size_t i = 0; i < n; ++i) dst[count[(src[i] >> shift) & digit_mask]++] = src[i];
      std::swap(src, dst);
    }
    // src == upper: word i lies at bytes 8n + 8i of the scratch room, entry i
    // goes to bytes 16i..16i+15, which only hold words up to the i-th.
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t word = upper[i];
      scratch[i] = data[static_cast<std::uint32_t>(word)];
    }
    return scratch;
  }

  // Least-significant-digit radix sort over the key bytes: every pass is
  // stable, and the entries arrive in record order, so equal keys keep it.
  // Byte positions where every entry holds the same byte are skipped.
  Entry* SortBytes(Entry* data, std::size_t n, Entry* scratch) const {
    std::vector<std::size_t> counts(static_cast<std::size_t>(key_len) * 256, 0);
    for (std::size_t i = 0; i < n; ++i) {
      const Entry e = data[i];
      for (int b = 0; b < key_len; ++b) ++counts[b * 256 + KeyByte(e, b)];
    }
    Entry* src = data;
    Entry* dst = scratch;
    for (int b = key_len - 1; b >= 0; --b) {
      std::size_t* count = &counts[static_cast<std::size_t>(b) * 256];
      if (count[KeyByte(src[0], b)] == n) continue;
      std::size_t start[256];
      std::size_t sum = 0;
      for (int v = 0; v < 256; ++v) {
        start[v] = sum;
        sum += count[v];
      }
      for (std::size_t i = 0; i < n; ++i) dst[start[KeyByte(src[i], b)]++] = src[i];
      std::swap(src, dst);
    }
    return src;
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
  void PutKey(const Entry& e, std::uint8_t* to) const {
    for (int i = 0; i < key_len; ++i)
      to[i] = descending ? static_cast<std::uint8_t>(~e.bytes[i]) : e.bytes[i];
  }
  std::uint32_t Record(const Entry& e) const { return get_be32(e.bytes + key_len); }
  bool SameKey(const Entry& a, const Entry& b) const {
    return std::memcmp(a.bytes, b.bytes, static_cast<std::size_t>(key_len)) == 0;
  }
  static bool Less(const Entry& a, const Entry& b) { return std::memcmp(a.bytes, b.bytes, N) < 0; }
  // Stable top-down merge sort: halve, sort both halves, merge; the first
  // half's entry goes first unless the second half's is lower. The sorted
  // entries are left in `data`, which is returned.
  Entry* Sort(Entry* data, std::size_t n, Entry* scratch) const {
    SortInPlace(data, n, scratch);
    return data;
  }
  void SortInPlace(Entry* data, std::size_t n, Entry* scratch) const {
    if (n < 2) return;
    const std::size_t half = n / 2;
    SortInPlace(data, half, scratch);
    SortInPlace(data + half, n - half, scratch);
    std::size_t i = 0, j = half, k = 0;
    while (i < half && j < n) scratch[k++] = Less(data[j], data[i]) ? data[j++] : data[i++];
    while (i < half) scratch[k++] = data[i++];
    while (j < n) scratch[k++] = data[j++];
    std::memcpy(data, scratch, n * sizeof(Entry));
  }
};

// ---- the bottom-up page writer
//
// A page under construction only ever grows at its end, so its offsets table
// stays the fresh one and item i lies at first_slot + i * item_len.

class PageWriter {
 public:
  PageWriter(IndexFile& file, const IndexTag& tag)
      : file_(file),
        layout_(tag.layout),
        first_(first_slot(tag.layout.max_keys)),
        item_len_(static_cast<std::size_t>(tag.layout.item_len)),
        buffer_(kWriteBehindPages * kPageSize) {
    Page empty;
    PageView(empty, layout_).init();
    std::memcpy(empty_, empty.data, kPageSize);
    StartLevel();
  }

  // Adds the next entry in index order; put_key(to) writes its key bytes.
  template <class PutKey>
  void Add(std::uint32_t record, const PutKey& put_key) {
    Level& leaf = levels_[0];
    if (leaf.count < layout_.max_keys) {
      std::uint8_t* item = Item(leaf, leaf.count);
      put_le32(item + kItemChild, 0);
      put_le32(item + kItemRecord, record);
      put_key(item + kItemKey);
      put_le16(leaf.data.get() + kPageKeyCount, static_cast<std::uint16_t>(++leaf.count));
      return;
    }
    std::uint8_t key[kMaxKeyLen];
    put_key(key);
    AddSeparator(record, key);
  }

  // Writes the pages still under construction and returns the root. `thin`
  // tells whether a page of this last step other than the root holds fewer
  // than max_keys / 2 keys.
  std::uint32_t Finish(bool& thin) {
    thin = false;
    std::uint32_t below = 0;
    for (std::size_t level = 0; level < levels_.size(); ++level) {
      Level& page = levels_[level];
      SetChild(page, page.count, below);
      const bool root = level + 1 == levels_.size();
      if (!root && page.count < layout_.max_keys / 2) thin = true;
      below = Write(page);
    }
    Flush();
    file_.set_next_page(next_ref_);
    return below;
  }

 private:
  struct Level {
    int count = 0;
    std::unique_ptr<std::uint8_t[]> data;
  };

  void StartLevel() {
    if (levels_.size() == static_cast<std::size_t>(kMaxLevels))
      file_.Fail(EG_LIMIT, subcode::driver::kWrite);
    Level level;
    level.data = std::make_unique<std::uint8_t[]>(kPageSize);
    std::memcpy(level.data.get(), empty_, kPageSize);
    levels_.push_back(std::move(level));
  }

  void Clear(Level& page) {
    std::memcpy(page.data.get(), empty_, kPageSize);
    page.count = 0;
  }

  std::uint8_t* Item(Level& page, int i) const {
    return page.data.get() + first_ + static_cast<std::size_t>(i) * item_len_;
  }

  void SetChild(Level& page, int i, std::uint32_t child) {
    put_le32(Item(page, i) + kItemChild, child);
  }

  void Append(Level& page, std::uint32_t child, std::uint32_t record, const std::uint8_t* key) {
    std::uint8_t* item = Item(page, page.count);
    put_le32(item + kItemChild, child);
    put_le32(item + kItemRecord, record);
    std::memcpy(item + kItemKey, key, static_cast<std::size_t>(layout_.key_len));
    put_le16(page.data.get() + kPageKeyCount, static_cast<std::uint16_t>(++page.count));
  }

  // The entry after a full leaf becomes a separator above it.
  void AddSeparator(std::uint32_t record, const std::uint8_t* key) {
    std::uint32_t child = Write(levels_[0]);
    Clear(levels_[0]);
    for (std::size_t level = 1;; ++level) {
      if (level == levels_.size()) StartLevel();
      Level& page = levels_[level];
      if (page.count < layout_.max_keys) {
        Append(page, child, record, key);
        return;
      }
      SetChild(page, page.count, child);
      child = Write(page);
      Clear(page);
    }
  }

  // A page gets its reference when it is written: the next block at the end.
  std::uint32_t Write(Level& page) {
    if (next_ref_ > 0xFFFFFFFFu - kPageSize) file_.Fail(EG_WRITE, subcode::driver::kWrite);
    const std::uint32_t ref = next_ref_;
    next_ref_ += kPageSize;
    if (pending_ == 0) pending_start_ = ref;
    std::memcpy(buffer_.data() + static_cast<std::size_t>(pending_) * kPageSize, page.data.get(),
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
  const std::size_t first_;
  const std::size_t item_len_;
  std::uint8_t empty_[kPageSize];
  std::vector<Level> levels_;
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
  virtual void AddKeys(const std::uint8_t* keys, std::uint32_t first_record,
                       std::uint32_t count) = 0;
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
        Allocate(buffer_, 2 * planned);
        break;
      }
      void* probe = ::operator new(4 * planned * entry_bytes, std::nothrow);
      if (probe) {
        ::operator delete(probe);
        try {
          Allocate(buffer_, 2 * planned);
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

  void AddKeys(const std::uint8_t* keys, std::uint32_t first_record, std::uint32_t count) override {
    const std::size_t key_len = static_cast<std::size_t>(codec_.key_len);
    for (std::uint32_t i = 0; i < count;) {
      if (used_ == run_size_) Spill();
      const std::uint32_t n =
          static_cast<std::uint32_t>(std::min<std::size_t>(count - i, run_size_ - used_));
      Entry* to = buffer_.get() + used_;
      for (std::uint32_t k = 0; k < n; ++k)
        to[k] = codec_.Make(keys + (i + k) * key_len, first_record + i + k);
      used_ += n;
      total_ += n;
      i += n;
    }
  }

  void Produce(PageWriter& out, bool unique) override {
    Entry last{};
    bool have_last = false;
    auto emit = [&](const Entry& e) {
      if (unique) {
        if (have_last && codec_.SameKey(last, e)) return;
        last = e;
        have_last = true;
      }
      out.Add(codec_.Record(e), [&](std::uint8_t* to) { codec_.PutKey(e, to); });
    };
    if (runs_.empty()) {
      const Entry* sorted = codec_.Sort(buffer_.get(), used_, buffer_.get() + run_size_);
      for (std::size_t i = 0; i < used_; ++i) emit(sorted[i]);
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
  };

  void Spill() {
    const Entry* sorted = codec_.Sort(buffer_.get(), used_, buffer_.get() + run_size_);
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
    const OsError err = temp_->write_at(offset, sorted, bytes, done);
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
    const OsError err = temp_->read_at(run.file_pos, &shares_[run.share], bytes, done);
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
    // The sort buffer holds the shares, which fill it: its memory has been
    // touched already. A forced tiny run size may need more room than it has.
    Entry* shares = buffer_.get();
    if (share_size * count > 2 * run_size_) {
      buffer_.reset();
      Allocate(merge_buffer_, share_size * count);
      shares = merge_buffer_.get();
    }
    shares_ = shares;
    // A tournament over the runs' current first entries: each inner node
    // holds the run that lost the match there, node 0 the overall winner.
    // Runs hold ascending record ranges, so no two heads are equal.
    std::size_t leaves = 1;
    while (leaves < count) leaves *= 2;
    std::vector<Entry> head(leaves);
    std::vector<char> live(leaves, 0);
    auto before = [&](std::size_t a, std::size_t b) {
      return live[a] && (!live[b] || Codec::Less(head[a], head[b]));
    };
    for (std::size_t r = 0; r < count; ++r) {
      Run& run = runs_[r];
      run.share = r * share_size;
      if (!Refill(run, share_size)) continue;
      head[r] = shares_[run.pos];
      live[r] = 1;
    }
    std::vector<std::size_t> tree(leaves);
    {
      // Winners of each subtree, bottom-up; the losers stay in the nodes.
      std::vector<std::size_t> winner(2 * leaves);
      for (std::size_t r = 0; r < leaves; ++r) winner[leaves + r] = r;
      for (std::size_t node = leaves - 1; node >= 1; --node) {
        const std::size_t a = winner[2 * node], b = winner[2 * node + 1];
        winner[node] = before(b, a) ? b : a;
        tree[node] = before(b, a) ? a : b;
      }
      tree[0] = winner[1];
    }
    for (std::uint64_t produced = 0; produced < total_; ++produced) {
      std::size_t id = tree[0];
      if (!live[id]) internal_error("merge ran out of runs before the last entry");
      Run& run = runs_[id];
      emit(head[id]);
      if (++run.pos == run.end && !Refill(run, share_size)) {
        live[id] = 0;
      } else {
        head[id] = shares_[run.pos];
      }
      for (std::size_t node = (leaves + id) / 2; node >= 1; node /= 2) {
        if (before(tree[node], id)) std::swap(tree[node], id);
      }
      tree[0] = id;
    }
  }

  IndexFile& file_;
  Codec codec_;
  std::size_t run_size_ = 0;
  // Entries are written before they are read: the room is not cleared.
  static void Allocate(std::unique_ptr<Entry[]>& room, std::size_t n) {
    room.reset();
    room.reset(new Entry[n]);
  }

  std::unique_ptr<Entry[]> buffer_;
  std::size_t used_ = 0;
  std::uint64_t total_ = 0;
  std::unique_ptr<File> temp_;
  std::string temp_path_;
  std::uint64_t written_ = 0;
  std::vector<Run> runs_;
  std::unique_ptr<Entry[]> merge_buffer_;
  Entry* shares_ = nullptr;  // the runs' shares during the merge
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

void IndexBuilder::AddKeys(const std::uint8_t* keys, std::uint32_t first_record,
                           std::uint32_t count) {
  sorter_->AddKeys(keys, first_record, count);
}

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
