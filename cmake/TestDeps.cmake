# Finds the test- and benchmark-only dependencies. A missing one never fails the configure:
# the tests that need it are skipped with a message.
set(QM_HAVE_GTEST OFF)
set(QM_HAVE_BENCHMARK OFF)
set(QM_HAVE_ZLIB OFF)

# Windows test programs run under Wine only where an emulator is set: the toolchain files set
# Wine's 64-bit loader for the x86_64 build and its 32-bit one for the i686 build. A plain
# configure sets none, and then only the checks of the built files run.
set(QM_RUN_TESTS ON)
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(QM_RUN_TESTS OFF)
endif()

if(QM_TESTS)
  if(CMAKE_CROSSCOMPILING)
    # Debian ships GoogleTest as source; build it with the cross compiler.
    set(QM_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest source tree for cross builds")
    # The win32 thread model of mingw-w64's GCC 12 has no std::mutex, which GoogleTest needs;
    # the toolchain files pick the posix model, a plain configure may not.
    include(CheckCXXSourceCompiles)
    check_cxx_source_compiles("#include <mutex>\nint main() { std::mutex m; m.lock(); m.unlock(); }"
                              QM_CXX_HAS_STD_MUTEX)
    if(NOT QM_CXX_HAS_STD_MUTEX)
      message(STATUS "The compiler has no std::mutex (win32 thread model): GoogleTest tests are skipped")
    elseif(EXISTS ${QM_GTEST_SOURCE_DIR}/CMakeLists.txt)
      set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
      set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
      set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
      add_subdirectory(${QM_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL SYSTEM)
      set(QM_HAVE_GTEST ON)
    endif()
  else()
    find_package(GTest QUIET)
    if(GTest_FOUND)
      set(QM_HAVE_GTEST ON)
    endif()
  endif()
  if(NOT QM_HAVE_GTEST)
    message(STATUS "GoogleTest not found: tests are skipped")
  endif()
endif()

if(QM_BENCHMARKS AND NOT CMAKE_CROSSCOMPILING)
  find_package(benchmark QUIET)
  if(benchmark_FOUND)
    set(QM_HAVE_BENCHMARK ON)
  else()
    message(STATUS "Google Benchmark not found: benchmarks are skipped")
  endif()
endif()

if(NOT CMAKE_CROSSCOMPILING)
  find_package(ZLIB QUIET)
  if(ZLIB_FOUND)
    set(QM_HAVE_ZLIB ON)
  else()
    message(STATUS "zlib not found: the reference checksum comparisons are skipped")
  endif()
endif()

# qm_add_gtest(name SOURCES... LIBS...): a GoogleTest program, registered with CTest where it can run.
function(qm_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT QM_HAVE_GTEST)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  qm_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gtest)
  if(QM_RUN_TESTS)
    # Listing the tests would start Wine once per build; one CTest entry per program is enough.
    add_test(NAME ${name} COMMAND ${name})
    # A window test that waits on a box nobody closes must fail, not hold CI until its own limit.
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  endif()
endfunction()
