# Compiler settings shared by every target of ours.
set(KY_WARNING_FLAGS -Wall -Wextra)
if(KY_WERROR)
  list(APPEND KY_WARNING_FLAGS -Werror)
endif()

if(KY_SANITIZE)
  # A bad virtual call goes through the recoverable report, so the one test
  # that runs a program out of descriptors (where the sanitizer cannot make
  # the pipe its vptr probe needs) can let it pass; halt_on_error, set in
  # program/wiring.cpp, keeps it fatal everywhere else.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize-recover=vptr
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KY_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Engine code: warnings, and no exceptions (status codes instead).
function(ky_engine_options target)
  target_compile_options(${target} PRIVATE ${KY_WARNING_FLAGS} $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>)
endfunction()

# Tests and tools: warnings, exceptions allowed (GoogleTest uses them).
function(ky_test_options target)
  target_compile_options(${target} PRIVATE ${KY_WARNING_FLAGS})
endfunction()

# Invariant checks and allocation fault injection: on in the test build
# (Debug) and the fuzz build, off in the optimised build that ships.
if(CMAKE_BUILD_TYPE STREQUAL "Debug" OR KY_FUZZ)
  add_compile_definitions(KY_ASSERTIONS=1 KY_FAULT_INJECTION=1)
endif()
