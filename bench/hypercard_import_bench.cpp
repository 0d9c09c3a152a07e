// HyperCard import: BinHex decoding of a 20 MB file beside macutils'
// hexbin, and the conversion of a 2,000-card stack (the Home stack's cards
// repeated) by the shipped program in cards per second.
//
// Optional arguments: the BinHex size in MB (default 20), the number of
// cards (default 2000) and of runs (default 5).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_support.h"
#include "import/hypercard/hc_binhex.h"

namespace {

std::string ReadAll(const std::string &p_path) {
  std::ifstream t_in(p_path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(t_in), std::istreambuf_iterator<char>());
}
void WriteAll(const std::string &p_path, const std::string &p_bytes) {
  std::ofstream t_out(p_path, std::ios::binary);
  t_out << p_bytes;
}
// Reads four bytes as a big-endian number, so 00 00 01 02 gives 258. The casts through uint8_t
// matter where char is signed: a byte of 0x80 or more would otherwise spread its sign over the
// higher bits. The caller must leave four bytes from p_at on.
uint32_t Get32(const std::string &p_bytes, size_t p_at) {
  return (uint32_t(uint8_t(p_bytes[p_at])) << 24) | (uint32_t(uint8_t(p_bytes[p_at + 1])) << 16) |
         (uint32_t(uint8_t(p_bytes[p_at + 2])) << 8) | uint8_t(p_bytes[p_at + 3]);
}
void Put32(std::string &x_bytes, size_t p_at, uint32_t p_value) {
  for (int i = 0; i < 4; i++) x_bytes[p_at + i] = char(p_value >> (24 - 8 * i));
}

// Wraps p_data as the data fork of a MacBinary file: a 128-byte header with the name length at 1,
// the name at 2, type and creator at 65 and the data length at 83, then the data. Header fields
// not set here stay zero, among them the resource fork's length.
std::string MacBinary(const std::string &p_data) {
  std::string t_header(128, '\0');
  t_header[1] = 4;
  memcpy(&t_header[2], "Home", 4);
  memcpy(&t_header[65], "STAKWILD", 8);
  Put32(t_header, 83, uint32_t(p_data.size()));
  std::string t_data = p_data;
  // The fork is padded with zeros to a multiple of 128: 130 bytes become 256, while 256 stay 256.
  // The length at 83 is the unpadded one, which is what main compares after decoding.
  t_data.resize((t_data.size() + 127) / 128 * 128);
  return t_header + t_data;
}

// The Home stack with its cards repeated under new ids up to p_cards, all
// listed in one page.
std::string ManyCards(const std::string &p_home, uint32_t p_cards) {
  std::vector<std::string> t_cards;
  std::string t_before, t_tail;
  uint16_t t_entry = 0;
  // A block starts with its size and a four-letter type, and the size covers these too, so adding
  // it reaches the next block. The bound of 8 keeps both fields readable.
  for (size_t t_at = 0; t_at + 8 <= p_home.size();) {
    uint32_t t_size = Get32(p_home, t_at);
    std::string t_block = p_home.substr(t_at, t_size);
    std::string t_type = t_block.substr(4, 4);
    if (t_type == "CARD")
      t_cards.push_back(t_block);
    else if (t_type == "TAIL") {
      t_tail = t_block;
      // The walk ends here, and the tail is kept aside because it has to close the new file. The
      // PAGE blocks met on the way are left out, since one new page takes their place.
      break;
    } else if (t_type != "PAGE")
      t_before += t_block;
    // The LIST block holds the size of a page entry at 28, big-endian. The new page must space its
    // entries by this same size, as the LIST block itself is copied unchanged.
    if (t_type == "LIST") t_entry = uint16_t((uint8_t(t_block[28]) << 8) | uint8_t(t_block[29]));
    t_at += t_size;
  }
  // 24 bytes of page header, then the entries, with one more left zero after the last card. With
  // entries of 10 bytes and 2000 cards that is 24 + 10 * 2001 = 20034 bytes.
  std::string t_page(24 + size_t(t_entry) * (p_cards + 1), '\0');
  std::string t_out = t_before;
  for (uint32_t i = 0; i < p_cards; i++) {
    // Cards are taken in turn: with 5 source cards, card 7 is a copy of number 2. The stack needs
    // at least one CARD block, or the remainder has a zero divisor.
    std::string t_card = t_cards[i % t_cards.size()];
    // The id in the card and the one in its page entry must be equal, for the page lists cards by
    // id. Counting up from 100000 keeps the copies distinct from each other.
    Put32(t_card, 8, 100000 + i);
    Put32(t_page, 24 + size_t(t_entry) * i, 100000 + i);
    t_out += t_card;
  }
  Put32(t_page, 0, uint32_t(t_page.size()));
  memcpy(&t_page[4], "PAGE", 4);
  return t_out + t_page + t_tail;
}

// Takes a copy, so the caller's order survives the sort. With an even count it gives the upper of
// the two middle values; the list must not be empty.
double Median(std::vector<double> p_values) {
  std::sort(p_values.begin(), p_values.end());
  return p_values[p_values.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  const uint32_t t_megabytes = argc > 1 ? uint32_t(strtoul(argv[1], nullptr, 10)) : 20;
  const uint32_t t_card_count = argc > 2 ? uint32_t(strtoul(argv[2], nullptr, 10)) : 2000;
  // At least one run, because Median reads an element; 0 or text that is no number becomes 1.
  const uint32_t t_runs = argc > 3 ? std::max(1ul, strtoul(argv[3], nullptr, 10)) : 5;
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char t_folder[] = "/tmp/ky-hypercard-XXXXXX";
  if (mkdtemp(t_folder) == nullptr) return 1;
  const std::string t_dir = t_folder;
  const std::string t_home = ReadAll(std::string(KY_BENCH_SOURCE_DIR) + "/tests/data/hypercard/Home.stack");
  // An empty stack would also keep the loop that builds t_data from ever growing it.
  if (t_home.empty()) return 1;

  printf("%-44s %12s %12s\n", "work", "seconds", "rate");
  // BinHex: the Home stack repeated to the size asked, wrapped and encoded.
  std::string t_data;
  while (t_data.size() < size_t(t_megabytes) * 1000000) t_data += t_home;
  WriteAll(t_dir + "/big.bin", MacBinary(t_data));
  const std::string t_encode = "cd '" + t_dir + "' && binhex big.bin > big.hqx 2>/dev/null";
  // A non-zero status, such as the shell's for an unknown command, skips only this comparison; the
  // import below is still measured.
  if (system(t_encode.c_str()) != 0) {
    printf("binhex (macutils) is missing: the BinHex comparison is not run\n");
  } else {
    // Read before the clock starts, so our figure covers decoding from memory, while hexbin's
    // includes starting a process and its file access.
    const std::string t_text = ReadAll(t_dir + "/big.hqx");
    std::vector<double> t_ours, t_peer;
    for (uint32_t t_run = 0; t_run < t_runs; t_run++) {
      auto t_start = std::chrono::steady_clock::now();
      KyOwnedBlock<uint8_t> t_decoded;
      KyHyperCardForks t_forks;
      if (!KyHyperCardBinHexForks(KyHcView(reinterpret_cast<const uint8_t *>(t_text.data()), t_text.size()), t_decoded,
                                  t_forks) ||
          t_forks.data.size != t_data.size()) {
        fprintf(stderr, "BinHex decoding failed\n");
        return 1;
      }
      t_ours.push_back(BenchSeconds(t_start));
      const std::string t_decode = "cd '" + t_dir + "' && hexbin -d big.hqx >/dev/null 2>&1";
      t_start = std::chrono::steady_clock::now();
      if (system(t_decode.c_str()) != 0) {
        fprintf(stderr, "hexbin failed\n");
        return 1;
      }
      t_peer.push_back(BenchSeconds(t_start));
    }
    // Both rates count the encoded text, not the smaller data that comes out of it.
    const double t_mb = double(t_text.size()) / 1e6;
    printf("BinHex %-5.1f MB of text, this reader          %12.3f %9.1f MB/s\n", t_mb, Median(t_ours),
           t_mb / Median(t_ours));
    printf("BinHex %-5.1f MB of text, hexbin (process)     %12.3f %9.1f MB/s\n", t_mb, Median(t_peer),
           t_mb / Median(t_peer));
  }

  // The conversion, timed inside the shipped program from before the stack
  // is named to after its cards are counted.
  WriteAll(t_dir + "/many.stack", ManyCards(t_home, t_card_count));
  // The script prints the milliseconds and the card count with a space between, for example "412
  // 2000", which is the form fscanf reads below. Timing inside the script leaves the start of the
  // process out of the figure.
  WriteAll(t_dir + "/stack.ky",
           "script \"Bench\"\non startUp\n  put the milliseconds into t\n"
           "  put the number of cards of stack $1 into n\n  put (the milliseconds - t) && n\n  quit 0\nend startUp\n");
  const std::string t_pack =
      std::string("'") + KY_BENCH_QOR_PACK + "' -o '" + t_dir + "/setup' '" + t_dir + "/stack.ky'";
  if (system(t_pack.c_str()) != 0) return 1;
  std::vector<double> t_seconds;
  for (uint32_t t_run = 0; t_run < t_runs; t_run++) {
    const std::string t_command = "'" + t_dir + "/setup' -ui '" + t_dir + "/many.stack' 2>/dev/null";
    FILE *t_pipe = popen(t_command.c_str(), "r");
    if (t_pipe == nullptr) return 1;
    unsigned long t_ms = 0, t_cards = 0;
    int t_read = fscanf(t_pipe, "%lu %lu", &t_ms, &t_cards);
    pclose(t_pipe);
    // The count must match, or the rate would be worked out for cards that were not imported.
    if (t_read != 2 || t_cards != t_card_count) {
      fprintf(stderr, "the import gave %lu cards\n", t_cards);
      return 1;
    }
    t_seconds.push_back(double(t_ms) / 1000.0);
  }
  // The floor of a millisecond avoids a division by zero when the import takes less than the
  // script's clock can show.
  printf("import a stack of %-6u cards                %12.3f %6.0f cards/s\n", t_card_count, Median(t_seconds),
         t_card_count / std::max(Median(t_seconds), 0.001));
  const std::string t_clean = "rm -rf '" + t_dir + "'";
  return system(t_clean.c_str()) == 0 ? 0 : 1;
}
