# Helpers that keep every folder's CMakeLists.txt short and independent of the others.
include(GoogleTest)

# Adds every immediate child folder of DIR that has a CMakeLists.txt, in name order.
function(qlr_add_subdirs dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir}
       ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# In the qlr_add_... functions: their SOURCES and DEPS as A_SOURCES and A_DEPS; without SOURCES every
# .cpp in the calling folder.
macro(qlr_sources_and_deps)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
endmacro()

# Unity builds: each library is compiled a batch of its sources at a time, one translation unit each,
# so that the headers they share (the standard library, the toolkit) are read once per batch instead of
# once per file; most of a library file's build time is reading them. The files of a batch share one
# namespace scope, so file-local names (anonymous namespaces, static functions) must differ between the
# files of a library; a file whose names repeat another's is built apart with qlr_build_apart().
# -DQLR_UNITY=OFF builds file by file. The test programs are built the same way: a window test file
# spends more than half of its build reading the toolkit's, the framework's and our own headers, and the
# test programs are most of the build. Their file-local helpers follow the same rule (a helper that two
# files of a program share belongs in the program's fixture header).
option(QLR_UNITY "Build the libraries a batch of sources at a time" ON)
function(qlr_unity target)
  if(QLR_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# qlr_build_apart(<file> ...): the given sources of the calling folder are built on their own, outside
# its library's unity batches (their file-local names repeat those of other files of the library).
function(qlr_build_apart)
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# The tests' own code is fixtures and checks: it is built with -Og and line tables only (-g1), which
# keeps it quick to build while a debugger still stops and steps by line in it and a failure's
# backtrace names its lines; the code under test comes from the libraries, built as the program ships
# with full debug information. About a quarter of a test file's build time went into its full debug
# information. The benchmarks' own code is the same kind of harness.
set(QLR_TEST_OPTIONS $<$<CONFIG:RelWithDebInfo>:-Og> $<$<CONFIG:RelWithDebInfo>:-g1>)

# qlr_add_library(<name> [SOURCES ...] [DEPS ...])
# A static library qlr_<name> from the given sources (default: every .cpp in the folder).
# Headers are included as "<folder>/<file>.hpp" from src/.
function(qlr_add_library name)
  qlr_sources_and_deps(${ARGN})
  add_library(qlr_${name} STATIC ${A_SOURCES})
  target_include_directories(qlr_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(qlr_${name} PUBLIC ${A_DEPS})
  qlr_unity(qlr_${name})
endfunction()

# qlr_add_test(<name> [SOURCES ...] [DEPS ...])
# One GoogleTest program test_<name>; every test case becomes a CTest test.
function(qlr_add_test name)
  qlr_sources_and_deps(${ARGN})
  add_executable(test_${name} ${A_SOURCES})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(test_${name} PRIVATE ${QLR_TEST_OPTIONS})
  qlr_unity(test_${name})
  target_compile_definitions(test_${name} PRIVATE
    QLR_TEST_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS ${name})
endfunction()

# qlr_test_properties(<program> <case> <property> <value> ...)
# Test properties of one case of a GoogleTest program (a parameterised case by its name without the
# parameter comment); nothing when the program is not part of the build. ctest lists a program's cases
# only when it runs, after the program was built, so the properties go to a file that ctest reads once
# it has listed them. Call after the program was added. A case that is not there is named in a warning
# when ctest runs.
function(qlr_test_properties program case)
  if(NOT TARGET ${program})
    return()
  endif()
  get_target_property(dir ${program} BINARY_DIR)
  set(file ${dir}/${program}_case_properties.cmake)
  get_property(started GLOBAL PROPERTY QLR_CASE_PROPERTY_FILES)
  if(NOT file IN_LIST started)
    set_property(GLOBAL APPEND PROPERTY QLR_CASE_PROPERTY_FILES ${file})
    set_property(DIRECTORY ${dir} APPEND PROPERTY TEST_INCLUDE_FILES ${file})
    file(WRITE ${file} [=[
function(qlr_case_properties program case)
  if(NOT DEFINED ${program}_TESTS)
    return()  # the program is not built
  endif()
  set(found FALSE)
  foreach(listed IN LISTS ${program}_TESTS)
    if(listed STREQUAL case OR listed MATCHES "^${case} +#")
      set_tests_properties(${listed} PROPERTIES ${ARGN})
      set(found TRUE)
    endif()
  endforeach()
  if(NOT found)
    message(WARNING "${program} has no test ${case}: its properties are not set")
  endif()
endfunction()
]=])
  endif()
  list(JOIN ARGN " " properties)
  file(APPEND ${file} "qlr_case_properties(${program} [==[${case}]==] ${properties})\n")
endfunction()

# qlr_add_bench(<name> [SOURCES ...] [DEPS ...])
# A Google Benchmark program bench_<name>; CTest runs it once, briefly, as a smoke check.
function(qlr_add_bench name)
  qlr_sources_and_deps(${ARGN})
  add_executable(bench_${name} ${A_SOURCES})
  # The tests' helpers (tests/) serve the benchmarks too.
  target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(bench_${name} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
  target_compile_options(bench_${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
  add_test(NAME bench_${name} COMMAND bench_${name} --benchmark_min_time=0.001)
  # A benchmark computes throughout: it takes the test slots of a whole core (`make test` runs three
  # tests per core).
  set_tests_properties(bench_${name} PROPERTIES LABELS bench PROCESSORS 3)
endfunction()

# qlr_add_fuzz(<name> [SOURCES ...] [DEPS ...] [MAX_LEN <bytes>])
# A fuzz target fuzz_<name> from <name>.cpp (its LLVMFuzzerTestOneInput), its seed files in seeds/<name>/
# and, when there is one, its dictionary <name>.dict. It links the program's own libraries given in DEPS.
# The normal build links the seed driver, and CTest runs the target once on every seed. A QLR_FUZZ build
# (clang) makes it a libFuzzer program instead, built by the fuzz_targets target and run by
# scripts/fuzz.sh; MAX_LEN caps the inputs the fuzzer makes up.
function(qlr_add_fuzz name)
  cmake_parse_arguments(A "" "MAX_LEN" "SOURCES;DEPS" ${ARGN})
  if(NOT A_MAX_LEN)
    set(A_MAX_LEN "-")
  endif()
  if(NOT A_SOURCES)
    set(A_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  endif()
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/seeds/${name})
  if(NOT IS_DIRECTORY ${seeds})
    message(FATAL_ERROR "qlr_add_fuzz(${name}): no seed folder ${seeds}")
  endif()
  set(dict "-")
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}.dict)
    set(dict ${CMAKE_CURRENT_SOURCE_DIR}/${name}.dict)
  endif()
  add_executable(fuzz_${name} ${A_SOURCES})
  target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(fuzz_${name} PRIVATE ${A_DEPS})
  if(QLR_FUZZ)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_targets fuzz_${name})
    set_property(GLOBAL APPEND PROPERTY QLR_FUZZ_LIST
                 "${name}\t$<TARGET_FILE:fuzz_${name}>\t${seeds}\t${dict}\t${A_MAX_LEN}")
  else()
    target_sources(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz_support/seed_driver.cpp)
    add_test(NAME fuzz_${name} COMMAND fuzz_${name} ${seeds})
    set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz)
  endif()
endfunction()

# Writes fuzz_targets.txt into the build folder: one line per fuzz target (name, program, seed folder,
# dictionary, input cap; tab-separated, "-" for none) for scripts/fuzz.sh. Called once, after every
# folder is added.
function(qlr_write_fuzz_list)
  if(QLR_FUZZ)
    get_property(lines GLOBAL PROPERTY QLR_FUZZ_LIST)
    list(JOIN lines "\n" content)
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz_targets.txt CONTENT "${content}\n")
  endif()
endfunction()
