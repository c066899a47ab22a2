# The 32-bit Windows build: the same targets as on Linux, cross-compiled with
# cmake/mingw-i686.cmake and tested under Wine. Included from the top-level
# CMakeLists.txt right after project() when the target is Windows.
cmake_minimum_required(VERSION 3.19)

# Neither the Java package nor the benchmark can run on the build machine.
set(TARVEK_JAVA OFF CACHE BOOL "" FORCE)
set(TARVEK_BENCH OFF CACHE BOOL "" FORCE)
set(TARVEK_SANITIZE OFF CACHE BOOL "" FORCE)

# Eigen is the host's header-only copy, which the Ceres package of the
# cross-built prefix looks for as a dependency.
set(Eigen3_DIR /usr/share/eigen3/cmake CACHE PATH "Eigen's CMake package")

# <windows.h>, which CImg includes, must not define ERROR (wingdi.h), which
# the severities of the solver's minimal logging are named with, nor min/max.
add_compile_definitions(NOGDI NOMINMAX)

# Self-contained binaries: the compiler's runtimes (libstdc++, libgcc,
# winpthread, libgomp) go inside, so that the DLL needs only system DLLs,
# and every program runs on the same x87 settings and exception unwinder
# in all of its threads.
add_link_options(-static)
# By name, so that -static links its static form.
set(OpenMP_gomp_LIBRARY gomp CACHE STRING "The OpenMP runtime, by name" FORCE)

# Test programs run under Wine, in a prefix kept outside the source tree.
set(TARVEK_WINEPREFIX /var/cache/tarvek/wineprefix CACHE PATH
  "Wine prefix in which the Windows test programs run")
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${TARVEK_WINEPREFIX}
  bash ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)

# The x87 unit computes at double precision (53-bit significands), as in a
# JVM and in every thread Windows starts. MinGW's start-up code and the
# OpenMP runtime's threads would otherwise reset it to extended precision, so
# that a block's rounding would depend on the thread that solves it.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=CRT_fp8.o
  OUTPUT_VARIABLE _tarvek_crt_fp8 OUTPUT_STRIP_TRAILING_WHITESPACE)
add_link_options(${_tarvek_crt_fp8})

# JNI for the Windows target: the JDK's platform-independent jni.h together
# with the project's own machine-dependent header (see windows-modules/).
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/windows-modules)

# A Windows program that loads the DLL as the JVM does (LoadLibrary,
# GetProcAddress) and calls its JNI entry through a JNI environment of its own.
# It sits beside the DLL, where LoadLibrary looks first.
function(tarvek_windows_loader_test)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  include(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/test_timeout.cmake)
  set(dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tests/windows)
  add_executable(jni_loader_test ${dir}/jni_loader_test.cpp
    ${dir}/java_world.cpp ${dir}/fake_jni_env.cpp)
  target_include_directories(jni_loader_test PRIVATE ${JNI_INCLUDE_DIRS}
    $<TARGET_PROPERTY:tarvek_objects,INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(jni_loader_test PRIVATE
    $<TARGET_PROPERTY:tarvek_objects,INTERFACE_COMPILE_DEFINITIONS>)
  target_compile_options(jni_loader_test PRIVATE -Wall -Wextra)
  target_link_libraries(jni_loader_test PRIVATE GTest::gtest GTest::gtest_main)
  set_target_properties(jni_loader_test PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:tarvekjni>)
  add_dependencies(jni_loader_test tarvekjni)
  gtest_discover_tests(jni_loader_test DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT ${TARVEK_TEST_TIMEOUT})
endfunction()

# What needs the project's targets, applied once the top-level
# CMakeLists.txt has made them.
function(tarvek_windows_targets)
  # The JNI entry is stdcall, whose decorated name
  # (_Java_tarvek_SuperResolution_resolve@16) the JVM would not look for.
  target_link_options(tarvekjni PRIVATE -Wl,--kill-at)
  # The minimal logging of Ceres filters at compile time; its inline parts in
  # the engine must filter as the library does: errors and fatal messages only.
  set_property(TARGET Ceres::ceres APPEND PROPERTY
    INTERFACE_COMPILE_DEFINITIONS MAX_LOG_LEVEL=-2)
  # A program with the static OpenMP runtime deletes its thread key at exit,
  # from a global destructor, while worker threads that a smaller team
  # released may still be ending; winpthread takes their two locks in
  # opposite orders and can deadlock. Programs keep the key instead: their
  # process is ending. (In the DLL that destructor runs only after Windows
  # has ended the other threads.)
  add_library(tarvek_thread_key_kept_at_exit STATIC
    ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tests/windows/thread_key_kept_at_exit.cpp)
  set(program $<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>)
  set_property(TARGET OpenMP::OpenMP_CXX APPEND PROPERTY INTERFACE_LINK_LIBRARIES
    $<${program}:-Wl,--wrap=pthread_key_delete>
    # Taken from the archive at once: libstdc++, linked last, refers to it too.
    $<${program}:-Wl,-u,___wrap_pthread_key_delete>
    $<${program}:tarvek_thread_key_kept_at_exit>)
  if(TARVEK_TESTS)
    tarvek_windows_loader_test()
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tarvek_windows_targets)
