// Tables of rows: a static const array of small structs, each starting with
// the code it answers for (a member named code). A lookup walks the table
// in order, so the first row of a code wins; tables are short enough that a
// walk costs less than keeping them sorted.
#ifndef KY_CORE_ROWS_H
#define KY_CORE_ROWS_H

#include <cstddef>

// The row of p_code in p_rows, or null when the table has none.
template <typename Row, size_t N, typename Code>
const Row *KyFindRow(const Row (&p_rows)[N], Code p_code) {
  for (const Row &t_row : p_rows)
    if (t_row.code == p_code) return &t_row;
  return nullptr;
}

#endif  // KY_CORE_ROWS_H
