# JNI headers for the 32-bit Windows target. The JDK on the build machine has
# only Linux platform headers; jni.h itself is the same everywhere and is used
# as installed, while jni_md.h comes from the project's src/win32, which is
# put first. Nothing is linked: the JVM provides the JNI functions at run time.
#
# Sets JNI_FOUND, JNI_INCLUDE_DIRS and JNI_LIBRARIES (empty).
file(GLOB _tarvek_jdk_includes /usr/lib/jvm/*/include)
find_path(JAVA_INCLUDE_PATH jni.h
  HINTS ENV JAVA_HOME PATH_SUFFIXES include
  PATHS /usr/lib/jvm/default-java/include /usr/lib/jvm/java-17-openjdk-amd64/include
        ${_tarvek_jdk_includes}
  NO_CMAKE_FIND_ROOT_PATH)
set(JAVA_INCLUDE_PATH2 ${CMAKE_CURRENT_LIST_DIR}/../../src/win32)
get_filename_component(JAVA_INCLUDE_PATH2 ${JAVA_INCLUDE_PATH2} ABSOLUTE)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(JNI REQUIRED_VARS JAVA_INCLUDE_PATH)
if(JNI_FOUND)
  set(JNI_INCLUDE_DIRS ${JAVA_INCLUDE_PATH2} ${JAVA_INCLUDE_PATH})
  set(JNI_LIBRARIES "")
endif()
