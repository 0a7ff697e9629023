/*
 * Builds CSV text in memory, quoting just the fields that need it and writing NaN as an empty
 * field.
 */
#include "report/csv.h"

#include <charconv>
#include <cmath>

std::string csv_field(const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char ch : field) {
    if (ch == '"') quoted += '"';
    quoted += ch;
  }
  return quoted + "\"";
}

void CsvTable::row(const std::vector<std::string>& fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) text_ += ',';
    text_ += csv_field(fields[i]);
  }
  text_ += "\r\n";
}

std::string format_real(double value) {
  if (std::isnan(value)) return "";
  char buffer[32];
  // No terminator is written, so the returned end pointer sets the length; 32 characters hold any
  // double's shortest form.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}
