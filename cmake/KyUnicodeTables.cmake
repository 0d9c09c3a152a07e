# Character-class tables generated from the Unicode data files that Debian's
# unicode-data package installs, so no table is typed in by hand.
set(KY_UNICODE_DIR /usr/share/unicode CACHE PATH "Folder of the Unicode character database")
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(ky_unicode_tables target)
  set(out ${PROJECT_BINARY_DIR}/generated/core/unicode_tables_data.inc)
  set(gen ${PROJECT_SOURCE_DIR}/tools/gen_unicode_tables.py)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${Python3_EXECUTABLE} ${gen} ${KY_UNICODE_DIR} ${out}
    DEPENDS ${gen} ${KY_UNICODE_DIR}/UnicodeData.txt ${KY_UNICODE_DIR}/LineBreak.txt
            ${KY_UNICODE_DIR}/auxiliary/WordBreakProperty.txt
    COMMENT "Generating Unicode tables")
  add_custom_target(ky_unicode_tables_gen DEPENDS ${out})
  add_dependencies(${target} ky_unicode_tables_gen)
endfunction()
