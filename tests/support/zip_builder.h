// ZipArchive: ZIP archives built in memory for the payload reader's tests,
// with the variations archivers out there write: stored and deflated items,
// extra fields that differ between the local header and the central entry,
// sizes and CRC in a data descriptor after the data, equal names, and an
// archive comment. Deflating goes through zlib, so no outside tool is
// needed and no test has to skip.
#ifndef KY_TESTS_SUPPORT_ZIP_BUILDER_H
#define KY_TESTS_SUPPORT_ZIP_BUILDER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ZipItem {
  enum Method : uint16_t { kStored = 0, kDeflated = 8 };

  ZipItem(std::string p_name, std::string p_bytes, Method p_method = kStored, std::string p_local_extra = {},
          std::string p_central_extra = {}, bool p_descriptor = false)
      : name(std::move(p_name)),
        bytes(std::move(p_bytes)),
        method(p_method),
        local_extra(std::move(p_local_extra)),
        central_extra(std::move(p_central_extra)),
        descriptor(p_descriptor) {}

  std::string name;
  std::string bytes;
  Method method;
  // Whole extra fields (id, length, data) as the item's headers carry them.
  std::string local_extra;
  std::string central_extra;
  // The local header's CRC and sizes are zero and a signed data descriptor
  // follows the data (general-purpose flag bit 3).
  bool descriptor;
};

// The local headers and data in order, the central directory, and the end
// record with the comment.
std::string ZipArchive(const std::vector<ZipItem> &p_items, const std::string &p_comment = std::string());

// One extra field: its id, its length and the data.
std::string ZipExtraField(uint16_t p_id, const std::string &p_data);

#endif
