// Styled text: laying out 10 MB of paragraphs (200 to 2,000 bytes of words,
// a style change every 20 bytes) into lines at a fixed width in DejaVu Sans
// 12, first with the text-width cache empty and then warm; and one character
// typed at 100,000 random places of a 1 MB paragraph set, each edited
// paragraph laid out again as typing does. Prints MB/s and edits/s.
//
// Optional arguments: megabytes to lay out (default 10), edits (default
// 100000).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"

#include "core/memory.h"
#include "core/names.h"
#include "graphics/gfx.h"
#include "objects/text_styles.h"
#include "text/font.h"
#include "text/fonts.h"
#include "text/paragraph.h"
#include "text/text_container.h"

namespace {

class BenchContainer : public KyTextContainer {
 public:
  explicit BenchContainer(KyName *p_face) : m_face(p_face) { KyFontCreate(p_face, 0, 12, m_font); }
  ~BenchContainer() override { KyFontRelease(m_font); }
  KyFont *gettextfont() override { return m_font; }
  void gettextattrs(KyName *&r_face, uint16_t &r_size, uint16_t &r_style) override {
    r_face = m_face;
    r_size = 12;
    r_style = kKyTextStylePlain;
  }
  int32_t getwrapwidth() override { return 400; }

 private:
  KyName *m_face;
  KyFont *m_font = nullptr;
};

// Words of 1 to 10 letters from a vocabulary of 5,000, as prose repeats
// its words (text of all-different words would measure only the cache's
// misses).
std::string Words(std::mt19937 &x_random, uint32_t p_length) {
  static std::vector<std::string> s_vocabulary;
  if (s_vocabulary.empty()) {
    std::mt19937 t_words(5000);
    for (uint32_t w = 0; w < 5000; w++) {
      std::string t_word;
      for (uint32_t i = 0, n = 1 + t_words() % 10; i < n; i++) t_word += char('a' + t_words() % 26);
      s_vocabulary.push_back(t_word);
    }
  }
  std::string t_text;
  while (t_text.size() < p_length) t_text += s_vocabulary[x_random() % s_vocabulary.size()] + ' ';
  t_text.resize(p_length);
  return t_text;
}

// A ring of styled paragraphs of p_bytes in all, open in the container.
KyParagraph *MakeParagraphs(BenchContainer &p_container, std::mt19937 &x_random, size_t p_bytes, uint32_t p_min,
                            uint32_t p_max, size_t &r_made) {
  KyParagraph *t_ring = nullptr;
  r_made = 0;
  while (r_made < p_bytes) {
    const uint32_t t_length = p_min + x_random() % (p_max - p_min + 1);
    const std::string t_text = Words(x_random, t_length);
    KyParagraph *p = KyNew<KyParagraph>();
    p->setparent(&p_container);
    p->appendto(t_ring);
    p->open(p_container.gettextfont());
    p->inserttext(t_text.data(), t_length, false);
    for (uint32_t s = 0; s + 20 <= t_length; s += 40)
      p->setatts(s, s + 20, kKyPropertyTextStyle, nullptr, 0x57, nullptr);
    r_made += t_length;
  }
  return t_ring;
}

void LayOut(KyParagraph *p_ring) {
  KyParagraph *p = p_ring;
  do {
    p->layout(true, false);
    p = p->next();
  } while (p != p_ring);
}

void Free(KyParagraph *&x_ring) {
  while (x_ring != nullptr) delete x_ring->remove(x_ring);
}

}  // namespace

int main(int argc, char **argv) {
  const double t_megabytes = argc > 1 ? atof(argv[1]) : 10;
  const uint32_t t_edits = argc > 2 ? static_cast<uint32_t>(strtoul(argv[2], nullptr, 10)) : 100000;
  KyName *t_face = nullptr;
  if (!KyNameTableInitialize() || !KyNamesInitialize() || !KyNameCreateWithCString("DejaVu Sans", t_face)) return 1;
  KyGfxInitialize();
  {
    BenchContainer t_container(t_face);
    std::mt19937 t_random(33);
    size_t t_made = 0;
    KyParagraph *t_ring =
        MakeParagraphs(t_container, t_random, size_t(t_megabytes * 1024 * 1024), 200, 2000, t_made);
    for (const char *t_pass : {"cold cache", "warm cache"}) {
      auto t_start = std::chrono::steady_clock::now();
      LayOut(t_ring);
      const double t_seconds = BenchSeconds(t_start);
      printf("layout %.1f MB styled text, %s: %.3f s, %.2f MB/s\n", t_made / 1048576.0, t_pass, t_seconds,
             t_made / 1048576.0 / t_seconds);
    }
    Free(t_ring);

    t_ring = MakeParagraphs(t_container, t_random, 1024 * 1024, 200, 2000, t_made);
    std::vector<KyParagraph *> t_paragraphs;
    KyParagraph *p = t_ring;
    do {
      p->layout(true, false);
      t_paragraphs.push_back(p);
      p = p->next();
    } while (p != t_ring);
    auto t_start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < t_edits; i++) {
      KyParagraph *t_at = t_paragraphs[t_random() % t_paragraphs.size()];
      t_at->setfocusedindex(static_cast<uint16_t>(t_random() % (t_at->gettextlength() + 1)));
      t_at->inserttext("x", 1, false);
      t_at->layout(false, false);
    }
    const double t_seconds = BenchSeconds(t_start);
    printf("typing %u characters at random places of %.1f MB, each paragraph laid out again: %.3f s, %.0f edits/s\n",
           t_edits, t_made / 1048576.0, t_seconds, t_edits / t_seconds);
    Free(t_ring);
  }
  KyFontFinalize();
  KyGfxFinalize();
  KyNameRelease(t_face);
  return 0;
}
