# Install rules: headers, the shared library (with its SONAME) and the static
# one, the C++ layer's target ox_mkn::cxx, a CMake package with a version
# file, and a pkg-config file.  The tool
# and its man page are installed by tools/CMakeLists.txt.  Every path follows
# GNUInstallDirs, and both package files find the prefix from where they
# were installed, so `cmake --install --prefix P` works for any P.
include(CMakePackageConfigHelpers)

set(OX_MKN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ox_mkn)

install(FILES ${PROJECT_SOURCE_DIR}/include/ox_mkn.h ${PROJECT_SOURCE_DIR}/include/ox_mkn.hpp
              ${PROJECT_SOURCE_DIR}/include/ox_mkn_fmt.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS ox_mkn ox_mkn_static ox_mkn_cxx EXPORT ox_mknTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT ox_mknTargets NAMESPACE ox_mkn:: DESTINATION ${OX_MKN_CMAKE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ox_mknConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ox_mknConfig.cmake INSTALL_DESTINATION ${OX_MKN_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ox_mknConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ox_mknConfig.cmake ${PROJECT_BINARY_DIR}/ox_mknConfigVersion.cmake
        DESTINATION ${OX_MKN_CMAKE_DIR})

# pkg-config: the prefix relative to the .pc file itself (${pcfiledir}),
# unless the directories were given as absolute paths.
set(OX_MKN_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(OX_MKN_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH OX_MKN_PC_UP /prefix/${OX_MKN_PC_DIR} /prefix)
  string(REGEX REPLACE "/$" "" OX_MKN_PC_UP "${OX_MKN_PC_UP}")
  set(OX_MKN_PC_PREFIX "\${pcfiledir}/${OX_MKN_PC_UP}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(OX_MKN_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(OX_MKN_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/ox_mkn.pc.in ${PROJECT_BINARY_DIR}/ox_mkn.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ox_mkn.pc DESTINATION ${OX_MKN_PC_DIR})
