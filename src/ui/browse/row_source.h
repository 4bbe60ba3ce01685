// Where a browse's rows come from. The browse knows nothing of tables: it
// moves the source's current row with the calls below, in the order a page
// needs them, and reads the cells of the row it stands on. The application
// implements a source over its tables (app/table_rows.h); a test may feed
// the browse rows of its own.
//
// Rows are numbered 1 to record_count() in the source's own numbering (a
// table's record numbers); the order they are shown in is the source's
// (a table's controlling index). Past the last row the current row is
// record_count() + 1 and end_of_rows() is true.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/colour.h"

namespace vardello::ui {

class RowSource {
 public:
  virtual ~RowSource() = default;

  // Held for the length of one operation of the browse: the source's rows
  // are the ones the calls below reach, and when the visit ends whatever
  // the application had current (for a table: its work area and that
  // table's record pointer) is put back.
  class Visit {
   public:
    virtual ~Visit() = default;
  };
  // A visit; nullptr when there are no rows to visit (the table is not open).
  virtual std::unique_ptr<Visit> visit() = 0;

  // Whether there are rows to visit at all.
  virtual bool open() = 0;

  // ---- inside a visit
  // The current row's number, and the number of rows.
  virtual std::int64_t record() = 0;
  virtual std::int64_t record_count() = 0;
  // The current row's position among the keys of the order it is shown in
  // and the key count; both 0 when there is no order with keys.
  virtual std::int64_t key_position() = 0;
  virtual std::int64_t key_count() = 0;
  virtual void go_to(std::int64_t record) = 0;
  // Moves `rows` rows in the order shown.
  virtual void skip(std::int64_t rows) = 0;
  virtual void go_top() = 0;
  virtual void go_bottom() = 0;
  // The move went past either end of the rows.
  virtual bool end_of_rows() = 0;
  // The current row has no place in the order shown (its key was left out),
  // and whether it is marked deleted.
  virtual bool outside_order() = 0;
  virtual bool deleted() = 0;

  // ---- the cells of the current row, inside a visit
  virtual std::size_t column_count() = 0;
  // Called before the cells of a page are read: a source may look up once
  // what stays the same for every row of a page.
  virtual void begin_page() {}
  // Puts the text of a column in `out`, which keeps its storage from row to
  // row.
  virtual void cell_text(std::size_t column, std::string& out) = 0;
  // Whether the source colours cells at all, and a cell's colour (none: the
  // list's own).
  virtual bool has_back_colours() = 0;
  virtual bool has_fore_colours() = 0;
  virtual std::optional<Colour> back_colour(std::size_t column) = 0;
  virtual std::optional<Colour> fore_colour(std::size_t column) = 0;

  // ---- outside a visit
  // Puts the application's own current row on `record` (the browse's
  // selection followed by the application).
  virtual void follow(std::int64_t record) = 0;
};

}  // namespace vardello::ui
