# Shared build settings and helpers.

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
endif()

if(HALVEXO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer: the engines' worker threads against the main thread. Debian's Qt and GLib
# are not instrumented, so their own accesses are not checked (TSAN_OPTIONS in halvexo_test();
# our hand-overs between threads go through standard mutexes and atomics it can see).
if(HALVEXO_TSAN)
  if(HALVEXO_SANITIZE)
    message(FATAL_ERROR "HALVEXO_TSAN and HALVEXO_SANITIZE exclude each other")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Fuzzing (tests/fuzz): every library gets coverage instrumentation and AddressSanitizer so
# the fuzzer sees into them. Only with clang; gcc builds ignore the option.
if(HALVEXO_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address)
endif()

add_compile_definitions(QT_NO_KEYWORDS HALVEXO_VERSION="${PROJECT_VERSION}")

# Shared libraries keep every test executable small: statically linked, each of the ~140 test
# programs carried its own copy of all libraries with their sanitizer data (130 MB apiece).
option(HALVEXO_SHARED_LIBS "Build the application's libraries as shared libraries" OFF)

# halvexo_library(NAME DIRS <dirs...> LIBS <libs...>)
# Every .cpp/.h under the given source folders belongs to the library.
function(halvexo_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;LIBS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.qrc)
    list(APPEND sources ${found})
  endforeach()
  list(FILTER sources INCLUDE REGEX "\\.(cpp|qrc)$|\\.h$")
  set(compiled ${sources})
  list(FILTER compiled INCLUDE REGEX "\\.(cpp|qrc)$")
  if(compiled)
    if(HALVEXO_SHARED_LIBS)
      add_library(${name} SHARED ${sources})
      # No <name>_EXPORTS define: every symbol is visible already, and the objects stay the same
      # as in a static build.
      set_target_properties(${name} PROPERTIES DEFINE_SYMBOL "")
    else()
      add_library(${name} STATIC ${sources})
    endif()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    # With Ninja, AUTOMOC reruns only when a header it already parsed changes, so headers
    # that a re-glob adds to an existing build folder get no moc: drop its stamp when the
    # source list changes.
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_sources.txt)
    set(old_list "")
    if(EXISTS ${list_file})
      file(READ ${list_file} old_list)
    endif()
    if(NOT old_list STREQUAL "${sources}")
      file(WRITE ${list_file} "${sources}")
      file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp)
    endif()
  else()
    # Nothing to compile yet: a header-only interface with the same dependencies.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# halvexo_test(NAME SOURCES <files...> LIBS <libs...> LABELS <labels...> [TIMEOUT s] [WRAPPER <cmd...>]
#               [PARTS n])
# A QtTest executable registered with ctest. WRAPPER runs the test through a script
# (a private D-Bus session, a network lab, ...). PARTS registers n entries NAME_1..NAME_n of the
# one executable, each running every n-th function (TestParts.h's qExecPart in its main).
function(halvexo_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;PARTS" "SOURCES;LIBS;LABELS;WRAPPER" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE halvexo_testsupport Qt6::Test ${ARG_LIBS})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 240)
  endif()
  # QtTest's own watchdog ends a function after QTEST_FUNCTION_TIMEOUT (300 s by default): let it
  # fire just before ctest's limit, so the entry's limit holds and the report names the function.
  math(EXPR function_timeout_ms "(${ARG_TIMEOUT} - 5) * 1000")
  set(environment "QTEST_FUNCTION_TIMEOUT=${function_timeout_ms};QT_QPA_PLATFORM=offscreen;HALVEXO_SOURCE_DIR=${PROJECT_SOURCE_DIR};ASAN_OPTIONS=detect_leaks=0:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:die_after_fork=0")
  set(entries ${name})
  if(ARG_PARTS)
    set(entries)
    foreach(k RANGE 1 ${ARG_PARTS})
      list(APPEND entries ${name}_${k})
    endforeach()
  endif()
  set(k 0)
  foreach(entry IN LISTS entries)
    math(EXPR k "${k} + 1")
    set(entry_environment ${environment})
    if(ARG_PARTS)
      list(APPEND entry_environment "HALVEXO_TEST_PART=${k}/${ARG_PARTS}")
    endif()
    add_test(NAME ${entry} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${name}>)
    set_tests_properties(${entry} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "${entry_environment}" SKIP_RETURN_CODE 77)
  endforeach()
endfunction()
