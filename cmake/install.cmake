# The install tree. `cmake --install BUILD` lays out the kit a host developer
# gets (component kit):
#   bin/TARN_Interface.dll
#   include/TARN_Interface.h
#   lib/libTARN_Interface.dll.a, lib/TARN_Interface.lib
#   lib/cmake/TARN_Interface/   find_package(TARN_Interface 1.1 CONFIG), TARN::Interface
#   lib/pkgconfig/TARN_Interface.pc
#   share/doc/TARN_Interface/   README.md, CHANGELOG.md
# `cmake --install BUILD --component station` adds the station's programs
# (bin/ for the tools and simulators, quelvane/ for the print and drawer
# programs), which the installer takes; they are not part of the kit.
# Nothing here depends on the word size, so a 64-bit tree lays out the same.
include(CMakePackageConfigHelpers)

set(TARN_PACKAGE_DIR lib/cmake/TARN_Interface)
set(TARN_DOC_DIR share/doc/TARN_Interface)

install(TARGETS TARN_Interface
  RUNTIME DESTINATION bin COMPONENT kit
  # The linker's own import library lacks the decorated twins: never installed.
  ARCHIVE DESTINATION lib COMPONENT linker-implib EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/src/frame/TARN_Interface.h DESTINATION include COMPONENT kit)
# The import libraries made from the .def, beside the DLL in the build tree.
install(FILES $<TARGET_FILE_DIR:TARN_Interface>/libTARN_Interface.dll.a
              $<TARGET_FILE_DIR:TARN_Interface>/TARN_Interface.lib
        DESTINATION lib COMPONENT kit)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TARN_InterfaceConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/TARN_InterfaceConfig.cmake
  INSTALL_DESTINATION ${TARN_PACKAGE_DIR} NO_SET_AND_CHECK_MACRO NO_CHECK_REQUIRED_COMPONENTS_MACRO)
# A newer minor release keeps every export of an older one; a new major may not.
# The file also records the word size: a 64-bit host does not take a 32-bit kit.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/TARN_InterfaceConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/TARN_InterfaceConfig.cmake
              ${CMAKE_BINARY_DIR}/package/TARN_InterfaceConfigVersion.cmake
        DESTINATION ${TARN_PACKAGE_DIR} COMPONENT kit)

configure_file(${CMAKE_CURRENT_LIST_DIR}/TARN_Interface.pc.in
  ${CMAKE_BINARY_DIR}/package/TARN_Interface.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/TARN_Interface.pc
        DESTINATION lib/pkgconfig COMPONENT kit)

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/CHANGELOG.md
        ${CMAKE_SOURCE_DIR}/companions/station.sample.ini
        DESTINATION ${TARN_DOC_DIR} COMPONENT kit)

# The station's programs: whichever of them this tree builds.
foreach(program tarnctl scale-sim display-sim printer-sim station scale-service)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin COMPONENT station EXCLUDE_FROM_ALL)
  endif()
endforeach()
foreach(program SpoolOut DrawerKick)
  install(TARGETS ${program} RUNTIME DESTINATION quelvane COMPONENT station EXCLUDE_FROM_ALL)
endforeach()
