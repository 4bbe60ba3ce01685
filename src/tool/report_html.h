// The report page of vardello-tool report: one self-contained HTML file (no
// scripts, no outside files, its styles in the page) that prints on A4.
//
//   header     the period, the table, the number of items, when it was printed
//   day book   one table per day (kept on one printed page when it fits), its
//              rows grouped by "Forward To" (one tbody per person), with an
//              empty "Received by / signature" column
//   figures    counts by direction, mode of delivery, kind of item and month,
//              each a table and an inline SVG bar chart (In Bound and Out
//              Bound side by side per month); starts a new printed page
//
// Every text from the table is HTML-escaped and shown in UTF-8. The bars are
// <rect class="bar"> elements whose heights are proportional to their counts
// (data-count), so the page can be checked by a parser.
#pragma once

#include <string>
#include <vector>

#include "common/date.h"
#include "storage/workarea.h"

namespace vardello::tool {

// One register item; texts as the table holds them (in the page's code page,
// trailing blanks removed).
struct ReportItem {
  Date date;
  storage::RecordNumber record = 0;
  std::string reference, type, sendways, items, from, descript, assignto;
};

struct ReportPage {
  std::string table;              // the table's name as shown on the page (UTF-8)
  Date from, to;                  // the period, both included
  std::string type;               // the direction the items were limited to; "" for both
  std::string printed;            // when the page was made, "YYYY-MM-DD hh:mm"
  int code_page = 1252;           // the one of the items' texts
  std::vector<ReportItem> items;  // in any order
};

std::string report_html(const ReportPage& page);

}  // namespace vardello::tool
