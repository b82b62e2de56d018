# Installs the build folder BUILD_DIR into a fresh PREFIX for the package tests:
#   cmake -DBUILD_DIR=<build> -DPREFIX=<folder> -P install_package.cmake
# `cmake --install` rewrites the build folder's install_manifest.txt; the one a real install left
# there is put back, so that running the tests loses no record of it.
file(REMOVE_RECURSE "${PREFIX}")
unset(ENV{DESTDIR})
set(manifest "${BUILD_DIR}/install_manifest.txt")
if(EXISTS "${manifest}")
  file(READ "${manifest}" kept)
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE status)
if(DEFINED kept)
  file(WRITE "${manifest}" "${kept}")
else()
  file(REMOVE "${manifest}")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD_DIR} --prefix ${PREFIX} failed (${status})")
endif()
