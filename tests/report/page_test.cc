// report.html opened in headless Chromium: the page draws its charts (the
// DOM holds the expected number, the screenshot shows their colours) and
// loads nothing from anywhere.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "report/report_fixture.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using report_fixture::count_of;
using report_fixture::kFixtures;
using report_fixture::run;
using report_fixture::run_report;
using report_fixture::RunResult;
using report_fixture::trained_run;
using test_support::read_file;
using test_support::TempDir;

// KELVO_CHROMIUM names the browser; otherwise `chromium` on PATH.
std::string find_chromium() {
  if (const char* given = std::getenv("KELVO_CHROMIUM")) return given;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / "chromium";
    if (!candidate.parent_path().empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return "";
}

// A fresh profile and no network services of the browser's own.
std::string chromium_options(const fs::path& profile) {
  std::string options =
      "--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking "
      "--disable-component-update --disable-sync --user-data-dir=" +
      profile.string();
  if (geteuid() == 0) options += " --no-sandbox";  // the sandbox refuses to start as root
  return options;
}

struct Pixels {
  unsigned width = 0, height = 0;
  std::vector<unsigned char> rgb;  // 3 bytes per pixel
};

Pixels decode_png(const fs::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Pixels pixels;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return pixels;
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> buffer(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) return pixels;
  pixels.width = image.width;
  pixels.height = image.height;
  pixels.rgb = std::move(buffer);
  return pixels;
}

unsigned colour_at(const Pixels& pixels, size_t i) {
  return (unsigned{pixels.rgb[3 * i]} << 16) | (unsigned{pixels.rgb[3 * i + 1]} << 8) | pixels.rgb[3 * i + 2];
}

struct PageCase {
  const char* name;
  bool predicted;  // the run directory with the prediction files
  bool with_log;
  size_t charts;
  // Colours only one chart uses: likelihood line, held-out line, the heat
  // map's top colour, the topic bars, the confusion matrix's top colour.
  std::vector<unsigned> shown;
  std::vector<unsigned> not_shown;
};

void PrintTo(const PageCase& c, std::ostream* out) { *out << c.name; }

constexpr unsigned kTrainLine = 0x1f77b4, kHeldOutLine = 0xff7f0e, kWeightTop = 0xb2182b, kBars = 0x4c9a6a,
                   kConfusionTop = 0x006d2c;

class Page : public ::testing::TestWithParam<PageCase> {
 protected:
  TempDir dir;
};

TEST_P(Page, DrawsItsChartsAndLoadsNothing) {
  const std::string chromium = find_chromium();
  if (chromium.empty()) GTEST_SKIP() << "no chromium on PATH (make test installs it)";
  const PageCase& c = GetParam();
  const fs::path run_dir = c.predicted ? trained_run().predicted : trained_run().plain;
  const fs::path out = dir.path() / "report";
  std::string options = "--labels " + kFixtures + "/labels.txt";
  if (c.with_log) options += " --log " + trained_run().log.string();
  const RunResult report = run_report(run_dir.string() + " " + options + " -o " + out.string(), dir.path());
  ASSERT_EQ(report.status, 0) << report.err;

  const std::string page = read_file(out / "report.html");
  for (const char* reference : {"src=", "href=", "url(", "@import", "<script", "<link", "<img"})
    EXPECT_EQ(count_of(page, reference), 0u) << reference;

  const std::string url = "file://" + (out / "report.html").string();
  const RunResult dom =
      run("/usr/bin/timeout",
          "120 " + chromium + " " + chromium_options(dir.path() / "profile-dom") + " --dump-dom " + url,
          dir.path());
  ASSERT_EQ(dom.status, 0) << dom.err;
  EXPECT_EQ(count_of(dom.out, "<svg class=\"chart\""), c.charts);

  const fs::path shot = dir.path() / "page.png";
  const RunResult screenshot = run("/usr/bin/timeout",
                                   "120 " + chromium + " " + chromium_options(dir.path() / "profile-shot") +
                                       " --screenshot=" + shot.string() + " --window-size=1200,3000 " + url,
                                   dir.path());
  ASSERT_EQ(screenshot.status, 0) << screenshot.err;
  const Pixels pixels = decode_png(shot);
  ASSERT_EQ(pixels.width, 1200u);
  ASSERT_EQ(pixels.height, 3000u);
  std::map<unsigned, size_t> colours;
  size_t white = 0;
  for (size_t i = 0; i < size_t{pixels.width} * pixels.height; ++i) {
    const unsigned colour = colour_at(pixels, i);
    ++colours[colour];
    white += colour == 0xffffff ? 1 : 0;
  }
  const size_t total = size_t{pixels.width} * pixels.height;
  EXPECT_GT(colours.size(), 64u) << "a blank or nearly blank page";
  EXPECT_GT(total - white, total / 50) << "under 2% of the page is drawn";
  for (unsigned colour : c.shown) EXPECT_GE(colours[colour], 100u) << std::hex << colour << " not drawn";
  for (unsigned colour : c.not_shown) EXPECT_LT(colours[colour], 20u) << std::hex << colour << " drawn";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Page,
    ::testing::Values(
        PageCase{
            "EveryChart", true, true, 4, {kTrainLine, kHeldOutLine, kWeightTop, kBars, kConfusionTop}, {}},
        PageCase{
            "TrainingOnlyWithoutLog", false, false, 2, {kWeightTop, kBars}, {kTrainLine, kConfusionTop}}),
    [](const ::testing::TestParamInfo<PageCase>& param_info) { return std::string(param_info.param.name); });

}  // namespace
