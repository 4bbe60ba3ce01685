#include "storage/dbfntx1/tree.h"

#include <array>
#include <cstring>
#include <vector>

#include "common/bytes.h"

namespace vardello::storage::ntx {
namespace {

// Loads a page that the path is about to enter, to read it: whatever changes
// it later loads it again.
PageRef EnterPage(IndexTag& tag, std::uint32_t ref) {
  IndexFile& file = *tag.file;
  if (tag.path.size() >= static_cast<std::size_t>(kMaxDepth)) file.Corrupt();
  for (const PathLevel& level : tag.path)
    if (level.page == ref) file.Corrupt();
  PageRef page = file.LoadToRead(ref);
  // Only the root may be empty; an empty page further down belongs to no
  // tree that this layer writes.
  if (ref != tag.root && PageView(*page.get(), tag.layout).count() == 0) file.Corrupt();
  return page;
}

void SetCurrent(IndexTag& tag, const PageView& view, int slot) {
  if (slot < view.count()) {
    std::memcpy(tag.cur_key.data(), view.key(slot), static_cast<std::size_t>(tag.layout.key_len));
    tag.cur_rec = view.record(slot);
    tag.cur_child = view.child(slot);
  } else {
    tag.cur_rec = 0;
    tag.cur_child = view.child(slot);
  }
}

void SetCurrentFromPath(IndexTag& tag) {
  const PathLevel& level = tag.path.back();
  PageRef page = tag.file->Load(level.page);
  SetCurrent(tag, PageView(*page.get(), tag.layout), level.slot);
}

void LosePosition(IndexTag& tag) {
  tag.path.clear();
  tag.cur_rec = 0;
  tag.cur_child = 0;
}

// Steps 1 to 3 of a search: the descent from the root. Returns the stop flag
// of the last page (a key equal to the search key met there, mode normal).
bool Descend(IndexTag& tag, const std::uint8_t* key, std::size_t len, FindMode mode,
             std::uint32_t record) {
  const Layout& l = tag.layout;
  const std::size_t key_len = static_cast<std::size_t>(l.key_len);
  tag.path.clear();
  bool stop = false;
  std::uint32_t ref = tag.root;
  for (;;) {
    PageRef page = EnterPage(tag, ref);
    PageView view(*page.get(), l);
    const int n = view.count();
    int lo = 0, hi = n - 1, pos = n;
    stop = false;
    const bool left_on_equal = mode == FindMode::normal || mode == FindMode::record;
    while (lo <= hi) {
      const int mid = (lo + hi) / 2;
      const int c = tag.compare(key, len, view.key(mid), key_len, false);
      if (c == 0 && mode == FindMode::normal) stop = true;
      if (c < 0 || (c == 0 && left_on_equal)) {
        pos = mid;
        hi = mid - 1;
      } else {
        lo = mid + 1;
      }
    }
    tag.path.push_back({ref, pos});
    const std::uint32_t child = view.child(pos);
    if (child == 0) {
      if (mode == FindMode::record) {
        for (int i = pos; i < n; ++i) {
          if (view.record(i) == record) {
            tag.path.back().slot = i;
            break;
          }
        }
      }
      SetCurrent(tag, view, tag.path.back().slot);
      return stop;
    }
    ref = child;
  }
}

void ForgetPathCounts(IndexTag& tag, const std::vector<PathLevel>& path) {
  for (const PathLevel& level : path) tag.file->ForgetCount(level.page);
}

bool CurrentEquals(const IndexTag& tag, const std::uint8_t* key, std::size_t len) {
  return tag.cur_rec != 0 && tag.compare(key, len, tag.cur_key.data(),
                                         static_cast<std::size_t>(tag.layout.key_len), false) == 0;
}

// Pages met by one count; a page of a tree is met once.
using Visited = std::vector<bool>;

std::uint64_t CountRecursive(IndexTag& tag, std::uint32_t ref, int depth, Visited& visited) {
  IndexFile& file = *tag.file;
  const std::size_t block = ref / kPageSize;
  if (depth > kMaxDepth || block >= visited.size() || visited[block]) file.Corrupt();
  visited[block] = true;
  std::uint32_t cached = 0;
  if (file.CachedCount(ref, cached)) return cached;
  std::uint32_t children[kPageSize / (kItemOverhead + 1) + 1];
  int n = 0;
  {
    PageRef page = file.Load(ref);
    PageView view(*page.get(), tag.layout);
    n = view.count();
    for (int i = 0; i <= n; ++i) children[i] = view.child(i);
  }
  std::uint64_t total = static_cast<std::uint64_t>(n);
  for (int i = 0; i <= n; ++i)
    if (children[i] != 0) total += CountRecursive(tag, children[i], depth + 1, visited);
  if (total > 0xFFFFFFFFu) file.Corrupt();
  file.StoreCount(ref, static_cast<std::uint32_t>(total));
  return total;
}

// The sibling of the page at path level `level` for balancing: the right
// neighbour when there is one, else the left one; 0 when neither exists.
std::uint32_t Sibling(IndexTag& tag, const std::vector<PathLevel>& path, std::size_t level,
                      const PageView& parent, bool& is_right) {
  const int slot = path[level - 1].slot;
  std::uint32_t ref = 0;
  if (slot < parent.count()) {
    ref = parent.child(slot + 1);
    is_right = true;
  } else if (slot > 0) {
    ref = parent.child(slot - 1);
    is_right = false;
  }
  if (ref == 0) return 0;
  for (const PathLevel& p : path)
    if (p.page == ref) tag.file->Corrupt();
  return ref;
}

// Room for the items of two pages and one more: the keys of a page and its
// offsets table fit in its block.
using ItemBuffer = std::array<std::uint8_t, 3 * kPageSize>;

// Left's items, the parent's key i (with left's rightmost child), right's
// items: the keys of both pages in order, each with the child before it.
void ItemsThroughParent(const Layout& l, const PageView& parent, int i, const PageView& left,
                        const PageView& right, ItemBuffer& items) {
  const std::size_t item_len = static_cast<std::size_t>(l.item_len);
  const int nl = left.count(), nr = right.count();
  std::uint8_t* p = items.data();
  for (int k = 0; k < nl; ++k, p += item_len) left.copy_item(k, p);
  put_le32(p + kItemChild, left.child(nl));
  put_le32(p + kItemRecord, parent.record(i));
  std::memcpy(p + kItemKey, parent.key(i), static_cast<std::size_t>(l.key_len));
  p += item_len;
  for (int k = 0; k < nr; ++k, p += item_len) right.copy_item(k, p);
}

}  // namespace

bool FindKey(IndexTag& tag, const std::uint8_t* key, std::size_t len, FindMode mode,
             std::uint32_t record) {
  const bool stop = Descend(tag, key, len, mode, record);
  bool found = false;
  switch (mode) {
    case FindMode::record:
      found = true;
      while (tag.cur_rec != record) {
        if (!NextKey(tag)) {
          found = false;
          break;
        }
        if (!CurrentEquals(tag, key, len)) {
          found = false;
          break;
        }
      }
      break;
    case FindMode::last:
      found = PrevKey(tag) && CurrentEquals(tag, key, len);
      break;
    case FindMode::normal:
      found = stop;
      if (!stop && tag.cur_rec == 0) found = NextKey(tag) && CurrentEquals(tag, key, len);
      break;
    case FindMode::insert:
      break;
  }
  tag.top = tag.bottom = tag.cur_rec == 0;
  return found;
}

void TopMove(IndexTag& tag, std::uint32_t ref) {
  for (;;) {
    PageRef page = EnterPage(tag, ref);
    PageView view(*page.get(), tag.layout);
    tag.path.push_back({ref, 0});
    const std::uint32_t child = view.child(0);
    if (child == 0) {
      SetCurrent(tag, view, 0);
      return;
    }
    ref = child;
  }
}

void BottomMove(IndexTag& tag, std::uint32_t ref) {
  for (;;) {
    PageRef page = EnterPage(tag, ref);
    PageView view(*page.get(), tag.layout);
    const int n = view.count();
    const std::uint32_t child = view.child(n);
    if (child != 0) {
      tag.path.push_back({ref, n});
      ref = child;
      continue;
    }
    tag.path.push_back({ref, n > 0 ? n - 1 : 0});
    SetCurrent(tag, view, tag.path.back().slot);
    return;
  }
}

bool GoTopKey(IndexTag& tag) {
  tag.path.clear();
  TopMove(tag, tag.root);
  return tag.cur_rec != 0;
}

bool GoBottomKey(IndexTag& tag) {
  tag.path.clear();
  BottomMove(tag, tag.root);
  return tag.cur_rec != 0;
}

bool NextKey(IndexTag& tag) {
  if (tag.path.empty()) return false;
  {
    PathLevel& level = tag.path.back();
    PageRef page = tag.file->Load(level.page);
    PageView view(*page.get(), tag.layout);
    const int n = view.count();
    if (level.slot < n && view.child(level.slot + 1) != 0) {
      ++level.slot;
      const std::uint32_t child = view.child(level.slot);
      page.release();
      TopMove(tag, child);
      return true;
    }
    if (level.slot + 1 < n) {
      ++level.slot;
      SetCurrent(tag, view, level.slot);
      return true;
    }
  }
  tag.path.pop_back();
  while (!tag.path.empty()) {
    const PathLevel& level = tag.path.back();
    PageRef page = tag.file->Load(level.page);
    PageView view(*page.get(), tag.layout);
    if (level.slot < view.count()) {
      SetCurrent(tag, view, level.slot);
      return true;
    }
    tag.path.pop_back();
  }
  LosePosition(tag);
  return false;
}

bool PrevKey(IndexTag& tag) {
  if (tag.path.empty()) return false;
  {
    PathLevel& level = tag.path.back();
    PageRef page = tag.file->Load(level.page);
    PageView view(*page.get(), tag.layout);
    if (level.slot > view.count()) tag.file->Corrupt();
    const std::uint32_t child = view.child(level.slot);
    if (child != 0) {
      page.release();
      BottomMove(tag, child);
      return true;
    }
    if (level.slot > 0) {
      --level.slot;
      SetCurrent(tag, view, level.slot);
      return true;
    }
  }
  tag.path.pop_back();
  while (!tag.path.empty()) {
    PathLevel& level = tag.path.back();
    if (level.slot > 0) {
      --level.slot;
      SetCurrentFromPath(tag);
      return true;
    }
    tag.path.pop_back();
  }
  LosePosition(tag);
  return false;
}

std::uint32_t CountKeys(IndexTag& tag, std::uint32_t ref) {
  Visited visited(tag.file->end_of_pages() / kPageSize, false);
  return static_cast<std::uint32_t>(CountRecursive(tag, ref, 0, visited));
}

std::uint32_t KeyPosition(IndexTag& tag) {
  // The subtrees counted are disjoint: one set of visited pages serves all.
  Visited visited(tag.file->end_of_pages() / kPageSize, false);
  std::uint64_t position = 0;
  for (std::size_t i = tag.path.size(); i-- > 0;) {
    const PathLevel level = tag.path[i];
    const bool end = i + 1 == tag.path.size();
    const int upto = end ? level.slot : level.slot - 1;  // children counted
    position += static_cast<std::uint64_t>(end ? level.slot + 1 : level.slot);
    std::uint32_t children[kPageSize / (kItemOverhead + 1) + 1];
    {
      PageRef page = tag.file->Load(level.page);
      PageView view(*page.get(), tag.layout);
      for (int k = 0; k <= upto; ++k) children[k] = view.child(k);
    }
    for (int k = 0; k <= upto; ++k)
      if (children[k] != 0) position += CountRecursive(tag, children[k], 0, visited);
  }
  return position > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(position);
}

bool GoToKeyNo(IndexTag& tag, std::uint32_t k) {
  tag.path.clear();
  std::uint64_t left = k;  // position still to find within the current subtree
  std::uint32_t ref = tag.root;
  while (left > 0) {
    std::uint32_t children[kPageSize / (kItemOverhead + 1) + 1];
    int n = 0;
    {
      PageRef page = EnterPage(tag, ref);
      PageView view(*page.get(), tag.layout);
      n = view.count();
      for (int i = 0; i <= n; ++i) children[i] = view.child(i);
    }
    // The subtrees of one page are disjoint; those of the next level down
    // are counted afresh.
    Visited visited(tag.file->end_of_pages() / kPageSize, false);
    std::uint32_t next = 0;
    for (int i = 0; i <= n; ++i) {
      const std::uint64_t below =
          children[i] != 0 ? CountRecursive(tag, children[i], 0, visited) : 0;
      if (left <= below) {
        tag.path.push_back({ref, i});
        next = children[i];
        break;
      }
      left -= below;
      if (i == n) break;  // beyond the page's last key
      if (left == 1) {
        tag.path.push_back({ref, i});
        SetCurrentFromPath(tag);
        return true;
      }
      --left;
    }
    if (next == 0) break;
    ref = next;
  }
  LosePosition(tag);
  return false;
}

void BalancePages(IndexTag& tag, Page& parent, int i, Page& left, Page& right) {
  const Layout& l = tag.layout;
  PageView pv(parent, l), lv(left, l), rv(right, l);
  const int nl = lv.count(), nr = rv.count();
  const int target = (nl + nr + 1) / 2;
  if (nl == target) return;
  const std::size_t item_len = static_cast<std::size_t>(l.item_len);
  const std::size_t key_len = static_cast<std::size_t>(l.key_len);
  ItemBuffer items;
  ItemsThroughParent(l, pv, i, lv, rv, items);
  const std::uint32_t right_rightmost = rv.child(nr);

  const std::uint8_t* up = items.data() + static_cast<std::size_t>(target) * item_len;
  lv.assign(items.data(), target, get_le32(up + kItemChild));
  pv.set_record(i, get_le32(up + kItemRecord));
  std::memcpy(pv.key(i), up + kItemKey, key_len);
  rv.assign(up + item_len, nl + nr - target, right_rightmost);
  IndexFile& file = *tag.file;
  file.MarkChanged(parent);
  file.MarkChanged(left);
  file.MarkChanged(right);
}

namespace {

// Steps 1 and 2 of an insert: the path to the place of the new entry, which
// becomes the current one. False when a unique order holds the key already.
bool FindInsertPlace(IndexTag& tag, const std::uint8_t* key, std::uint32_t record) {
  const std::size_t key_len = static_cast<std::size_t>(tag.layout.key_len);
  if (tag.unique) {
    if (FindKey(tag, key, key_len, FindMode::normal)) return false;
    Descend(tag, key, key_len, FindMode::normal, 0);
  } else {
    Descend(tag, key, key_len, FindMode::insert, 0);
  }
  std::memcpy(tag.cur_key.data(), key, key_len);
  tag.cur_rec = record;
  tag.cur_child = 0;
  return true;
}

// Puts `entry` (child, record, key) before `slot` of `page` when the page
// has room for it; false when it is full. The insert changes the key count,
// the offsets table up to the slot after the rightmost child's and the free
// slot it takes: only those bytes are kept for an abort, so the page may
// have been loaded to read.
bool InsertIfRoom(IndexTag& tag, Page& page, int slot, const std::uint8_t* entry) {
  PageView view(page, tag.layout);
  const int n = view.count();
  if (n >= tag.layout.max_keys) return false;
  IndexFile& file = *tag.file;
  file.SaveBeforeEdit(page, 0, kPageOffsets + 2 * static_cast<std::size_t>(n + 2));
  file.SaveBeforeEdit(page, view.offset(n + 1), static_cast<std::size_t>(tag.layout.item_len));
  view.insert(slot, get_le32(entry + kItemChild), get_le32(entry + kItemRecord), entry + kItemKey);
  file.MarkChanged(page);
  return true;
}

// The full page at `level` (below the root) takes `entry` before `slot`
// after evening it out with a neighbour through their parent key, when the
// two have room for one more key between them; false when there is no
// neighbour or no room.
bool InsertByBalancing(IndexTag& tag, const std::vector<PathLevel>& path, std::size_t level,
                       Page& page, int slot, const std::uint8_t* entry) {
  IndexFile& file = *tag.file;
  const Layout& l = tag.layout;
  PageRef parent = file.Load(path[level - 1].page);
  PageView pv(*parent.get(), l);
  bool is_right = false;
  const std::uint32_t sibling_ref = Sibling(tag, path, level, pv, is_right);
  if (sibling_ref == 0) return false;
  PageRef sibling = file.Load(sibling_ref);
  PageView sv(*sibling.get(), l);
  if (PageView(page, l).count() + sv.count() > 2 * l.max_keys - 2) return false;
  // Position of the entry among the keys of both pages and the parent key
  // between them.
  const int pslot = path[level - 1].slot;
  const int at = is_right ? slot : sv.count() + 1 + slot;
  Page& left = is_right ? page : *sibling.get();
  Page& right = is_right ? *sibling.get() : page;
  BalancePages(tag, *parent.get(), is_right ? pslot : pslot - 1, left, right);
  PageView lv(left, l), rv(right, l);
  const int nl = lv.count();
  PageView& target = at <= nl ? lv : rv;
  target.insert(at <= nl ? at : at - nl - 1, get_le32(entry + kItemChild),
                get_le32(entry + kItemRecord), entry + kItemKey);
  file.MarkChanged(left);
  file.MarkChanged(right);
  return true;
}

// Splits the full `page` with `entry` put before `slot`: the first half goes
// to a new page, the page keeps the second half, and the key between them
// becomes `entry`, with the new page as its child, to be put one level up.
void SplitPage(IndexTag& tag, PageRef& page, int slot, std::uint8_t* entry) {
  IndexFile& file = *tag.file;
  const Layout& l = tag.layout;
  const std::size_t item_len = static_cast<std::size_t>(l.item_len);
  PageView view(*page.get(), l);
  const int m = l.max_keys;
  ItemBuffer items;
  std::uint8_t* p = items.data();
  for (int k = 0; k < slot; ++k, p += item_len) view.copy_item(k, p);
  std::memcpy(p, entry, item_len);
  p += item_len;
  for (int k = slot; k < m; ++k, p += item_len) view.copy_item(k, p);
  const std::uint32_t rightmost = view.child(m);

  PageRef fresh = file.NewPage();
  if (fresh.ref() == page.ref()) file.Corrupt();
  const int half = (m + 1) / 2;
  const std::uint8_t* sep = items.data() + static_cast<std::size_t>(half) * item_len;
  PageView(*fresh.get(), l).assign(items.data(), half, get_le32(sep + kItemChild));
  std::memcpy(entry, sep, item_len);
  put_le32(entry + kItemChild, fresh.ref());
  view.assign(sep + item_len, m - half, rightmost);
  file.MarkChanged(*page.get());
}

// A new root holding only `entry`, over the old root split in two.
void GrowRoot(IndexTag& tag, std::uint32_t old_root, const std::uint8_t* entry) {
  IndexFile& file = *tag.file;
  PageRef root = file.NewPage();
  PageView(*root.get(), tag.layout).assign(entry, 1, old_root);
  file.MarkChanged(*root.get());
  tag.root = root.ref();
  tag.header_changed = true;
}

}  // namespace

bool AddKey(IndexTag& tag, const std::uint8_t* key, std::uint32_t record) {
  IndexFile& file = *tag.file;
  if (!FindInsertPlace(tag, key, record)) return false;
  // Every page the entry goes into or splits lies on the path or beside a
  // page of it: the counts of the path's pages change.
  ForgetPathCounts(tag, tag.path);

  // The entry to place at the current level: child, record, key.
  std::uint8_t entry[kMaxKeyLen + kItemOverhead];
  put_le32(entry + kItemChild, 0);
  put_le32(entry + kItemRecord, record);
  std::memcpy(entry + kItemKey, key, static_cast<std::size_t>(tag.layout.key_len));

  // Most entries fit into their leaf: the path then stays on the new entry.
  {
    const PathLevel at = tag.path.back();
    PageRef leaf = file.LoadToRead(at.page);
    if (InsertIfRoom(tag, *leaf.get(), at.slot, entry)) return true;
  }
  const std::vector<PathLevel> path = tag.path;
  tag.path.clear();
  for (std::size_t level = path.size() - 1;; --level) {
    const int slot = path[level].slot;
    PageRef page = file.Load(path[level].page);
    if (InsertIfRoom(tag, *page.get(), slot, entry)) return true;
    if (level > 0 && InsertByBalancing(tag, path, level, *page.get(), slot, entry)) return true;
    SplitPage(tag, page, slot, entry);
    if (level == 0) {
      GrowRoot(tag, page.ref(), entry);
      return true;
    }
  }
}

bool DeleteKey(IndexTag& tag) {
  IndexFile& file = *tag.file;
  const Layout& l = tag.layout;
  const std::size_t key_len = static_cast<std::size_t>(l.key_len);
  if (tag.path.empty()) return false;
  {
    const PathLevel at = tag.path.back();
    PageRef page = file.Load(at.page);
    PageView view(*page.get(), l);
    if (at.slot >= view.count()) return false;
    const std::uint32_t child = view.child(at.slot);
    if (child != 0) {
      // An interior key takes its predecessor's place; the predecessor is
      // deleted from its leaf instead.
      BottomMove(tag, child);
      const PathLevel pred = tag.path.back();
      PageRef leaf = file.Load(pred.page);
      PageView lv(*leaf.get(), l);
      if (pred.slot >= lv.count()) file.Corrupt();
      view.set_record(at.slot, lv.record(pred.slot));
      std::memcpy(view.key(at.slot), lv.key(pred.slot), key_len);
      file.MarkChanged(*page.get());
    }
  }
  std::vector<PathLevel> path = tag.path;
  tag.path.clear();
  tag.cur_rec = 0;
  // The pages that lose a key, merge or balance lie on the path down to the
  // leaf or beside a page of it.
  ForgetPathCounts(tag, path);
  {
    PageRef leaf = file.Load(path.back().page);
    PageView(*leaf.get(), l).remove(path.back().slot);
    file.MarkChanged(*leaf.get());
  }

  for (std::size_t level = path.size() - 1;; --level) {
    PageRef page = file.Load(path[level].page);
    PageView view(*page.get(), l);
    if (level == 0) {
      if (view.count() == 0 && view.child(0) != 0) {
        tag.root = view.child(0);
        tag.header_changed = true;
        file.FreePage(page);
      }
      return true;
    }
    if (view.count() >= l.half_keys) return true;

    PageRef parent = file.Load(path[level - 1].page);
    PageView pv(*parent.get(), l);
    bool is_right = false;
    const std::uint32_t sibling_ref = Sibling(tag, path, level, pv, is_right);
    const int pslot = path[level - 1].slot;
    if (sibling_ref == 0) {
      if (view.count() == 0) {
        pv.set_child(pslot, 0);
        file.MarkChanged(*parent.get());
        file.FreePage(page);
      }
      continue;
    }
    PageRef sibling = file.Load(sibling_ref);
    PageRef& left = is_right ? page : sibling;
    PageRef& right = is_right ? sibling : page;
    const int s = is_right ? pslot : pslot - 1;
    PageView lv(*left.get(), l), rv(*right.get(), l);
    const int nl = lv.count(), nr = rv.count();
    if (nl + nr < l.max_keys) {
      // Merge right into left through the parent key.
      ItemBuffer items;
      ItemsThroughParent(l, pv, s, lv, rv, items);
      lv.assign(items.data(), nl + nr + 1, rv.child(nr));
      pv.remove(s);
      pv.set_child(s, left.ref());
      file.MarkChanged(*left.get());
      file.MarkChanged(*parent.get());
      file.FreePage(right);
    } else {
      BalancePages(tag, *parent.get(), s, *left.get(), *right.get());
    }
  }
}

}  // namespace vardello::storage::ntx
