/*
 * Checks which documents a DocumentPages container holds when it is built with a list of flags,
 * and that it holds all of them without one. Storage is kept by whole pages, so one flagged
 * document brings in its neighbours on the same page. The expectations are therefore given per
 * page, and a document d is looked up at d / kPage.
 */
#include "model/document_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr size_t kPage = DocumentPages<int>::kDocumentsPerPage;

// Which documents of 2.5 pages' worth a flag list leaves held: the pages of
// the flagged documents, whole, and no other.
struct PagesCase {
  std::string name;
  std::vector<size_t> flagged;
  std::vector<bool> pages_held;
};

// Test names may hold only letters, digits and underscores, so "a page's last" becomes
// "a_page_s_last".
std::string case_name(const ::testing::TestParamInfo<PagesCase>& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (c == ' ' || c == '\'') c = '_';
  return name;
}

class HeldPages : public ::testing::TestWithParam<PagesCase> {};

TEST_P(HeldPages, HoldTheFlaggedDocumentsPagesOnly) {
  const size_t count = 2 * kPage + kPage / 2;
  std::vector<char> kept(count, 0);
  for (const size_t d : GetParam().flagged) kept[d] = 1;
  DocumentPages<std::vector<int>> pages(count, &kept);
  EXPECT_EQ(pages.size(), count);
  for (size_t d = 0; d < count; ++d) {
    ASSERT_EQ(pages.holds(d), GetParam().pages_held[d / kPage]) << "document " << d;
    if (!pages.holds(d)) continue;
    EXPECT_TRUE(pages[d].empty());
    // Each held document stores its own number, and a second pass reads them all back; two
    // documents sharing a slot would show there.
    pages[d].push_back(static_cast<int>(d));
  }
  for (size_t d = 0; d < count; ++d) {
    if (pages.holds(d)) {
      EXPECT_EQ(pages[d], std::vector<int>{static_cast<int>(d)});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldPages,
    ::testing::Values(PagesCase{"none", {}, {false, false, false}},
                      PagesCase{"first", {0}, {true, false, false}},
                      PagesCase{"a page's last", {kPage - 1}, {true, false, false}},
                      PagesCase{"the next's first", {kPage}, {false, true, false}},
                      PagesCase{"the part page's last", {2 * kPage + kPage / 2 - 1}, {false, false, true}},
                      PagesCase{"two apart", {3, 2 * kPage + 1}, {true, false, true}}),
    case_name);

TEST(DocumentPages, WithoutFlagsHoldEveryDocument) {
  // One document more than a page holds, so the last one falls on a second page.
  const DocumentPages<double> pages(kPage + 1);
  for (size_t d = 0; d <= kPage; ++d) {
    EXPECT_TRUE(pages.holds(d));
    EXPECT_EQ(pages[d], 0.0);
  }
}

}  // namespace
