/*
 * Turns the items of a ReportPage into one HTML page with its styles and SVG charts inline.
 * Control starts in report_html at the end, which writes the header and then either one sentence
 * for an empty list or the day book followed by the figures. The section writers append to one
 * shared string, in page order. Texts stay in the table's code page while they are sorted, grouped
 * and compared with the register's lists, and become UTF-8 only on their way into the markup. Each
 * figure is first counted into rows, which then feed both its table and its bar chart.
 */
#include "tool/report_html.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string_view>
#include <tuple>

#include "common/html.h"
#include "register/register.h"
#include "common/codepage.h"

namespace vardello::tool {
namespace {

const char* const kMonthNames[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};
// Sunday comes first because day_heading indexes with (julian + 1) % 7. Julian day 2451545, 1
// January 2000, gives 2451546 % 7 = 6, a Saturday.
const char* const kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

// The page's styles. Screens get a centred column; paper gets A4 with each
// day of the day book and the figures starting a new page.
const char kStyle[] = R"(
@page { size: A4; margin: 14mm 12mm; }
* { box-sizing: border-box; }
html { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
body { font: 10pt/1.35 "DejaVu Sans", "Segoe UI", Arial, sans-serif; color: #111; margin: 0; }
@media screen { body { max-width: 200mm; margin: 1.5em auto; padding: 0 1em; } }
header { border-bottom: 2px solid #333; margin-bottom: 1em; }
h1 { font-size: 18pt; margin: 0 0 .2em; }
h2 { font-size: 14pt; margin: 0 0 .6em; }
h3 { font-size: 11.5pt; margin: 1em 0 .4em; break-after: avoid; }
header p { margin: .2em 0 .6em; }
.meta, .count { color: #555; font-weight: normal; }
.empty { font-size: 12pt; margin: 2em 0; }
table { border-collapse: collapse; width: 100%; }
thead { display: table-header-group; }
tr { break-inside: avoid; }
th, td { border: 1px solid #999; padding: 2px 4px; text-align: left; vertical-align: top; }
thead th { background: #e8e8e8; font-size: 8.5pt; }
table.items { font-size: 8.5pt; margin-bottom: .5em; table-layout: fixed; }
table.items td { overflow-wrap: break-word; }
table.items td.no { text-align: right; }
table.items tbody td { height: 2.3em; }
tbody.group th { background: #f4f4f4; font-size: 9pt; }
section.day { break-inside: avoid; }
section.figures { break-before: page; }
.figure { break-inside: avoid; margin-bottom: 1.4em; }
table.counts { width: auto; min-width: 50%; margin-bottom: .5em; font-size: 9pt; }
table.counts td.n { text-align: right; min-width: 4em; }
svg.chart { display: block; max-width: 100%; height: auto; }
svg.chart text { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 10px; fill: #333; }
svg.chart .axis { stroke: #333; stroke-width: 1; }
svg.chart .grid { stroke: #ccc; stroke-width: 1; }
svg.chart .single { fill: #7a9cc6; }
svg.chart .in { fill: #8cc0e8; }
svg.chart .out { fill: #f0cc3c; }
)";

// ---- text

std::string escape(std::string_view utf8) { return html_escape(utf8, true); }

// A text of the table (in `code_page`), ready for the page.
std::string html(std::string_view ansi, int code_page) {
  // Conversion comes before escaping, since escape works on UTF-8. A text that is UTF-8 already
  // goes to escape directly; here it would be converted a second time.
  return escape(codepage::to_utf8(code_page, ansi, false));
}

std::string number(long long n) { return std::to_string(n); }

// Coordinates for SVG, which needs a point as decimal separator. snprintf takes the separator from
// the C numeric locale, so this relies on that locale being "C", as it is when a program starts.
std::string fixed(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// The day has no leading zero, as in "5 March 2024". The month must be 1 to 12, because it indexes
// kMonthNames unchecked.
std::string long_date(Date d) {
  int y, m, day;
  d.to_ymd(y, m, day);
  return std::to_string(day) + " " + kMonthNames[m - 1] + " " + std::to_string(y);
}

std::string day_heading(Date d) {
  return std::string(kWeekdays[(d.julian() + 1) % 7]) + ", " + long_date(d);
}

std::string items_text(std::size_t n) {
  return number(static_cast<long long>(n)) + (n == 1 ? " item" : " items");
}

// ---- counting

// A label and how many items have it.
struct Tally {
  std::string label;  // as in the table (ANSI); "" for a blank field
  long count = 0;
};

// Counts `field` over the items: the register's own list first (each shown,
// also with 0), then other texts in byte order, then blanks.
template <std::size_t N>
std::vector<Tally> tally(const std::vector<ReportItem>& items, std::string ReportItem::*field,
                         const char* const (&known)[N]) {
  // The map's key order supplies the byte order of the texts that are not in `known`. With known
  // texts A and B and the items B, B, X and one blank, the result is A 0, B 2, X 1, blank 1.
  std::map<std::string, long> counts;
  for (const ReportItem& item : items) ++counts[item.*field];
  std::vector<Tally> out;
  for (const char* k : known) {
    // A known text must match byte for byte. Its entry is erased once taken, so the loop below
    // sees just the texts the register's list lacks and no item is counted in two rows.
    auto it = counts.find(k);
    out.push_back({k, it == counts.end() ? 0 : it->second});
    if (it != counts.end()) counts.erase(it);
  }
  // The empty text sorts first in the map, so its count is held back here to be added as the last
  // row.
  long blank = 0;
  for (const auto& [label, count] : counts) {
    if (label.empty()) {
      blank = count;
    } else {
      out.push_back({label, count});
    }
  }
  if (blank > 0) out.push_back({"", blank});
  return out;
}

// The word stands in for a blank on the page only; the tally itself keeps "" as the label.
std::string tally_label(const std::string& label, int code_page) {
  return label.empty() ? "(blank)" : html(label, code_page);
}

// ---- charts

struct ChartSeries {
  std::string name;  // UTF-8
  // Not owned, so the text must outlive the chart; the callers pass literals. A chart with one
  // series ignores it and uses the class "single".
  const char* css;   // class of its bars
};

struct ChartGroup {
  std::string label;         // UTF-8, already shortened for the axis
  std::string title;         // UTF-8, the full label
  // bar_chart reads this by series index without a check, so a shorter list would be read past its
  // end.
  std::vector<long> counts;  // one per series
};

// A bar chart: one group of bars per label, one bar per series, heights in
// proportion to the counts (the tallest bar fills the plot).
std::string bar_chart(const std::string& id, const std::string& caption,
                      const std::vector<ChartSeries>& series, const std::vector<ChartGroup>& groups,
                      bool slanted_labels) {
  const double plot_height = 150, left = 44, right = 12;
  // One series gets its value printed above each bar and no legend; otherwise there is a legend
  // and the values are left to the tooltips.
  const bool single = series.size() == 1;
  // Room for a label under each single bar; pairs share about 560 units
  // (a printed page's width), with 34 to 80 for each.
  const double group_width =
      single ? 86
             : std::clamp(560.0 / static_cast<double>(std::max<std::size_t>(groups.size(), 1)),
                          34.0, 80.0);
  const double bar_gap = 2;
  // Dividing by 2 fits exactly two bars and their gap into a group, leaving 10 units between
  // groups. Twelve months give groups of 560 / 12 = 46.67 units and bars of 17.33; from 17 months
  // on, groups stay at 34 and bars at 11 while the chart grows wider.
  const double bar_width = single ? 30 : std::min(24.0, (group_width - 10 - bar_gap) / 2);
  const double top = single ? 18 : 36;  // room for the values or the legend
  const double bottom = slanted_labels ? 54 : 24;
  // SVG's y axis points down, so bars and grid lines are placed by subtracting their height from
  // this line.
  const double baseline = top + plot_height;
  const double width = left + group_width * static_cast<double>(groups.size()) + right;
  const double height = baseline + bottom;

  long max = 0;
  for (const ChartGroup& g : groups) {
    for (long c : g.counts) max = std::max(max, c);
  }
  // With no groups, or with counts that are all 0, max is 0 and this avoids a division by zero.
  // With a largest count of 40 the scale is 3.75, so a count of 10 is 37.5 units high.
  const double scale = max > 0 ? plot_height / static_cast<double>(max) : 0;

  // The viewBox has the same size as width and height, so one unit is one CSS pixel until the
  // style sheet shrinks the chart to the page. `id` goes in unescaped and must be unique on the
  // page.
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" id=\"" + id +
                    "\" role=\"img\" viewBox=\"0 0 " + fixed(width) + " " + fixed(height) +
                    "\" width=\"" + fixed(width) + "\" height=\"" + fixed(height) +
                    "\" data-max=\"" + number(max) + "\">\n<title>" + escape(caption) +
                    "</title>\n";
  // Grid lines at the largest count and at half of it.
  for (long mark : {max, max / 2}) {
    // max / 2 rounds down, and the line is drawn at the rounded count, so its number is exact: 5
    // gives lines at 5 and 2, 1 gives a single line, 0 gives none.
    if (mark <= 0 || (mark == max / 2 && max < 2)) continue;
    const double y = baseline - static_cast<double>(mark) * scale;
    out += "<line class=\"grid\" x1=\"" + fixed(left) + "\" y1=\"" + fixed(y) + "\" x2=\"" +
           fixed(width - right) + "\" y2=\"" + fixed(y) + "\"/>";
    out += "<text x=\"" + fixed(left - 5) + "\" y=\"" + fixed(y + 3.5) + "\" text-anchor=\"end\">" +
           number(mark) + "</text>\n";
  }
  if (!single) {
    double x = left;
    for (const ChartSeries& s : series) {
      out += "<rect class=\"key " + std::string(s.css) + "\" x=\"" + fixed(x) +
             "\" y=\"6\" width=\"10\" height=\"10\"/><text x=\"" + fixed(x + 14) + "\" y=\"15\">" +
             escape(s.name) + "</text>";
      // The text width is estimated at 7 units a byte, after 14 for the colour box and before a
      // gap of 18. A name of 8 bytes therefore moves the next key by 88 units.
      x += 14 + 7.0 * static_cast<double>(s.name.size()) + 18;
    }
    out += "\n";
  }
  // Every label when they fit, else every step-th.
  const std::size_t step = slanted_labels ? (groups.size() + 35) / 36 : 1;
  // Needs at least one series: size() is unsigned, so size() - 1 would wrap round to a huge number
  // for an empty list.
  const double bars_width = bar_width * static_cast<double>(series.size()) +
                            bar_gap * static_cast<double>(series.size() - 1);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const ChartGroup& group = groups[g];
    // Centres the bars in their group. Single bars have 86 units and are 30 wide, so the first
    // starts at 44 + 28 = 72 and the second at 158.
    const double x0 = left + group_width * static_cast<double>(g) + (group_width - bars_width) / 2;
    for (std::size_t s = 0; s < series.size(); ++s) {
      const long count = group.counts[s];
      const double h = static_cast<double>(count) * scale;
      const double x = x0 + static_cast<double>(s) * (bar_width + bar_gap);
      const std::string css = single ? "single" : series[s].css;
      // A count of 0 still gets its rectangle, with height 0, so the markup has one bar per group
      // and series. The inner title is the tooltip and carries the full label, which the axis may
      // show shortened or leave out.
      out += "<rect class=\"bar " + css + "\" data-label=\"" + escape(group.title) +
             "\" data-series=\"" + escape(series[s].name) + "\" data-count=\"" + number(count) +
             "\" x=\"" + fixed(x) + "\" y=\"" + fixed(baseline - h) + "\" width=\"" +
             fixed(bar_width) + "\" height=\"" + fixed(h) + "\"><title>" + escape(group.title) +
             (single ? "" : ", " + escape(series[s].name)) + ": " + number(count) +
             "</title></rect>";
      if (single) {
        out += "<text x=\"" + fixed(x + bar_width / 2) + "\" y=\"" + fixed(baseline - h - 4) +
               "\" text-anchor=\"middle\">" + number(count) + "</text>";
      }
    }
    // Slanted labels are thinned to at most 36: 36 groups give step 71 / 36 = 1, 37 groups give 72
    // / 36 = 2, which labels the groups 0, 2, 4 and so on.
    if (g % step == 0) {
      const double cx = left + group_width * (static_cast<double>(g) + 0.5);
      if (slanted_labels) {
        // The text is anchored at its end and turned about that same point, so it finishes below
        // its group and runs down to the left. The rotation centre must repeat x and y, or the
        // label would swing away from its group.
        const double y = baseline + 12;
        out += "<text x=\"" + fixed(cx + 4) + "\" y=\"" + fixed(y) +
               "\" text-anchor=\"end\" transform=\"rotate(-45 " + fixed(cx + 4) + " " + fixed(y) +
               ")\">" + escape(group.label) + "</text>";
      } else {
        out += "<text x=\"" + fixed(cx) + "\" y=\"" + fixed(baseline + 15) +
               "\" text-anchor=\"middle\">" + escape(group.label) + "</text>";
      }
    }
    out += "\n";
  }
  // SVG paints in document order, so the axis comes last to lie over the feet of the bars.
  out += "<line class=\"axis\" x1=\"" + fixed(left) + "\" y1=\"" + fixed(baseline) + "\" x2=\"" +
         fixed(width - right) + "\" y2=\"" + fixed(baseline) + "\"/>\n</svg>\n";
  return out;
}

// An axis label of at most 16 characters.
std::string short_label(const std::string& ansi, int code_page) {
  if (ansi.empty()) return "(blank)";
  // Length is measured in characters here because the UTF-8 form counts accented letters as
  // several bytes.
  const std::u32string text = codepage::to_utf32(code_page, ansi);
  const std::string utf8 = codepage::to_utf8(code_page, ansi, false);
  if (text.size() <= 16) return utf8;
  std::size_t cut = 0;  // the bytes of the first 15 characters
  for (std::size_t n = 0; n < 15; ++n) {
    // Steps over one character: its first byte, then any continuation bytes, which have the form
    // 10xxxxxx. For "é", the bytes C3 A9, cut moves by 2. Cutting between them would leave invalid
    // UTF-8 on the page.
    do {
      ++cut;
    } while (cut < utf8.size() && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80);
  }
  return utf8.substr(0, cut) + "\xE2\x80\xA6";  // an ellipsis
}

// ---- sections

void write_day_book(std::string& out, std::vector<ReportItem> items, int code_page) {
  // By day, then by "Forward To" (blank last), then by record number.
  std::stable_sort(items.begin(), items.end(), [code_page](const ReportItem& a, const ReportItem& b) {
    // false sorts before true, which puts blank names last. The folded name brings spellings such
    // as "Anna" and "ANNA" together, and the exact name after it keeps each spelling in one run.
    // Without that, records 1 Anna, 2 ANNA, 3 Anna would make three groups, since the grouping
    // below compares exact bytes.
    const auto key = [code_page](const ReportItem& i) {
      return std::make_tuple(i.date.julian(), i.assignto.empty(), codepage::fold_case_bytes(code_page, i.assignto), i.assignto,
                             i.record);
    };
    return key(a) < key(b);
  });
  out += "<section class=\"daybook\" id=\"day-book\">\n<h2>Day book</h2>\n";
  // Relies on the sort: each pass takes the run of items with the same date and then jumps to its
  // end. A run holds at least one item, so the loop moves on.
  for (std::size_t d = 0; d < items.size();) {
    std::size_t day_end = d;
    while (day_end < items.size() && items[day_end].date == items[d].date) ++day_end;
    const Date date = items[d].date;
    out += "<section class=\"day\" data-date=\"" + date.to_iso() + "\">\n<h3>" + day_heading(date) +
           " <span class=\"count\">&middot; " + items_text(day_end - d) + "</span></h3>\n";
    // The eight widths add up to 100 % and are binding, because the style sheet gives this table a
    // fixed layout. A changed column also needs its heading, its cell in the item rows and the
    // colspan of the group heading changed.
    out +=
        "<table class=\"items\">\n<colgroup><col style=\"width:4%\"><col style=\"width:14%\">"
        "<col style=\"width:9%\"><col style=\"width:9%\"><col style=\"width:10%\">"
        "<col style=\"width:12%\"><col style=\"width:25%\"><col style=\"width:17%\"></colgroup>\n"
        "<thead><tr><th class=\"no\">No.</th><th>Reference</th>"
        "<th>In/Out</th><th>Mode</th><th>Item</th><th>From</th><th>Description</th>"
        "<th class=\"sign\">Received by / signature</th></tr></thead>\n";
    // Numbers the items of one day across its groups and starts again at 1 the next day. The
    // table's own record number goes into data-record instead.
    int running = 0;
    for (std::size_t g = d; g < day_end;) {
      std::size_t group_end = g;
      while (group_end < day_end && items[group_end].assignto == items[g].assignto) ++group_end;
      // A reference into `items`, valid because the list is not changed after the sort.
      const std::string& to = items[g].assignto;
      out += "<tbody class=\"group\" data-forward-to=\"" + html(to, code_page) +
             "\">\n<tr class=\"heading\"><th colspan=\"8\">" +
             (to.empty() ? std::string("Not forwarded") : "Forward to: " + html(to, code_page)) +
             " <span class=\"count\">(" + number(static_cast<long long>(group_end - g)) +
             ")</span></th></tr>\n";
      for (std::size_t i = g; i < group_end; ++i) {
        const ReportItem& item = items[i];
        // The last cell stays empty for a signature by hand; the style sheet's row height leaves
        // space for it.
        out += "<tr class=\"item\" data-record=\"" + number(item.record) + "\"><td class=\"no\">" +
               number(++running) + "</td><td>" + html(item.reference, code_page) + "</td><td>" +
               html(item.type, code_page) + "</td><td>" + html(item.sendways, code_page) + "</td><td>" +
               html(item.items, code_page) + "</td><td>" + html(item.from, code_page) + "</td><td>" +
               html(item.descript, code_page) + "</td><td class=\"sign\"></td></tr>\n";
      }
      out += "</tbody>\n";
      g = group_end;
    }
    out += "</table>\n</section>\n";
    d = day_end;
  }
  out += "</section>\n";
}

// `id`, `heading` and `column` go into the markup unescaped, so they must be plain literals.
// `total` must be the number of items counted, or the shares would not be parts of a whole.
void write_tally(std::string& out, const char* id, const char* heading, const char* column,
                 const std::vector<Tally>& counts, long total, int code_page) {
  out += "<div class=\"figure\" id=\"" + std::string(id) + "\">\n<h3>" + heading +
         "</h3>\n<table class=\"counts\">\n<thead><tr><th>" + column +
         "</th><th>Items</th><th>Share</th></tr></thead>\n<tbody>\n";
  std::vector<ChartGroup> groups;
  for (const Tally& t : counts) {
    // Each share is rounded by itself, so a column may not add up to 100.0 %: three equal counts
    // show 33.3 % each.
    char share[16];
    std::snprintf(
        share, sizeof share, "%.1f%%",
        total > 0 ? 100.0 * static_cast<double>(t.count) / static_cast<double>(total) : 0);
    out += "<tr><th scope=\"row\">" + tally_label(t.label, code_page) + "</th><td class=\"n\">" +
           number(t.count) + "</td><td class=\"n\">" + share + "</td></tr>\n";
    // These labels are UTF-8 but not escaped, because bar_chart escapes them itself; passing them
    // through html() would show entities such as &amp; as text.
    groups.push_back({short_label(t.label, code_page),
                      t.label.empty() ? "(blank)" : codepage::to_utf8(code_page, t.label, false),
                      {t.count}});
  }
  out += "</tbody>\n</table>\n";
  out += bar_chart(std::string(id) + "-chart", std::string(heading) + ": items",
                   {{"Items", "single"}}, groups, false);
  out += "</div>\n";
}

void write_months(std::string& out, const ReportPage& page) {
  struct Month {
    int year, month;
    long in = 0, out = 0, other = 0;
  };
  std::vector<Month> months;
  int first_year, first_month, last_year, last_month, day;
  page.from.to_ymd(first_year, first_month, day);
  page.to.to_ymd(last_year, last_month, day);
  // Months become one running number, so a period may cross a year end. November 2023 is 2023 * 12
  // + 10 = 24286 and February 2024 is 24289, which gives four rows; n / 12 and n % 12 + 1 turn a
  // number back into year and month.
  const int first = first_year * 12 + first_month - 1, last = last_year * 12 + last_month - 1;
  // Months without items get a row too, so the table and the chart have no gaps, and n - first is
  // the index of month n.
  for (int n = first; n <= last; ++n) months.push_back({n / 12, n % 12 + 1});
  bool any_other = false;
  for (const ReportItem& item : page.items) {
    int year, month_number;
    item.date.to_ymd(year, month_number, day);
    const int n = year * 12 + month_number - 1;
    // This check must stay ahead of the indexing below, which would otherwise leave the vector.
    if (n < first || n > last) continue;  // outside the period: not counted
    Month& month = months[static_cast<std::size_t>(n - first)];
    if (item.type == reg::kDirections[0]) {
      ++month.in;
    } else if (item.type == reg::kDirections[1]) {
      ++month.out;
    } else {
      // Takes blank directions as well as unknown texts, so the three counts add up to the row's
      // total.
      ++month.other;
      any_other = true;
    }
  }
  out +=
      "<div class=\"figure\" id=\"by-month\">\n<h3>By month</h3>\n<table class=\"counts\">\n"
      "<thead><tr><th>Month</th><th>In Bound</th><th>Out Bound</th>";
  // Tests the same flag as the cell in the rows below; the two must agree or the columns would
  // shift.
  if (any_other) out += "<th>Other</th>";
  out += "<th>Total</th></tr></thead>\n<tbody>\n";
  std::vector<ChartGroup> groups;
  for (const Month& month : months) {
    char label[16];
    std::snprintf(label, sizeof label, "%04d-%02d", month.year, month.month);
    const std::string name =
        std::string(kMonthNames[month.month - 1]) + " " + std::to_string(month.year);
    out += "<tr data-month=\"" + std::string(label) + "\"><th scope=\"row\">" + name +
           "</th><td class=\"n\">" + number(month.in) + "</td><td class=\"n\">" +
           number(month.out) + "</td>";
    if (any_other) out += "<td class=\"n\">" + number(month.other) + "</td>";
    out += "<td class=\"n\">" + number(month.in + month.out + month.other) + "</td></tr>\n";
    // The axis shows "Mar 2024" and the tooltip "2024-03". The counts must be in the order of the
    // series passed to bar_chart below. Other directions appear in the table but have no bar.
    groups.push_back(
        {std::string(kMonthNames[month.month - 1]).substr(0, 3) + " " + std::to_string(month.year),
         label,
         {month.in, month.out}});
  }
  out += "</tbody>\n</table>\n";
  out += bar_chart("by-month-chart", "In Bound and Out Bound items per month",
                   {{reg::kDirections[0], "in"}, {reg::kDirections[1], "out"}}, groups, true);
  out += "</div>\n";
}

void write_figures(std::string& out, const ReportPage& page) {
  // Every item falls into exactly one row of each tally, blanks included, so the size of the list
  // is the right total for all three.
  const long total = static_cast<long>(page.items.size());
  out += "<section class=\"figures\" id=\"figures\">\n<h2>Figures</h2>\n";
  write_tally(out, "by-direction", "By direction", "Direction",
              tally(page.items, &ReportItem::type, reg::kDirections), total, page.code_page);
  write_tally(out, "by-mode", "By mode of delivery", "Mode",
              tally(page.items, &ReportItem::sendways, reg::kModes), total, page.code_page);
  write_tally(out, "by-kind", "By kind of item", "Item",
              tally(page.items, &ReportItem::items, reg::kKinds), total, page.code_page);
  write_months(out, page);
  out += "</section>\n";
}

}  // namespace

// Prints what it is given: `page.type` only words the header and the empty message, so the caller
// must already have chosen the items by period and type.
std::string report_html(const ReportPage& page) {
  // Made of digits, month names and "to" alone, so it goes into the title and the text without
  // escaping.
  const std::string period = page.from == page.to
                                 ? long_date(page.from)
                                 : long_date(page.from) + " to " + long_date(page.to);
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>Mail "
      "register, " +
      period + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  out += "<header>\n<h1>Mail register</h1>\n<p class=\"period\">Day book and figures, " + period +
         "</p>\n<p class=\"meta\">Table " + escape(page.table) + " &middot; " +
         items_text(page.items.size()) +
         (page.type.empty() ? "" : " &middot; " + html(page.type, page.code_page) + " only") +
         " &middot; printed " + escape(page.printed) + "</p>\n</header>\n";
  // An empty list gets a sentence in place of both sections, so no tables or charts full of zeros
  // are written.
  if (page.items.empty()) {
    out += "<p class=\"empty\">No items were recorded " +
           (page.from == page.to ? "on " + period : "from " + period) +
           (page.type.empty() ? "" : " (" + html(page.type, page.code_page) + ")") + ".</p>\n";
  } else {
    // The day book sorts its own copy of the items; the figures read the caller's list, whose
    // order does not affect the counts.
    write_day_book(out, page.items, page.code_page);
    write_figures(out, page);
  }
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace vardello::tool
