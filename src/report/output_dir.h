#pragma once
// The report directory is written whole or not at all: every file goes into
// a fresh directory beside it, which then takes its place.
#include <string>
#include <vector>

#include "report/report.h"

// Stops, before anything is read, when `out_dir` cannot take a report: it is
// not a directory, or it holds files and `force` is off.
void check_output_directory(const std::string& out_dir, bool force);

// Writes `files` into `out_dir`. A new or empty `out_dir` is replaced by the
// finished directory in one rename. With `force` and a directory holding
// files, each report file is renamed into it whole, and a report file this
// report does not have (confusion.csv of a run without predictions) is
// removed, so that the directory never mixes two reports.
void write_report(const std::string& out_dir, const std::vector<ReportFile>& files, bool force);

// Every file name a report can hold.
const std::vector<std::string>& report_file_names();
