# One static library per subsystem folder, made of every .cpp in it.
# A folder whose code has not been written yet gives an interface library,
# so the dependency graph holds from the start.
set_property(GLOBAL PROPERTY KY_SUBSYSTEMS "")
set_property(GLOBAL PROPERTY KY_STATIC_SUBSYSTEMS "")
set_property(GLOBAL PROPERTY KY_EXTERNAL_LIBS "")

function(ky_subsystem name)
  cmake_parse_arguments(KY "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(ex IN LISTS KY_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${KY_DEPS})
    ky_engine_options(${name})
    set_property(GLOBAL APPEND PROPERTY KY_STATIC_SUBSYSTEMS ${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${KY_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY KY_SUBSYSTEMS ${name})
  # The link group of the engine drops the libraries' own dependencies, so
  # the outside libraries are gathered and linked after it.
  foreach(dep IN LISTS KY_DEPS)
    if(NOT dep MATCHES "^ky_")
      set_property(GLOBAL APPEND PROPERTY KY_EXTERNAL_LIBS ${dep})
    endif()
  endforeach()
endfunction()
