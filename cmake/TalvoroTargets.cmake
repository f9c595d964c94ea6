# Helpers shared by every folder of the project: one way to declare a library, a test, a
# benchmark and a fuzz target, so that warnings, labels and sanitizers stay uniform.

set(TALVORO_WARNINGS -Wall -Wextra -Wpedantic)
if(TALVORO_WERROR)
  list(APPEND TALVORO_WARNINGS -Werror)
endif()

# Project warnings for one of our own targets (never for third-party code).
function(talvoro_warnings target)
  target_compile_options(${target} PRIVATE ${TALVORO_WARNINGS})
endfunction()

# A test program is linked as a plain (not position-independent) executable with compressed
# debug sections. Each one carries a whole subsystem stack built with the sanitizers, whose
# check sites fill .data with pointers; in a position-independent executable every one of those
# needs a load-time relocation, which doubles the file. Two dozen such programs otherwise fill the
# disk of a build machine. Deliverables keep the default (position-independent) link.
function(talvoro_compact_test_binary target)
  target_link_options(${target} PRIVATE -no-pie -Wl,--compress-debug-sections=zlib)
endfunction()

# talvoro_add_library(<name> DELIVERABLE chat|talvoro [SOURCES ...] [PUBLIC_LIBS ...]
#                     [PRIVATE_LIBS ...] [INCLUDE_ROOT dir])
# A static library of one subsystem folder, linked whole into its deliverable. Its headers are
# included relative to INCLUDE_ROOT (by default the deliverable's folder, so that
# chat/base/Foo.h is included as "base/Foo.h").
function(talvoro_add_library name)
  cmake_parse_arguments(ARG "" "INCLUDE_ROOT;DELIVERABLE" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT ARG_DELIVERABLE)
    message(FATAL_ERROR "talvoro_add_library(${name}): DELIVERABLE is required")
  endif()
  if(NOT ARG_INCLUDE_ROOT)
    if(ARG_DELIVERABLE STREQUAL "chat")
      set(ARG_INCLUDE_ROOT ${PROJECT_SOURCE_DIR}/chat)
    else()
      set(ARG_INCLUDE_ROOT ${PROJECT_SOURCE_DIR}/media)
    endif()
  endif()
  set(compiled ${ARG_SOURCES})
  list(FILTER compiled EXCLUDE REGEX "\\.(h|hpp)$")
  if(NOT compiled)
    # Headers only: nothing to compile, nothing to carry into the deliverable.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${ARG_INCLUDE_ROOT})
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_LIBS} ${ARG_PRIVATE_LIBS})
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY TALVORO_${ARG_DELIVERABLE}_LIBRARIES ${name})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${ARG_INCLUDE_ROOT})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  # A deliverable exports only what it marks for export, never its subsystems' internals.
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  talvoro_warnings(${name})
endfunction()

# talvoro_add_test(<name> LABEL unit|integration|qml SOURCES ... [LIBS ...] [ENVIRONMENT ...]
#                  [PROCESSORS n] [RESOURCE_LOCK name])
# A GoogleTest executable whose cases are discovered one by one by ctest. PROCESSORS: the cores
# one case keeps busy (media in real time in several processes), which ctest -j counts as taken.
# RESOURCE_LOCK: cases that share a resource run one at a time, and wait for it outside their
# timeout.
function(talvoro_add_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT;PROCESSORS;RESOURCE_LOCK" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_LABEL)
    message(FATAL_ERROR "talvoro_add_test(${name}): LABEL is required")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(NOT ARG_PROCESSORS)
    set(ARG_PROCESSORS 1)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  talvoro_warnings(${name})
  talvoro_compact_test_binary(${name})
  # The variables reach every discovered test through env(1): a list handed on as the ENVIRONMENT
  # property of discovered tests keeps only its first variable.
  if(ARG_ENVIRONMENT)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "env;${ARG_ENVIRONMENT}")
  endif()
  set(lock)
  if(ARG_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} PROCESSORS ${ARG_PROCESSORS} ${lock})
endfunction()

# talvoro_add_benchmark(<name> SOURCES ... [LIBS ...])
function(talvoro_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  talvoro_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY TALVORO_BENCHMARKS ${name})
endfunction()

# talvoro_add_fuzzer(<name> SOURCES ... [LIBS ...]): a libFuzzer target (clang only).
function(talvoro_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  talvoro_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY TALVORO_FUZZERS ${name})
endfunction()

# talvoro_add_qml_program(<name> SOURCES ... [LIBS ...]): a Qt Quick Test program that several
# talvoro_add_qml_test calls can run (RUNNER), each with its own inputs and environment. Every
# program linking the plug-in whole is some 200 MB in the checked build; one program per test
# folder filled a CI machine's disk.
function(talvoro_add_qml_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::QuickTest Qt6::Qml Qt6::Quick)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  talvoro_warnings(${name})
  talvoro_compact_test_binary(${name})
endfunction()

# talvoro_add_qml_test(<name> {SOURCES ... [LIBS ...] | RUNNER program} INPUT <dir or file>
#                      [TIMEOUT s] [LSAN_SUPPRESSIONS file] [ENVIRONMENT VAR=value ...]
#                      [XVFB] [WINDOW_MANAGER] [PROFILE name])
# A Qt Quick Test program that ctest runs over the QML test files of INPUT, labelled qml: a
# program of its own built from SOURCES and LIBS, or the talvoro_add_qml_program RUNNER. Its
# set-up gives each run a temporary home of its own, so the runs can go in parallel.
# - By default on the offscreen platform. XVFB runs it on an X server of its own
#   (scripts/with-xvfb, with Mesa: window states, real pixels, screenshots); WINDOW_MANAGER adds
#   openbox on that server. The X session's GL driver and D-Bus connection keep allocations past
#   exit, so leaks are not checked there (the same code is leak-checked offscreen). The views'
#   programs there run in a time zone where the present hour is noon (VIEW_LOCAL_NOON).
# - PROFILE names the views' profile the program's home is made from (VIEW_PROFILE); the program
#   then runs once per tst_*.qml file of INPUT, each in a process of its own, as <name>.<file>.
function(talvoro_add_qml_test name)
  cmake_parse_arguments(ARG "XVFB;WINDOW_MANAGER" "INPUT;TIMEOUT;LSAN_SUPPRESSIONS;PROFILE;RUNNER"
    "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_LSAN_SUPPRESSIONS)
    # The multimedia back end the plug-in links keeps a few allocations until exit.
    set(ARG_LSAN_SUPPRESSIONS ${PROJECT_SOURCE_DIR}/chat/models/tests/media-lsan.supp)
  endif()
  if(NOT ARG_INPUT)
    message(FATAL_ERROR "talvoro_add_qml_test(${name}): INPUT is required")
  endif()
  if(ARG_WINDOW_MANAGER AND NOT ARG_XVFB)
    message(FATAL_ERROR "talvoro_add_qml_test(${name}): WINDOW_MANAGER needs XVFB")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(NOT ARG_PROCESSORS)
    set(ARG_PROCESSORS 1)
  endif()
  if(ARG_RUNNER)
    if(ARG_SOURCES OR ARG_LIBS)
      message(FATAL_ERROR "talvoro_add_qml_test(${name}): RUNNER takes no SOURCES or LIBS")
    endif()
    set(program ${ARG_RUNNER})
  else()
    talvoro_add_qml_program(${name} SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS})
    set(program ${name})
  endif()

  set(launcher)
  set(environment ${ARG_ENVIRONMENT})
  if(ARG_XVFB)
    set(launcher ${PROJECT_SOURCE_DIR}/scripts/with-xvfb)
    if(ARG_WINDOW_MANAGER)
      list(APPEND launcher --window-manager)
    endif()
    list(APPEND launcher --)
    list(APPEND environment QT_QPA_PLATFORM=xcb QSG_RENDER_LOOP=basic ASAN_OPTIONS=detect_leaks=0
      VIEW_LOCAL_NOON=1)
  else()
    list(APPEND environment QT_QPA_PLATFORM=offscreen
      LSAN_OPTIONS=suppressions=${ARG_LSAN_SUPPRESSIONS}:print_suppressions=0)
  endif()

  set(runs)
  if(ARG_PROFILE)
    list(APPEND environment VIEW_PROFILE=${ARG_PROFILE})
    file(GLOB files CONFIGURE_DEPENDS ${ARG_INPUT}/tst_*.qml)
    foreach(file IN LISTS files)
      get_filename_component(stem ${file} NAME_WE)
      string(REGEX REPLACE "^tst_" "" stem ${stem})
      list(APPEND runs "${name}.${stem}|${file}")
    endforeach()
  else()
    list(APPEND runs "${name}|${ARG_INPUT}")
  endif()
  foreach(run IN LISTS runs)
    string(REPLACE "|" ";" run ${run})
    list(GET run 0 test_name)
    list(GET run 1 input)
    add_test(NAME ${test_name} COMMAND ${launcher} $<TARGET_FILE:${program}> -input ${input})
    set_tests_properties(${test_name} PROPERTIES LABELS qml TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "${environment}")
  endforeach()
endfunction()
