/*
 * Runs a printer against a fake device and compares the log of device calls with the sequence each
 * job should cause. FakePrinter makes a new FakeDevice at the start of a job and gives it a
 * pointer to its own calls vector, so the printer's and the device's words land in one list in the
 * order they happened. The fixture creates the global Kyresult that Result reads back, and
 * printcard takes one card through layout, page break and drawing. Each printcard also opens and
 * closes a job, so inside a test's own openjob it only nests.
 */
#include "core/printer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/eval_context.h"
#include "core/variable.h"

namespace {

// Kyresult must exist, which SetUp sees to. The string is built from pointer and length, so it
// does not rely on a terminating zero.
std::string Result() {
  KyEvalContext t_value;
  Kyresult->getvalue().fetch(t_value, false);
  return std::string(t_value.getstring().chars, t_value.getstring().length);
}

// Records what the printer asks of its job, one word a call.
struct FakeDevice : KyPrinterDevice {
  std::vector<std::string> *calls;
  // Copied from FakePrinter::begin when the device is made, so a change to the printer's field
  // reaches the next job's device and not a running one.
  KyPrinterStatus next = kKyPrinterStatusSuccess;  // what begin answers
  explicit FakeDevice(std::vector<std::string> *p_calls) : calls(p_calls) {}
  KyPrinterStatus getstatus() override { return kKyPrinterStatusSuccess; }
  KyPrinterStatus cancel() override {
    calls->push_back("cancel");
    return kKyPrinterStatusCancelled;
  }
  KyPrinterStatus showpage() override {
    calls->push_back("page");
    return kKyPrinterStatusSuccess;
  }
  KyPrinterStatus begin(const KyPrinterRect &, const KyPrinterRect &p_page, KyDrawContext *&r_context) override {
    calls->push_back("card " + std::to_string(int(p_page.left)) + "," + std::to_string(int(p_page.top)));
    // Any non-null context: the printer only hands it back.
    r_context = reinterpret_cast<KyDrawContext *>(this);
    return next;
  }
  KyPrinterStatus end(KyDrawContext *) override { return kKyPrinterStatusSuccess; }
  KyPrinterStatus anchor(const char *p_name, double, double) override {
    calls->push_back(std::string("anchor ") + p_name);
    return kKyPrinterStatusSuccess;
  }
  KyPrinterStatus link(const char *, const KyPrinterRect &p_area, uint32_t p_kind) override {
    // Logs the width, not the position: the rectangle {10, 10, 1, 5} with kind 2 becomes "link 1
    // 2".
    calls->push_back("link " + std::to_string(int(p_area.right - p_area.left)) + " " + std::to_string(p_kind));
    return kKyPrinterStatusSuccess;
  }
  KyPrinterStatus bookmark(const char *p_title, double, double, int32_t, bool) override {
    calls->push_back(std::string("bookmark ") + p_title);
    return kKyPrinterStatusSuccess;
  }
};

class FakePrinter : public KyNullPrinter {
 public:
  std::vector<std::string> calls;
  KyPrinterStatus start = kKyPrinterStatusSuccess;
  KyPrinterStatus begin = kKyPrinterStatusSuccess;
  // Counts attempts, so a start that answers with an error is counted too.
  int starts = 0;
  KyPrinterStatus startprinting(const char *p_document, KyPrinterDevice *&r_device) override {
    starts++;
    calls.push_back(std::string("start ") + p_document);
    FakeDevice *t_device = new FakeDevice(&calls);
    t_device->next = begin;
    // The device is handed over whatever status is returned below. It lives until finishprinting
    // deletes it.
    r_device = t_device;
    return start;
  }
  KyPrinterStatus finishprinting(KyPrinterDevice *p_device) override {
    calls.push_back("finish");
    // The cast holds because startprinting hands out no other kind of device.
    delete static_cast<FakeDevice *>(p_device);
    return kKyPrinterStatusSuccess;
  }
};

class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(KyVariableCreate(Kyresult));
    printer.setdefaults();
  }
  void TearDown() override {
    // Free first, then clear: the pointer is the only handle on the variable, and the global must
    // not keep pointing at freed memory.
    KyVariableFree(Kyresult);
    Kyresult = nullptr;
  }
  // One card rectangle laid out and printed, as the card walk does.
  void printcard(uint16_t p_width, uint16_t p_height) {
    printer.openjob("Doc");
    KyRectangle t_page;
    // A true answer from layoutrect asks for a page break before the card. The break has to come
    // ahead of beginrect, or the card would be drawn on the page that has no room for it.
    if (printer.layoutrect({0, 0, p_width, p_height}, t_page)) printer.newpage();
    printer.endrect(printer.beginrect({0, 0, p_width, p_height}, t_page));
    printer.closejob();
  }
  FakePrinter printer;
};

TEST_F(PrinterTest, CardsFillRowsThenMoveDownWithTheGutters) {
  printer.openjob("Doc");
  for (int i = 0; i < 3; i++) printcard(200, 100);
  printer.closejob();
  // The defaults are a 612 by 792 page with margins of 72, and the expected positions imply
  // gutters of 36. The second card starts at 72 + 200 + 36 = 308. A third in that row would start
  // at 544 and end at 744, past the right limit of 540, so it moves down to 72 + 100 + 36 = 208.
  EXPECT_EQ(printer.calls,
            (std::vector<std::string>{"start Doc", "card 72,72", "card 308,72", "card 72,208", "finish"}));
  EXPECT_EQ(printer.starts, 1);
  EXPECT_EQ(Result(), "");
}

TEST_F(PrinterTest, ColumnsFirstAndLargeCardsKeepTheCorner) {
  // With columns first the second small card goes below the first, at 72 + 100 + 36 = 208,
  // although there is room beside it.
  printer.setrowsfirst(false);
  printer.openjob("Doc");
  // A card larger than the page stays at the corner of its page; the next
  // starts a page of its own.
  printcard(700, 900);
  printcard(700, 900);
  printcard(100, 100);
  printcard(100, 100);
  printer.closejob();
  EXPECT_EQ(printer.calls, (std::vector<std::string>{"start Doc", "card 72,72", "page", "card 72,72", "page",
                                                      "card 72,72", "card 72,208", "finish"}));
}

TEST_F(PrinterTest, PageRangesPrintOnlyTheirPagesWhileThePageNumberCounts) {
  // One range, pages 2 to 3 with both ends included. A 600 by 800 card is larger than the 468 by
  // 648 between the margins, so each card below takes a page of its own.
  KyRangeListPair t_range = {2, 3};
  ASSERT_TRUE(printer.setpageranges(1, &t_range));
  printer.openjob("Doc");
  for (int i = 0; i < 4; i++) printcard(600, 800);
  EXPECT_EQ(printer.getpagenumber(), 4);
  printer.closejob();
  // Pages 1 and 4 are skipped: the page 1 break is not shown, page 4 draws
  // nothing.
  EXPECT_EQ(printer.calls,
            (std::vector<std::string>{"start Doc", "card 72,72", "page", "card 72,72", "page", "finish"}));
  printer.calls.clear();
  // The constant takes the place of the count, so no list goes with it.
  printer.setpageranges(kKyPrinterRangesCurrent, nullptr);
  printcard(600, 800);
  EXPECT_EQ(printer.calls, (std::vector<std::string>{"start Doc", "card 72,72", "finish"}));
}

TEST_F(PrinterTest, NestedLevelsMakeOneJob) {
  printer.openjob("Doc");
  printer.openjob("Doc");
  printer.printbreak("Doc");
  printer.printanchor("Doc", "a", 1, 2);
  printer.printlink("Doc", "t", {10, 10, 1, 5}, 2);
  printer.printbookmark("Doc", "b", 0, 0, 0, false);
  // Closes only the inner level. The job ends, and "finish" is logged, when the closes match the
  // two opens.
  printer.closejob();
  EXPECT_TRUE(printer.isjobopen());
  EXPECT_EQ(printer.starts, 1);
  printer.closejob();
  EXPECT_FALSE(printer.isjobopen());
  EXPECT_EQ(printer.calls, (std::vector<std::string>{"start Doc", "page", "anchor a", "link 1 2", "bookmark b",
                                                      "finish"}));
  // One close too many, with no job open, must not start anything.
  printer.closejob();
  EXPECT_EQ(printer.starts, 1);
}

TEST_F(PrinterTest, JobTitleNamesTheDocument) {
  // The set title wins over the "Doc" that printcard passes to openjob.
  printer.setjobtitle("Report");
  printcard(10, 10);
  EXPECT_EQ(printer.calls.front(), "start Report");
}

TEST_F(PrinterTest, FailureAndCancelEndTheJobAndSetTheResult) {
  // Set before the job opens, because the device takes its copy when it is made.
  printer.begin = kKyPrinterStatusError;
  printer.openjob("Doc");
  printcard(100, 100);
  EXPECT_FALSE(printer.isrunning());
  // After the failed card the job no longer runs, so this card adds no word to the log, and
  // "finish" still comes exactly once.
  printcard(100, 100);
  printer.closejob();
  EXPECT_EQ(Result(), "printing failed");
  EXPECT_EQ(printer.calls, (std::vector<std::string>{"start Doc", "card 72,72", "finish"}));

  printer.calls.clear();
  printer.begin = kKyPrinterStatusSuccess;
  printer.openjob("Doc");
  printer.canceljob();
  EXPECT_EQ(Result(), "Cancel");
  printcard(100, 100);
  printer.closejob();
  // Neither the card after the cancel nor the close replaces the result.
  EXPECT_EQ(Result(), "Cancel");
  EXPECT_EQ(printer.calls, (std::vector<std::string>{"start Doc", "cancel", "finish"}));

  // A device that does not start fails the job; the next job starts afresh.
  printer.calls.clear();
  printer.start = kKyPrinterStatusError;
  printcard(100, 100);
  EXPECT_EQ(Result(), "printing failed");
  printer.start = kKyPrinterStatusSuccess;
  printcard(100, 100);
  // The empty result shows that a job that succeeds does not keep the failure text of the one
  // before.
  EXPECT_EQ(Result(), "");
}

TEST_F(PrinterTest, PageSizeFollowsOrientationAndPaperScale) {
  printer.setorientation(kKyPrinterLandscape);
  printer.setpaperscale(2);
  KyRectangle t_page = printer.getpagesize();
  // Landscape turns 612 by 792 into 792 by 612, and a paper scale of 2 divides both sides: 396 by
  // 306.
  EXPECT_EQ(t_page.width, 396);
  EXPECT_EQ(t_page.height, 306);
  EXPECT_TRUE(printer.getsettingschanged());
  printer.setcardscale(-1);
  // The negative scale is not kept; 1.0 is read back.
  EXPECT_EQ(printer.getcardscale(), 1.0);
}

TEST_F(PrinterTest, TheNullPrinterRefusesNamesAndCannotPrint) {
  // A plain null printer, not the fixture's fake, so the base class's own startprinting answers
  // and the job fails for want of a device.
  KyNullPrinter t_null;
  t_null.setdefaults();
  t_null.setprintername("Office");
  EXPECT_EQ(Result(), "unknown printer");
  t_null.openjob("Doc");
  t_null.closejob();
  EXPECT_EQ(Result(), "printing failed");
  EXPECT_STREQ(t_null.getname(), "");
}

}  // namespace
