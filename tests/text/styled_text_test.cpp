// The styled text holder's record and the styled forms of the transfer
// boards: rtf, html, styledText and plain text converted through the
// holder's pickle, run as script over a clipboard in memory.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/eval_context.h"
#include "core/memory.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "objects/card.h"
#include "objects/stack.h"
#include "support/allocation_failures.h"
#include "support/clipboard_stack_fixture.h"
#include "text/field.h"
#include "text/paragraph.h"
#include "text/paragraph_ring.h"
#include "text/styled_text.h"

namespace {

// Returns the bytes the holder writes. Taking the buffer makes it the caller's, so it outlives the
// closed stream and has to be freed here once copied.
std::string Saved(KyStyledText &p_holder) {
  KyStream *t_stream = KyStreamCreateGrowable();
  EXPECT_EQ(p_holder.save(t_stream, false, true), kKyStreamDone);
  void *t_bytes = nullptr;
  uint32_t t_length = 0;
  EXPECT_EQ(KyStreamTakeBuffer(t_stream, t_bytes, t_length), kKyStreamDone);
  KyStreamClose(t_stream);
  std::string t_result(static_cast<const char *>(t_bytes), t_length);
  KyMemoryFree(t_bytes);
  return t_result;
}

// Flattens a ring into one string: each paragraph's text, then |, with + before it when the
// paragraph has attributes. An aligned middle paragraph gives one|two+|three|, so lost formatting
// shows up as well as lost text.
std::string Texts(KyParagraph *p_ring) {
  std::string t_texts;
  KyParagraphRingForEach(p_ring, [&](KyParagraph *p) {
    t_texts += std::string(p->peektext() != nullptr ? p->peektext() : "", p->gettextlength());
    t_texts += p->getattributes() != nullptr ? "+|" : "|";
  });
  return t_texts;
}

class StyledTextTest : public KyClipboardStackTest {
 protected:
  void SetUp() override {
    KyClipboardStackTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so without this check
    // the lines below would run on a fixture that isn't ready.
    if (HasFatalFailure()) return;
    m_stack = newstack("Styled", &m_card, 1);
    m_field = new KyField();
    m_field->setidfield(m_stack->newid());
    m_field->setrect(KyRectangleSet(10, 10, 200, 100));
    m_stack->appendcontrol(m_field);
    m_field->setparent(m_card);
    ASSERT_NE(m_card->newcontrol(m_field), nullptr);
  }

  // Wraps the statements in a handler that declares g and h global, so values last from one call
  // to the next and C++ can read them. Gives an empty string on success and the error text
  // otherwise.
  std::string run(const std::string &p_statements) {
    EXPECT_TRUE(m_harness.load("on runit\nglobal g, h\n" + p_statements + "\nend runit\n")) << m_harness.parseerrors();
    KyScriptOutcome t_out = m_harness.call("runit");
    return t_out.status != kKyExecStatusNormal ? "<error " + t_out.execerrors + ">" : "";
  }
  // Evaluates by way of g, overwriting what it held. A script error comes back in place of the
  // value, so the caller's comparison fails with the reason shown.
  std::string value(const std::string &p_expression) {
    std::string t_error = run("put " + p_expression + " into g");
    return t_error.empty() ? m_harness.global("g") : t_error;
  }

  KyStack *m_stack = nullptr;
  KyCard *m_card = nullptr;
  KyField *m_field = nullptr;
};

TEST_F(StyledTextTest, TheRecordEndsAtTheFirstByteThatIsNoParagraph) {
  KyStyledText t_empty;
  // 0x19 opens the record; with no paragraphs that one byte is all.
  EXPECT_EQ(Saved(t_empty), std::string("\x19", 1));
  EXPECT_TRUE(t_empty.takeparagraphs(m_field).empty());

  KyParagraphRing t_ring = m_field->texttoparagraphs(KyStringSliceFromCString("one\ntwo\nthree"), false);
  ASSERT_FALSE(t_ring.empty());
  ASSERT_TRUE(t_ring.head()->next()->setattribute(kKyPropertyTextAlign, KyStringSliceFromCString("center")));
  KyStyledText t_holder;
  t_holder.setparagraphs(std::move(t_ring));
  std::string t_bytes = Saved(t_holder);
  ASSERT_GT(t_bytes.size(), 3u);
  EXPECT_EQ(t_bytes.substr(0, 2), "\x19\x0C");

  // Read back with a byte of the next record after it: the byte stays.
  for (const std::string &t_record : {std::string("\x19", 1), t_bytes}) {
    // load starts after the 0x19, so the tag is removed here. The added 0x07 plays the next
    // record: it ends the paragraphs, yet must still be there for the read below.
    std::string t_stored = t_record.substr(1) + "\x07";
    KyStream *t_stream = KyStreamCreateOnMemory(KyStringSliceMake(t_stored.data(), uint32_t(t_stored.size())));
    KyStyledText t_loaded;
    ASSERT_EQ(t_loaded.load(t_stream, "5.5"), kKyStreamDone);
    uint8_t t_next = 0;
    EXPECT_EQ(KyStreamReadUInt8(t_next, t_stream), kKyStreamDone);
    EXPECT_EQ(t_next, 7);
    KyStreamClose(t_stream);
    EXPECT_EQ(Texts(t_loaded.getparagraphs()), t_record.size() == 1 ? "" : "one|two+|three|");
  }

  // A record cut short reads as nothing.
  std::string t_short = t_bytes.substr(1, t_bytes.size() - 3);
  // Starting at 1 and keeping size() - 3 bytes leaves out the tag and cuts the last two bytes of
  // the record.
  KyStream *t_stream = KyStreamCreateOnMemory(KyStringSliceMake(t_short.data(), uint32_t(t_short.size())));
  KyStyledText t_broken;
  EXPECT_NE(t_broken.load(t_stream, "5.5"), kKyStreamDone);
  EXPECT_EQ(t_broken.getparagraphs(), nullptr);
  KyStreamClose(t_stream);

  // Handed-over paragraphs outlive the holder.
  KyParagraphRing t_taken;
  {
    KyStyledText t_giver;
    t_giver.setparagraphs(m_field->texttoparagraphs(KyStringSliceFromCString("kept"), false));
    // The ring moves out with m_field as its parent, so destroying the holder at the end of this
    // block must not free it.
    t_taken = t_giver.takeparagraphs(m_field);
  }
  EXPECT_EQ(Texts(t_taken.head()), "kept|");
  EXPECT_EQ(t_taken.head()->getparent(), m_field);
}

TEST_F(StyledTextTest, StyledFormsConvertIntoEachOtherOnTheClipboard) {
  EXPECT_EQ(run("set the clipboardData[\"rtf\"] to \"{\\rtf1\\ansi {\\b bold} plain\\par second}\""), "");
  EXPECT_EQ(value("the clipboardData[\"text\"]"), "bold plain\nsecond");
  std::string t_html = value("the clipboardData[\"html\"]");
  EXPECT_NE(t_html.find("<b>bold</b>"), std::string::npos) << t_html;
  EXPECT_NE(t_html.find("second"), std::string::npos) << t_html;
  std::string t_rtf = value("the clipboardData[\"rtf\"]");
  EXPECT_EQ(t_rtf.rfind("{\\rtf1\\ansi ", 0), 0u) << t_rtf;
  EXPECT_NE(t_rtf.find("bold\\b0"), std::string::npos) << t_rtf;

  EXPECT_EQ(run("set the clipboardData[\"html\"] to \"<p><i>it</i> and <font color=\" & quote & \"#FF0000\" & quote & "
                "\">red</font></p>\""),
            "");
  EXPECT_EQ(value("the clipboardData[\"text\"]"), "it and red");
  // The array is indexed by paragraph, then by run, so this reads the first run of the first
  // paragraph. It stays in the global h for the edit below.
  EXPECT_EQ(run("put the clipboardData[\"styledText\"] into h\n"
                "put h[1][\"runs\"][1][\"text\"] & \"/\" & h[1][\"runs\"][1][\"style\"][\"textStyle\"] into g"),
            "");
  EXPECT_EQ(m_harness.global("g"), "it/italic");

  // A styledText array goes on and comes into a field as it was.
  EXPECT_EQ(run("put \"x\" into h[1][\"runs\"][2][\"text\"]\n"
                "set the clipboardData[\"styledText\"] to h\n"
                "set the htmlText of field 1 to the clipboardData[\"html\"]"),
            "");
  // The runs were "it", " and " and "red"; putting x into run 2 replaces the middle one, which
  // gives itxred.
  EXPECT_EQ(value("field 1"), "itxred");
  EXPECT_EQ(value("the textStyle of char 1 of field 1"), "italic");

  // Plain text becomes styles too, and a refused RTF changes nothing.
  EXPECT_EQ(run("set the clipboardData[\"text\"] to \"a\" & return & \"b\""), "");
  EXPECT_EQ(value("the number of elements of the clipboardData[\"styledText\"]"), "2");
  // The group is left open, so the RTF is refused and the two lines set before must still be
  // there.
  run("set the clipboardData[\"rtf\"] to \"{\\rtf1 unclosed\"");
  EXPECT_EQ(value("the clipboardData[\"text\"]"), "a\nb");
}

// Out of memory anywhere in reading a text form into paragraphs, giving
// them to the field and copying them out through the styles pickle and
// back: the step fails or comes out whole, and leaves nothing behind (the
// sanitizer build checks each step for leaks).
TEST_F(StyledTextTest, AllocationFailuresInTheTextFormsLeaveNothingBehind) {
  struct Form {
    const char *source;
    std::function<KyParagraphRing(const KyStringSlice &)> read;
  };
  // All three sources spell the same two paragraphs, so one expected string serves them all at the
  // end.
  const Form kForms[] = {
      {"one two\nthree", [&](const KyStringSlice &t) { return m_field->texttoparagraphs(t, false); }},
      {"<p>one <b>two</b></p><p align=\"center\">three</p>",
       [&](const KyStringSlice &t) { return m_field->importhtml(t); }},
      {"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 one \\b two\\b0\\par three}",
       [&](const KyStringSlice &t) { return m_field->importrtf(t); }},
  };
  for (const Form &t_form : kForms) {
    SCOPED_TRACE(t_form.source);
    // Each pass starts the whole chain anew. The callback returns true only when the chain
    // succeeded with no failure injected.
    KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
      std::string t_kept, t_back;
      const bool t_done = x_step.run([&] {
        KyParagraphRing t_ring = t_form.read(KyStringSliceFromCString(t_form.source));
        if (t_ring.empty() || !m_field->replaceparagraphs(m_card->getid(), std::move(t_ring))) return false;
        KyParagraph *t_text = m_field->getparagraphs(m_card->getid());
        if (t_text == nullptr) return false;
        t_kept = Texts(t_text);
        // The pickle gets a copy, since the field still holds the originals that t_kept was taken
        // from.
        KySharedData *t_styles = KyStyledTextPickle(m_field, KyParagraphRingCopy(t_text));
        KyParagraphRing t_read;
        const bool t_ok = t_styles != nullptr && KyStyledTextUnpickle(t_styles, m_field, m_field, t_read);
        // Runs whether or not the steps before succeeded, so t_styles may be null here. It has to
        // come after the unpickle, which reads that data.
        KySharedDataRelease(t_styles);
        t_back = Texts(t_read.head());
        return t_ok;
      });
      // Texts are compared only for a pass without an injected failure, since one cut short may
      // leave t_back empty.
      if (t_done && !x_step.injected()) {
        EXPECT_EQ(t_back, t_kept);
        KyEvalContext t_plain;
        EXPECT_TRUE(m_field->exporttext(m_card->getid(), false, t_plain));
        EXPECT_EQ(std::string(t_plain.gettextorempty().chars, t_plain.gettextorempty().length), "one two\nthree");
      }
      return t_done && !x_step.injected();
    });
  }
}

}  // namespace
