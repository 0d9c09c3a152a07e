// Printing to PDF: 200 cards of 468 x 300 points, each with a field of three
// styled paragraphs (bold, italic, a colour, underline), printed with
// "open printing to pdf", "print all cards" and "close printing" by an
// installer that qor-pack makes (two cards a page, so 100 pages). The
// installer times the printing itself, after the cards are made and after
// a first job has brought the fonts in. Beside
// it, Cairo alone draws the same content on a PDF surface: for each card
// its background, the field's bevel and the three paragraphs laid out by
// Pango. Prints pages a second for both and their ratio (best of five).
#include <cairo-pdf.h>
#include <pango/pangocairo.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench_support.h"

namespace {

const int kCards = 200;
const int kPages = 100;

const char kScript[] =
    "script \"Bench\"\n"
    "on startUp\n"
    "  create invisible stack \"W\"\n"
    "  set the width of stack \"W\" to 468\n"
    "  set the height of stack \"W\" to 300\n"
    "  set the defaultStack to \"W\"\n"
    "  put \"<p><b>Heading of the card</b></p><p>Plain text with <i>italic words</i> and <font color=\" & quote & "
    "\"#C00000\" & quote & \">red words</font> in one paragraph.</p><p>A second paragraph, <u>underlined</u>, "
    "<b><i>bold italic</i></b>, and more plain text after it.</p>\" into tHtml\n"
    "  repeat with i = 1 to 200\n"
    "    if i > 1 then create card\n"
    "    create field \"F\"\n"
    "    set the rect of field \"F\" to 10,10,458,290\n"
    "    set the htmlText of field \"F\" to tHtml\n"
    "  end repeat\n"
    "  go card 1\n"
    // A first job brings the fonts in, as Cairo's first round does for it.
    "  open printing to pdf ($1 & \"/warm.pdf\")\n"
    "  print all cards\n"
    "  close printing\n"
    "  put the milliseconds into tStart\n"
    "  open printing to pdf ($1 & \"/engine.pdf\")\n"
    "  print all cards\n"
    "  close printing\n"
    "  put the milliseconds - tStart\n"
    "end startUp\n";

const char *const kParagraphs[] = {
    "<b>Heading of the card</b>",
    "Plain text with <i>italic words</i> and <span foreground=\"#C00000\">red words</span> in one paragraph.",
    "A second paragraph, <u>underlined</u>, <b><i>bold italic</i></b>, and more plain text after it.",
};

// Seconds the installer reports for its printing, or a negative number.
double EngineSeconds(const std::string &p_installer, const std::string &p_folder) {
  std::string t_command = "'" + p_installer + "' -ui '" + p_folder + "' 2>/dev/null";
  FILE *t_pipe = popen(t_command.c_str(), "r");
  if (t_pipe == nullptr) return -1;
  double t_ms = -1;
  if (fscanf(t_pipe, "%lf", &t_ms) != 1) t_ms = -1;
  pclose(t_pipe);
  return t_ms < 0 ? -1 : t_ms / 1000.0;
}

double CairoSeconds(const std::string &p_path) {
  auto t_start = std::chrono::steady_clock::now();
  cairo_surface_t *t_surface = cairo_pdf_surface_create(p_path.c_str(), 612, 792);
  cairo_t *t_cr = cairo_create(t_surface);
  PangoLayout *t_layout = pango_cairo_create_layout(t_cr);
  PangoFontDescription *t_font = pango_font_description_from_string("DejaVu Sans 9");
  pango_layout_set_font_description(t_layout, t_font);
  pango_layout_set_width(t_layout, 440 * PANGO_SCALE);
  for (int t_card = 0; t_card < kCards; t_card++) {
    double t_x = 72, t_y = t_card % 2 == 0 ? 72 : 408;
    cairo_set_source_rgb(t_cr, 0.75, 0.75, 0.75);
    cairo_rectangle(t_cr, t_x, t_y, 468, 300);
    cairo_fill(t_cr);
    cairo_set_line_width(t_cr, 1);
    cairo_set_source_rgb(t_cr, 1, 1, 1);
    cairo_move_to(t_cr, t_x + 10.5, t_y + 290);
    cairo_line_to(t_cr, t_x + 10.5, t_y + 10.5);
    cairo_line_to(t_cr, t_x + 458, t_y + 10.5);
    cairo_stroke(t_cr);
    cairo_set_source_rgb(t_cr, 0, 0, 0);
    cairo_move_to(t_cr, t_x + 457.5, t_y + 10);
    cairo_line_to(t_cr, t_x + 457.5, t_y + 289.5);
    cairo_line_to(t_cr, t_x + 10, t_y + 289.5);
    cairo_stroke(t_cr);
    double t_line_y = t_y + 14;
    for (const char *t_paragraph : kParagraphs) {
      pango_layout_set_markup(t_layout, t_paragraph, -1);
      cairo_move_to(t_cr, t_x + 14, t_line_y);
      pango_cairo_show_layout(t_cr, t_layout);
      int t_width, t_height;
      pango_layout_get_size(t_layout, &t_width, &t_height);
      t_line_y += t_height / double(PANGO_SCALE);
    }
    if (t_card % 2 == 1) cairo_show_page(t_cr);
  }
  pango_font_description_free(t_font);
  g_object_unref(t_layout);
  cairo_destroy(t_cr);
  cairo_surface_finish(t_surface);
  bool t_ok = cairo_surface_status(t_surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(t_surface);
  return t_ok ? BenchSeconds(t_start) : -1;
}

}  // namespace

int main() {
  const char *t_temp = getenv("TMPDIR");
  std::string t_template = std::string(t_temp != nullptr && *t_temp != '\0' ? t_temp : "/tmp") + "/ky-print-XXXXXX";
  if (mkdtemp(&t_template[0]) == nullptr) return 1;
  const std::string t_folder = t_template;
  FILE *t_file = fopen((t_folder + "/bench.ky").c_str(), "wb");
  bool t_made = t_file != nullptr && fputs(kScript, t_file) >= 0;
  if (t_file != nullptr) t_made = fclose(t_file) == 0 && t_made;
  std::string t_pack = std::string("'") + KY_BENCH_QOR_PACK + "' -o '" + t_folder + "/setup' '" + t_folder +
                       "/bench.ky' >/dev/null";
  int t_status = 1;
  if (!t_made || system(t_pack.c_str()) != 0) {
    fprintf(stderr, "could not make the installer\n");
  } else {
    double t_engine = 1e9, t_cairo = 1e9;
    bool t_ok = true;
    for (int t_round = 0; t_round < 5 && t_ok; t_round++) {
      double t_ours = EngineSeconds(t_folder + "/setup", t_folder);
      double t_theirs = CairoSeconds(t_folder + "/cairo.pdf");
      t_ok = t_ours > 0 && t_theirs > 0;
      if (t_ours < t_engine) t_engine = t_ours;
      if (t_theirs < t_cairo) t_cairo = t_theirs;
    }
    if (!t_ok) {
      fprintf(stderr, "printing failed\n");
    } else {
      printf("%-40s %12s %12s %8s\n", "200 styled cards to PDF, 100 pages", "engine p/s", "cairo p/s", "ratio");
      printf("%-40s %12.1f %12.1f %8.2f\n", "", kPages / t_engine, kPages / t_cairo, t_engine / t_cairo);
      t_status = 0;
    }
  }
  system(("rm -rf '" + t_folder + "'").c_str());
  return t_status;
}
