#pragma once
// Comma-separated tables as data-frame readers load them: one header row,
// "\r\n" after every row, and a field quoted when it holds a comma, a quote
// or a line break, its quotes doubled.
#include <string>
#include <vector>

class CsvTable {
 public:
  explicit CsvTable(const std::vector<std::string>& header) { row(header); }
  void row(const std::vector<std::string>& fields);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

std::string csv_field(const std::string& field);
// A real as the shortest text that reads back to the same double; an empty
// field (a missing value) for NaN.
std::string format_real(double value);
