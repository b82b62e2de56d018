# What `cmake --install` puts in place besides the plugin, the batch library and the program
# (their own CMakeLists.txt install those): the public headers, the CMake package configuration
# (find_package(datumshift) -> datumshift::datumshift, datumshift::batch) and the pkg-config files
# datumshift.pc and datumshift-batch.pc.
include(CMakePackageConfigHelpers)

install(FILES ${PROJECT_SOURCE_DIR}/include/datumshift/datumshift.h
              ${PROJECT_BINARY_DIR}/include/datumshift/version.h
              ${PROJECT_SOURCE_DIR}/include/datumshift/batch.hpp
              ${PROJECT_SOURCE_DIR}/include/datumshift/coordinate_chain.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/datumshift)

# The file a host hands to dlopen: the plugin under its SONAME.
set(DATUMSHIFT_PLUGIN_FILE_NAME
    "${CMAKE_SHARED_LIBRARY_PREFIX}datumshift${CMAKE_SHARED_LIBRARY_SUFFIX}.${DATUMSHIFT_SOVERSION}")

# CMake package. Versions are compatible as the SONAME says: the same major.minor before 1.0, the
# same major after.
set(DATUMSHIFT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/datumshift)
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(datumshift_compatibility SameMinorVersion)
else()
  set(datumshift_compatibility SameMajorVersion)
endif()
install(EXPORT datumshiftTargets NAMESPACE datumshift:: DESTINATION ${DATUMSHIFT_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/datumshiftConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/datumshiftConfig.cmake
  INSTALL_DESTINATION ${DATUMSHIFT_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/datumshiftConfigVersion.cmake
  COMPATIBILITY ${datumshift_compatibility})
install(FILES ${PROJECT_BINARY_DIR}/cmake/datumshiftConfig.cmake
              ${PROJECT_BINARY_DIR}/cmake/datumshiftConfigVersion.cmake
        DESTINATION ${DATUMSHIFT_CMAKE_DIR})

# pkg-config file. It holds absolute paths, so it is written at install time for the prefix
# actually installed to (`cmake --install --prefix` may name another than the configured one);
# the rest is filled in now.
set(DATUMSHIFT_PC_PREFIX "@CMAKE_INSTALL_PREFIX@")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(DATUMSHIFT_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(DATUMSHIFT_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(datumshift_pc_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
else()
  set(datumshift_pc_dir "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()
# datumshift.pc for the plugin, datumshift-batch.pc for the batch library.
foreach(pc datumshift datumshift-batch)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/cmake/${pc}.pc.in @ONLY)
  install(CODE "
    set(datumshift_pc \"\$ENV{DESTDIR}${datumshift_pc_dir}/${pc}.pc\")
    message(STATUS \"Installing: \${datumshift_pc}\")
    configure_file(\"${PROJECT_BINARY_DIR}/cmake/${pc}.pc.in\" \"\${datumshift_pc}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${datumshift_pc}\")
  ")
endforeach()
