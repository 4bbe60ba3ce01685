// The rows of an open table for a browse: the row source of the register
// view, and of any browse that shows a table. The rows are the table's
// records in the order of its controlling index; each column shows one
// field of the current record, and a column may have colour callbacks.
//
// A visit selects the table's work area and remembers its record pointer;
// when the visit ends, the pointer is put back and the work area that was
// current before is selected again. Outside a visit the source touches no
// table but in follow(), which moves the table's own record pointer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/colour.h"
#include "ui/browse/row_source.h"

namespace vardello::app {

class TableRows final : public ui::RowSource {
 public:
  // Runs with the table on the row's record; an empty one colours nothing.
  using ColourCallback = std::function<Colour()>;

  struct Column {
    explicit(false) Column(std::string field_name, std::string display_mask = "")
        : field(std::move(field_name)), mask(std::move(display_mask)) {}
    std::string field;  // a field of the table, or "ALIAS->NAME"
    std::string mask;   // character mask for display ("" = none)
    ColourCallback back, fore;
  };

  // The table open under `alias` (it may open later, or close).
  TableRows(std::string alias, std::vector<Column> columns);

  const std::string& alias() const { return alias_; }

  std::unique_ptr<Visit> visit() override;
  bool open() override;

  std::int64_t record() override;
  std::int64_t record_count() override;
  std::int64_t key_position() override;
  std::int64_t key_count() override;
  void go_to(std::int64_t record) override;
  void skip(std::int64_t rows) override;
  void go_top() override;
  void go_bottom() override;
  bool end_of_rows() override;
  bool outside_order() override;
  bool deleted() override;

  std::size_t column_count() override { return columns_.size(); }
  void begin_page() override;
  void cell_text(std::size_t column, std::string& out) override;
  bool has_back_colours() override { return any_back_; }
  bool has_fore_colours() override { return any_fore_; }
  std::optional<Colour> back_colour(std::size_t column) override;
  std::optional<Colour> fore_colour(std::size_t column) override;

  void follow(std::int64_t record) override;

 private:
  // Where a column's value comes from, found once per page: the field's
  // position in the table (0 for a name that is no field of it, such as
  // "ALIAS->NAME") and whether it is a memo.
  struct FieldPlace {
    int position = 0;
    bool memo = false;
  };

  std::string alias_;
  std::vector<Column> columns_;
  std::vector<FieldPlace> places_;
  bool any_back_ = false, any_fore_ = false;
};

// A character field's text through a display mask: "!" upper-cases the
// text's character at that position, "A" and "9" keep it, any other mask
// character is copied itself.
std::string _BROWSECHARMASKDISPLAY(const std::string& text, const std::string& mask);

}  // namespace vardello::app
