# One library per subsystem folder, made of every .cpp in it: static for
# the shipped runtime (an installer is one self-contained file), shared in
# the test build, where some three hundred test programs would otherwise
# each carry their own copy of the engine.
if(KY_SHARED_ENGINE)
  set(KY_SUBSYSTEM_KIND SHARED)
else()
  set(KY_SUBSYSTEM_KIND STATIC)
endif()

# A folder whose code has not been written yet gives an interface library,
# so the dependency graph holds from the start.
function(ky_subsystem name)
  cmake_parse_arguments(KY "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(ex IN LISTS KY_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  if(sources)
    add_library(${name} ${KY_SUBSYSTEM_KIND} ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${KY_DEPS})
    ky_engine_options(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${KY_DEPS})
  endif()
endfunction()
