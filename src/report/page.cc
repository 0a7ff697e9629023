// report.html: hand-written SVG charts in one page that loads nothing else.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "report/report.h"

namespace {

// Names and words come from files: escaped so that no text becomes markup.
std::string escape(const std::string& text) {
  // Both kinds of quote are replaced as well, so the result also fits inside an attribute value,
  // as svg_open() uses it.
  std::string out;
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += ch;
    }
  }
  return out;
}

// Two decimals are enough for SVG coordinates, which is what the charts use this for.
std::string num(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

// `digits` significant digits.
std::string shown(double value, int digits = 6) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
  return buffer;
}

// `decimals` digits after the point.
std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// A rough width of a text in the 12px sans-serif the charts use.
double text_width(const std::string& text) { return 7.0 * static_cast<double>(text.size()); }

// Just `text` is escaped here. `anchor` and `extra` go into the tag as they are, so callers must
// pass finished markup, with `extra` starting with a space to separate it from the attribute
// before it.
std::string text_at(double x, double y, const std::string& text, const char* anchor = "start",
                    const std::string& extra = "") {
  return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + anchor + "\"" + extra + ">" +
         escape(text) + "</text>\n";
}

// A title becomes a child element that browsers show as a tooltip; without one the tag closes
// itself. `fill` is not escaped, so it has to be a plain colour.
std::string rect(double x, double y, double w, double h, const std::string& fill, const std::string& title) {
  const std::string shape = "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) +
                            "\" height=\"" + num(h) + "\" fill=\"" + fill + "\"";
  if (title.empty()) return shape + "/>\n";
  return shape + "><title>" + escape(title) + "</title></rect>\n";
}

// The viewBox has the same size as the image, so one chart unit is one CSS pixel and the font size
// of the page's style fits the layout sums.
std::string svg_open(double width, double height, const std::string& label) {
  return "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "\" height=\"" +
         num(height) + "\" viewBox=\"0 0 " + num(width) + " " + num(height) +
         "\" role=\"img\" aria-label=\"" + escape(label) + "\">\n";
}

std::string hex_colour(double r, double g, double b) {
  // Eight characters hold '#', six hex digits and the terminator. The clamp below keeps a channel
  // from needing a third digit.
  char buffer[8];
  const auto channel = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))); };
  std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", channel(r), channel(g), channel(b));
  return buffer;
}

// t in -1..1: blue for negative, white at zero, red for positive.
std::string diverging(double t) {
  // The ends are #b2182b at 1 and #2166ac at -1, with each channel running in a straight line from
  // 255. For t = 0.5 the channels are 216.5, 139.5 and 149, which round to #d98c95.
  t = std::clamp(t, -1.0, 1.0);
  if (t >= 0) return hex_colour(255 - t * (255 - 178), 255 - t * (255 - 24), 255 - t * (255 - 43));
  t = -t;
  return hex_colour(255 - t * (255 - 33), 255 - t * (255 - 102), 255 - t * (255 - 172));
}

// t in 0..1: white to dark green.
std::string sequential(double t) {
  // The dark end is #006d2c; t = 0.5 gives 127.5, 182 and 149.5, rounded to #80b696.
  t = std::clamp(t, 0.0, 1.0);
  return hex_colour(255 - t * (255 - 0), 255 - t * (255 - 109), 255 - t * (255 - 44));
}

// About five round tick values covering low..high.
std::vector<double> ticks(double low, double high) {
  // Written as a negation so that a NaN bound also ends here, with one tick, instead of reaching
  // the logarithm.
  if (!(high > low)) return {low};
  // The step is the smallest of 1, 2, 5 or 10 times a power of ten that is not below a fifth of
  // the range. For 0..23, raw is 4.6 and magnitude 1, so the step is 5 and the ticks are 0, 5, 10,
  // 15 and 20.
  const double raw = (high - low) / 5.0;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double step = magnitude;
  for (double factor : {1.0, 2.0, 5.0, 10.0})
    if (factor * magnitude >= raw) {
      step = factor * magnitude;
      break;
    }
  std::vector<double> values;
  // Starts at the first multiple of the step that is not below `low`. The small allowance on
  // `high` keeps a last tick that repeated addition has pushed a rounding error too far.
  for (double v = std::ceil(low / step) * step; v <= high + step * 1e-9; v += step) {
    values.push_back(v);
    // Values far larger than their spread (-1e20 and the next double) have
    // ticks closer together than the doubles there: v + step is v again.
    if (v + step == v) break;
  }
  return values;
}

const char* const kTrainColour = "#1f77b4";
const char* const kHeldOutColour = "#ff7f0e";

std::string likelihood_chart(const TrainingLog& log) {
  // The order matters: the index into `series` also picks the colour and the name further down.
  std::vector<const std::vector<LikelihoodPoint>*> series = {&log.train, &log.held_out};
  // The bounds start reversed so that the first finite point sets them. If they are still reversed
  // after the loop there was no such point, and the empty string tells report_page() to print a
  // sentence instead of a chart.
  double x_low = 1e300, x_high = -1e300, y_low = 1e300, y_high = -1e300;
  for (const auto* points : series)
    for (const LikelihoodPoint& p : *points)
      if (std::isfinite(p.value)) {
        x_low = std::min(x_low, static_cast<double>(p.iteration));
        x_high = std::max(x_high, static_cast<double>(p.iteration));
        y_low = std::min(y_low, p.value);
        y_high = std::max(y_high, p.value);
      }
  if (x_low > x_high) return "";
  // A single iteration would make x_of() divide by zero, so the axis is given a length of 1.
  if (x_high == x_low) x_high = x_low + 1;
  // A flat series has no spread to take 5% of, so its padding comes from the value itself, with at
  // least 1. A constant -8 gets max(1, 0.4) = 1 and an axis from -9 to -7, which keeps y_of() from
  // dividing by zero.
  const double y_pad = y_high > y_low ? (y_high - y_low) * 0.05 : std::max(1.0, std::fabs(y_low) * 0.05);
  y_low -= y_pad;
  y_high += y_pad;
  const double width = 900, height = 380, left = 90, right = 160, top = 20, bottom = 50;
  const double plot_w = width - left - right, plot_h = height - top - bottom;
  const auto x_of = [&](double x) { return left + (x - x_low) / (x_high - x_low) * plot_w; };
  // SVG's y grows downwards, so the highest value maps to `top` and the lowest to the bottom edge
  // of the plot.
  const auto y_of = [&](double y) { return top + (y_high - y) / (y_high - y_low) * plot_h; };

  std::string svg = svg_open(width, height, "log-likelihood per iteration");
  svg += "<rect x=\"" + num(left) + "\" y=\"" + num(top) + "\" width=\"" + num(plot_w) + "\" height=\"" +
         num(plot_h) + "\" fill=\"none\" stroke=\"#888\"/>\n";
  for (double y : ticks(y_low, y_high)) {
    svg += "<line x1=\"" + num(left) + "\" x2=\"" + num(left + plot_w) + "\" y1=\"" + num(y_of(y)) +
           "\" y2=\"" + num(y_of(y)) + "\" stroke=\"#e4e4e4\"/>\n";
    // Text is placed by its baseline; the 4 units down centre the label on its grid line.
    svg += text_at(left - 6, y_of(y) + 4, shown(y, 4), "end");
  }
  for (double x : ticks(x_low, x_high)) svg += text_at(x_of(x), top + plot_h + 18, fixed(x, 0), "middle");
  svg += text_at(left + plot_w / 2, height - 8, "iteration", "middle");
  svg += text_at(16, top + plot_h / 2, "log-likelihood per word", "middle",
                 " transform=\"rotate(-90 16 " + num(top + plot_h / 2) + ")\"");
  // Indexed like `series`: training first, held-out second.
  const char* colours[] = {kTrainColour, kHeldOutColour};
  const char* names[] = {"train", "held-out"};
  double legend_y = top + 10;
  for (size_t s = 0; s < series.size(); ++s) {
    std::string points;
    std::string dots;
    for (const LikelihoodPoint& p : *series[s]) {
      // A skipped point leaves no gap: the polyline joins the finite points on either side of it.
      if (!std::isfinite(p.value)) continue;
      points += num(x_of(p.iteration)) + "," + num(y_of(p.value)) + " ";
      dots += "<circle cx=\"" + num(x_of(p.iteration)) + "\" cy=\"" + num(y_of(p.value)) +
              "\" r=\"3.5\" fill=\"" + colours[s] + "\"><title>" + names[s] + ", iteration " +
              std::to_string(p.iteration) + ": " + shown(p.value) + "</title></circle>\n";
    }
    // A series with nothing to draw gets no legend entry either, and legend_y stays put, so the
    // next entry takes its place.
    if (points.empty()) continue;
    // The dots follow the line because SVG paints in document order; they lie on top and their
    // tooltips can be reached.
    svg += "<polyline fill=\"none\" stroke=\"" + std::string(colours[s]) +
           "\" stroke-width=\"2.5\" points=\"" + points + "\"/>\n" + dots;
    svg += "<rect x=\"" + num(left + plot_w + 16) + "\" y=\"" + num(legend_y - 9) +
           "\" width=\"14\" height=\"10\" fill=\"" + colours[s] + "\"/>\n";
    svg += text_at(left + plot_w + 36, legend_y, names[s]);
    legend_y += 20;
  }
  return svg + "</svg>\n";
}

// Rows × columns of coloured cells, row names on the left, column names
// slanted above.
struct Grid {
  // The outer index is the row and the inner one the column. `fills` and `titles` need an entry
  // for every cell named by row_names and column_names, since grid_chart() reads them without
  // checking sizes. `texts` may stay empty, and `dark` is then not read.
  std::vector<std::string> row_names, column_names;
  std::vector<std::vector<std::string>> fills, titles, texts;
  std::vector<std::vector<bool>> dark;  // cells whose text is drawn white
  std::string label, row_axis, column_axis;
  // The colour scale below the cells: swatches from low to high, with the
  // texts of both ends.
  std::vector<std::string> scale;
  std::string scale_low, scale_high;
};

std::string grid_chart(const Grid& grid) {
  double name_w = 0, column_w = 0;
  for (const std::string& name : grid.row_names) name_w = std::max(name_w, text_width(name));
  for (const std::string& name : grid.column_names) column_w = std::max(column_w, text_width(name));
  // Names wider than the cap do not widen the chart any further; the 30 is margin.
  name_w = std::min(name_w, 260.0) + 30;
  const size_t columns = grid.column_names.size(), rows = grid.row_names.size();
  // Columns share 820 units within limits: 30 columns get about 27.3 each, 5 stop at 56, and 100
  // stop at 16, so that chart grows to 1600 units of cells. The inner maximum avoids dividing by
  // zero when there are no columns.
  const double cell_w = std::clamp(820.0 / static_cast<double>(std::max<size_t>(columns, 1)), 16.0, 56.0);
  const double cell_h = std::clamp(500.0 / static_cast<double>(std::max<size_t>(rows, 1)), 14.0, 30.0);
  // A name slanted by 45 degrees rises by about 0.71 of its length, hence the 0.72. It reaches as
  // far to the right, so the width below adds the same amount for the last column.
  const double top = std::min(column_w, 300.0) * 0.72 + 30;
  const double width = name_w + cell_w * static_cast<double>(columns) + 40 + std::min(column_w, 300.0) * 0.72;
  const double scale_h = grid.scale.empty() ? 0 : 40;
  const double height = top + cell_h * static_cast<double>(rows) + 30 + scale_h;

  std::string svg = svg_open(width, height, grid.label);
  for (size_t c = 0; c < columns; ++c) {
    // The text starts above the middle of its column and turns about that same point, so its start
    // stays over the column whatever its length.
    const double x = name_w + cell_w * (static_cast<double>(c) + 0.5), y = top - 6;
    svg += text_at(x, y, grid.column_names[c], "start",
                   " transform=\"rotate(-45 " + num(x) + " " + num(y) + ")\"");
  }
  for (size_t r = 0; r < rows; ++r) {
    const double y = top + cell_h * static_cast<double>(r);
    svg += text_at(name_w - 6, y + cell_h / 2 + 4, grid.row_names[r], "end");
    for (size_t c = 0; c < columns; ++c) {
      const double x = name_w + cell_w * static_cast<double>(c);
      // One unit less than the cell's pitch leaves a thin gap between neighbours.
      svg += rect(x, y, cell_w - 1, cell_h - 1, grid.fills[r][c], grid.titles[r][c]);
      if (!grid.texts.empty())
        svg += text_at(x + cell_w / 2, y + cell_h / 2 + 4, grid.texts[r][c], "middle",
                       grid.dark[r][c] ? " font-size=\"11\" fill=\"#fff\"" : " font-size=\"11\"");
    }
  }
  if (!grid.scale.empty()) {
    // This row of swatches is what scale_h reserved room for in the height; without a scale
    // neither is there.
    const double y = top + cell_h * static_cast<double>(rows) + 16;
    svg += text_at(name_w - 6, y + 11, grid.scale_low, "end");
    for (size_t i = 0; i < grid.scale.size(); ++i)
      svg += rect(name_w + 18 * static_cast<double>(i), y, 18, 14, grid.scale[i], "");
    svg += text_at(name_w + 18 * static_cast<double>(grid.scale.size()) + 6, y + 11, grid.scale_high);
  }
  svg += text_at(8, 16, grid.row_axis + " \u2193  " + grid.column_axis + " \u2192", "start",
                 " font-weight=\"bold\"");
  return svg + "</svg>\n";
}

std::string weight_heat_map(const ReportInputs& inputs) {
  const RunData& run = inputs.run;
  // The largest absolute weight is needed before any cell is coloured. Scaling both signs by it
  // keeps zero white and makes equal strengths equally deep: with a largest weight of 2, a weight
  // of -1 is drawn at t = -0.5.
  double largest = 0;
  for (int l = 0; l < run.L; ++l)
    for (int k = 0; k < run.K; ++k) largest = std::max(largest, std::fabs(run.eta[l][k]));
  Grid grid;
  grid.label = "class by topic weights";
  grid.row_axis = "class";
  grid.column_axis = "topic";
  for (int k = 0; k < run.K; ++k)
    grid.column_names.push_back(std::to_string(k) + ": " + topic_words(inputs, k, 3));
  // Eleven swatches from -1 to 1 in steps of 0.2, made by the same function as the cells, so the
  // scale matches them.
  for (int i = -5; i <= 5; ++i) grid.scale.push_back(diverging(i / 5.0));
  grid.scale_low = shown(-largest, 3);
  grid.scale_high = shown(largest, 3);
  for (int l = 0; l < run.L; ++l) {
    grid.row_names.push_back(class_name(inputs, l));
    grid.fills.emplace_back();
    grid.titles.emplace_back();
    for (int k = 0; k < run.K; ++k) {
      const double w = run.eta[l][k];
      // When every weight is zero there is nothing to divide by, and the whole map stays white.
      grid.fills.back().push_back(diverging(largest > 0 ? w / largest : 0));
      grid.titles.back().push_back(class_name(inputs, l) + ", topic " + std::to_string(k) + " (" +
                                   topic_words(inputs, k, 5) + "): " + shown(w));
    }
  }
  return grid_chart(grid);
}

std::string confusion_chart(const ReportInputs& inputs, const PredictionScores& scores) {
  Grid grid;
  grid.label = "confusion matrix";
  grid.row_axis = "label";
  grid.column_axis = "predicted class";
  for (int i = 0; i <= 10; ++i) grid.scale.push_back(sequential(i / 10.0));
  grid.scale_low = "0%";
  grid.scale_high = "100% of the label's documents";
  const int L = inputs.run.L;
  // Rows and columns list the classes in the same order, which puts correct predictions on the
  // diagonal.
  for (int l = 0; l < L; ++l) {
    grid.row_names.push_back(class_name(inputs, l));
    grid.column_names.push_back(class_name(inputs, l));
  }
  for (int l = 0; l < L; ++l) {
    // The total covers one label's row, so the shares in a row add up to 1. A label without
    // documents gets shares of 0 and white cells.
    long long row_total = 0;
    for (long long count : scores.confusion[l]) row_total += count;
    grid.fills.emplace_back();
    grid.titles.emplace_back();
    grid.texts.emplace_back();
    grid.dark.emplace_back();
    for (int p = 0; p < L; ++p) {
      const long long count = scores.confusion[l][p];
      // Coloured by the share of the label's documents, so small classes show.
      const double share = row_total > 0 ? static_cast<double>(count) / row_total : 0;
      grid.fills.back().push_back(sequential(share));
      // Past this share the green is deep enough for white text. With 3 of a label's 4 documents
      // in a cell, the share is 0.75 and its count is drawn white.
      grid.dark.back().push_back(share > 0.55);
      grid.titles.back().push_back("label " + class_name(inputs, l) + ", predicted " + class_name(inputs, p) +
                                   ": " + std::to_string(count));
      // Zeros are left blank to keep the matrix readable; the tooltip still gives the count.
      grid.texts.back().push_back(count > 0 ? std::to_string(count) : "");
    }
  }
  return grid_chart(grid);
}

std::string topic_size_chart(const ReportInputs& inputs) {
  const RunData& run = inputs.run;
  std::vector<double> sizes;
  // Two scales are in use: bar lengths are relative to the largest topic, percentages to the sum.
  // Sizes of 300 and 100 give a full bar and a third of one, labelled 75.0% and 25.0%.
  double largest = 0, total = 0;
  std::vector<std::string> names;
  double name_w = 0;
  for (int k = 0; k < run.K; ++k) {
    sizes.push_back(run.counts.topic_total(k));
    largest = std::max(largest, sizes.back());
    total += sizes.back();
    names.push_back(std::to_string(k) + ": " + topic_words(inputs, k, 4));
    name_w = std::max(name_w, text_width(names.back()));
  }
  name_w = std::min(name_w, 320.0) + 20;
  // `right` keeps room beyond the longest bar for the count and share written after it.
  const double bar_h = 20, width = 900, right = 130, top = 10;
  const double plot_w = width - name_w - right;
  const double height = top + bar_h * run.K + 20;
  std::string svg = svg_open(width, height, "topic sizes");
  for (int k = 0; k < run.K; ++k) {
    const double y = top + bar_h * k;
    const double w = largest > 0 ? sizes[k] / largest * plot_w : 0;
    svg += text_at(name_w - 6, y + bar_h / 2 + 4, names[k], "end");
    const std::string share = total > 0 ? fixed(100 * sizes[k] / total, 1) + "%" : "-";
    // A bar is at least one unit wide, so an empty topic still shows and has a place for its
    // tooltip. The label is positioned by the true width.
    svg += rect(name_w, y + 2, std::max(w, 1.0), bar_h - 4, "#4c9a6a",
                "topic " + std::to_string(k) + ": " + fixed(sizes[k], 0) + " word positions (" + share + ")");
    svg += text_at(name_w + w + 6, y + bar_h / 2 + 4, fixed(sizes[k], 0) + " (" + share + ")");
  }
  return svg + "</svg>\n";
}

// `svg` goes in unescaped because it is finished markup; the title and note are plain text.
std::string figure(const std::string& title, const std::string& note, const std::string& svg) {
  return "<section>\n<h2>" + escape(title) + "</h2>\n<p class=\"note\">" + escape(note) + "</p>\n" + svg +
         "</section>\n";
}

std::string settings_table(const RunData& run) {
  std::string html = "<table class=\"settings\">\n";
  for (const auto& [key, value] : run.settings)
    html += "<tr><th>" + escape(key) + "</th><td>" + escape(value) + "</td></tr>\n";
  return html + "</table>\n";
}

std::string topic_table(const ReportInputs& inputs) {
  const RunData& run = inputs.run;
  std::string html = "<table class=\"topics\">\n<tr><th>topic</th><th>share</th><th>top words</th></tr>\n";
  // The shares are fractions, hence the factor of 100. Passing the topic's own word count asks for
  // its full list, where the charts ask for three to five words.
  for (int k = 0; k < run.K; ++k)
    html += "<tr><td>" + std::to_string(k) + "</td><td>" + fixed(100 * run.top_words[k].share, 1) +
            "%</td><td>" + escape(topic_words(inputs, k, run.top_words[k].words.size())) + "</td></tr>\n";
  return html + "</table>\n";
}

std::string scores_table(const ReportInputs& inputs, const PredictionScores& scores) {
  std::string html = "<p>" + std::to_string(scores.scored_documents) + " documents scored: accuracy " +
                     fixed(scores.accuracy, 4) + ", macro F1 " + fixed(scores.macro_f1, 4) + ", chance " +
                     fixed(scores.chance, 4) + ", commonest class " +
                     escape(class_name(inputs, scores.commonest_class)) + " " +
                     fixed(scores.commonest_share, 4) +
                     ".</p>\n<table class=\"scores\">\n<tr><th>class</th><th>precision</th><th>recall</th>"
                     "<th>F1</th><th>support</th></tr>\n";
  // Rows follow the class index, so `scores.classes` must hold at least run.L entries.
  for (int l = 0; l < inputs.run.L; ++l) {
    const PredictionScores::ClassScore& score = scores.classes[l];
    html += "<tr><td>" + escape(class_name(inputs, l)) + "</td><td>" + fixed(score.precision, 4) +
            "</td><td>" + fixed(score.recall, 4) + "</td><td>" + fixed(score.f1, 4) + "</td><td>" +
            std::to_string(score.support) + "</td></tr>\n";
  }
  return html + "</table>\n";
}

}  // namespace

std::string report_page(const ReportInputs& inputs) {
  const RunData& run = inputs.run;
  // The policy forbids loading anything and permits inline styles, which the style element below
  // depends on. A script, image or font added to the page would be blocked until the policy is
  // changed too.
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
      "'unsafe-inline'\">\n"
      "<title>kelvo report: " +
      escape(run.run_dir) +
      "</title>\n<style>\n"
      "body { font-family: sans-serif; margin: 24px; color: #222; background: #fff; }\n"
      "svg.chart { display: block; margin: 8px 0 24px; font-family: sans-serif; font-size: 12px; }\n"
      "table { border-collapse: collapse; margin: 8px 0 24px; }\n"
      "th, td { border: 1px solid #ccc; padding: 2px 8px; text-align: left; font-size: 13px; }\n"
      ".note { color: #555; }\n</style>\n</head>\n<body>\n"
      "<h1>kelvo report</h1>\n<p>Run directory " +
      escape(run.run_dir) + ": " + std::to_string(run.counts.documents) + " training documents, " +
      std::to_string(run.K) + " topics, " + std::to_string(run.L) + " classes, vocabulary of " +
      std::to_string(run.v) + " words.</p>\n";

  // The log is optional. Without one the section is left out, while a log without a finite value
  // gets a note in place of the chart.
  if (inputs.log) {
    const std::string chart = likelihood_chart(*inputs.log);
    if (chart.empty())
      html +=
          "<section>\n<h2>Log-likelihood</h2>\n<p class=\"note\">The log holds " +
          std::to_string(inputs.log->iterations) +
          " iterations and no log-likelihood (it is printed after every third iteration).</p>\n</section>\n";
    else
      html += figure("Log-likelihood per iteration",
                     "Average log-likelihood per word of the training corpus" +
                         std::string(inputs.log->held_out.empty() ? "" : " and of the held-out corpus") +
                         ", every third iteration, from the saved log.",
                     chart);
  }
  // A run without classes has no weights to draw, and its grid would have no rows.
  if (run.L > 0)
    html +=
        figure("Class weights per topic",
               "Each class's weight for each topic (red positive, blue negative, white zero); columns name "
               "each topic's top words.",
               weight_heat_map(inputs));
  html += figure("Topic sizes", "Word positions of the training corpus under each topic.",
                 topic_size_chart(inputs));
  html += "<section>\n<h2>Top words</h2>\n" + topic_table(inputs) + "</section>\n";
  // There are three cases: predictions with scores get the matrix and the table, predictions
  // without scores get a single sentence, and a run without predictions gets no section.
  if (run.predictions && run.predictions->scores) {
    html +=
        figure("Confusion matrix",
               "Documents by label (rows) and predicted class (columns); colour is the share of the label's "
               "documents.",
               confusion_chart(inputs, *run.predictions->scores));
    html += "<section>\n<h2>Prediction scores</h2>\n" + scores_table(inputs, *run.predictions->scores) +
            "</section>\n";
  } else if (run.predictions) {
    html += "<section>\n<h2>Predictions</h2>\n<p>" + std::to_string(run.predictions->classes.size()) +
            " documents predicted; no predict_eval.txt, so no scores.</p>\n</section>\n";
  }
  html += "<section>\n<h2>Settings</h2>\n" + settings_table(run) + "</section>\n</body>\n</html>\n";
  return html;
}
