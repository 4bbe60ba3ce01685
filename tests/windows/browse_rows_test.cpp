// The browse on a row source of the test's own: rows held in a list, no
// table anywhere. What the browse shows and paints, and where its moves
// leave the source, come from the source alone.
#include "browse_support.h"

namespace vardello::ui::test {
namespace {

// Rows 1 to n in their own order, each with its texts and, for the first
// column, a background colour. Moves behave as a table's do: past the last
// row the current row is n + 1 and the end is reached; before the first it
// stays on the first.
class ListRows final : public RowSource {
 public:
  struct Row {
    std::vector<std::string> texts;
    std::optional<Colour> back;
  };
  explicit ListRows(std::vector<Row> rows) : rows_(std::move(rows)), eof_(rows_.empty()) {}

  std::int64_t current() const { return at_; }
  int visits = 0, follows = 0;
  std::int64_t followed = 0;

  std::unique_ptr<Visit> visit() override {
    ++visits;
    return std::make_unique<Restore>(*this);
  }
  bool open() override { return true; }
  std::int64_t record() override { return at_; }
  std::int64_t record_count() override { return count(); }
  std::int64_t key_position() override { return at_ > count() ? 0 : at_; }
  std::int64_t key_count() override { return count(); }
  void go_to(std::int64_t record) override {
    at_ = record >= 1 && record <= count() ? record : count() + 1;
    eof_ = at_ > count();
  }
  void skip(std::int64_t n) override {
    const std::int64_t to = at_ + n;
    if (to < 1) {
      at_ = 1;
      eof_ = count() == 0;
    } else {
      go_to(to);
    }
  }
  void go_top() override { go_to(1); }
  void go_bottom() override { go_to(count()); }
  bool end_of_rows() override { return eof_; }
  bool outside_order() override { return false; }
  bool deleted() override { return false; }
  std::size_t column_count() override { return 2; }
  void cell_text(std::size_t column, std::string& out) override {
    out = rows_[static_cast<std::size_t>(at_ - 1)].texts[column];
  }
  bool has_back_colours() override { return true; }
  bool has_fore_colours() override { return false; }
  std::optional<Colour> back_colour(std::size_t column) override {
    if (column != 0) return std::nullopt;
    return rows_[static_cast<std::size_t>(at_ - 1)].back;
  }
  std::optional<Colour> fore_colour(std::size_t) override { return std::nullopt; }
  void follow(std::int64_t record) override {
    ++follows;
    followed = record;
  }

 private:
  // Puts the current row back, as a table's visit puts back its pointer.
  class Restore final : public Visit {
   public:
    explicit Restore(ListRows& rows) : rows_(rows), at_(rows.at_), eof_(rows.eof_) {}
    ~Restore() override {
      rows_.at_ = at_;
      rows_.eof_ = eof_;
    }

   private:
    ListRows& rows_;
    std::int64_t at_;
    bool eof_;
  };

  std::int64_t count() const { return static_cast<std::int64_t>(rows_.size()); }

  std::vector<Row> rows_;
  std::int64_t at_ = 1;
  bool eof_ = false;
};

constexpr Colour kMarked{255, 255, 0};

std::shared_ptr<ListRows> list_rows(int n) {
  std::vector<ListRows::Row> rows;
  for (int i = 1; i <= n; ++i) {
    ListRows::Row row;
    row.texts = {"row " + std::to_string(i), std::to_string(i * 10)};
    if (i % 3 == 0) row.back = kMarked;
    rows.push_back(std::move(row));
  }
  return std::make_shared<ListRows>(std::move(rows));
}

BrowseOptions list_options(std::shared_ptr<RowSource> rows) {
  BrowseOptions o = browse_frame();
  o.rows = std::move(rows);
  o.headers = {"Name", "Amount"};
  o.widths = {150, 90};
  return o;
}

std::vector<RecordNumber> numbers(int from, int to) {
  std::vector<RecordNumber> out;
  for (int i = from; i <= to; ++i) out.push_back(static_cast<RecordNumber>(i));
  return out;
}

TEST_F(Browse, PagesTextsAndColoursComeFromTheRowSource) {
  const auto source = list_rows(40);
  define_window(list_options(source));
  run_modal(kWindow, [&] {
    const int n = rows_per_page();
    ASSERT_LT(n, 40);
    EXPECT_EQ(rows(), numbers(1, n));
    EXPECT_EQ(cell(1, 1), "row 1");
    EXPECT_EQ(cell(2, 2), "20");
    ASSERT_TRUE(data().row_back.has_value());
    EXPECT_EQ((*data().row_back)[2][0], kMarked);
    EXPECT_EQ((*data().row_back)[1][0], std::nullopt);
    EXPECT_EQ((*data().row_back)[2][1], std::nullopt);
    EXPECT_FALSE(data().row_fore.has_value());
    // Row 3 unselected shows the source's colour, its neighbour the list's.
    RedrawWindow(list(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = GetDC(list());
    auto pixel = [&](int row, int column) { return cell_pixel(dc, row, column); };
    EXPECT_EQ(pixel(3, 1), kMarked.native());
    EXPECT_EQ(pixel(2, 1), 0xFFFFFFu);
    EXPECT_EQ(pixel(3, 2), 0xFFFFFFu);
    ReleaseDC(list(), dc);

    // The last page ends on the last row; the source stands where it stood.
    const std::int64_t before = source->current();
    key(VK_END);
    EXPECT_EQ(rows(), numbers(41 - n, 40));
    EXPECT_EQ(value(), 40u);
    EXPECT_TRUE(data().end_of_table);
    EXPECT_EQ(cell(n, 1), "row 40");
    EXPECT_EQ(source->current(), before);
    // A thumb released half way selects the row at that place of the order.
    SendMessageA(GETFORMHANDLE(kWindow), WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 20),
                 reinterpret_cast<LPARAM>(data().scroll_bar));
    EXPECT_EQ(value(), 20u);
    EXPECT_EQ(source->current(), before);
    EXPECT_GT(source->visits, 0);
  });
}

TEST_F(Browse, NoRowsShowAnEmptyPage) {
  const auto source = list_rows(0);
  define_window(list_options(source));
  run_modal(kWindow, [&] {
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(value(), 0u);
    key(VK_DOWN);
    key(VK_END);
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(data().end_of_table);
  });
}

TEST_F(Browse, SyncHandsTheSelectedRowToTheSource) {
  const auto source = list_rows(30);
  define_window(list_options(source));
  run_modal(kWindow, [&] {
    const bool was = state().browse_sync;
    state().browse_sync = true;
    key(VK_DOWN);
    key(VK_DOWN);
    state().browse_sync = was;
    EXPECT_EQ(source->follows, 2);
    EXPECT_EQ(source->followed, 3);
  });
}

}  // namespace
}  // namespace vardello::ui::test
