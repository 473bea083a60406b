# The install tree. `cmake --install BUILD` lays out the kit a host developer
# gets (component kit):
#   README.md, LICENSE          the kit's own README (packaging/README.md)
#   bin/TARN_Interface.dll, bin/tarnctl.exe
#   include/TARN_Interface.h
#   lib/libTARN_Interface.dll.a, lib/TARN_Interface.lib, lib/TARN_Interface.def
#   lib/cmake/TARN_Interface/   find_package(TARN_Interface 1.1 CONFIG), TARN::Interface
#   lib/pkgconfig/TARN_Interface.pc
#   examples/                   checkout.c and the CMake host cmake-host/
#   share/doc/TARN_Interface/   CHANGELOG.md, station.sample.ini
# `cmake --install BUILD --component station` adds the station's programs
# (bin/ for the simulators and the panel, quelvane/ for the print and drawer
# programs; cmake/programs.cmake lists them).
# A 64-bit tree lays out the same; its package files say 64-bit.
include(CMakePackageConfigHelpers)

set(TARN_PACKAGE_DIR lib/cmake/TARN_Interface)
set(TARN_DOC_DIR share/doc/TARN_Interface)

install(TARGETS TARN_Interface tarnctl
  RUNTIME DESTINATION bin COMPONENT kit
  # The linker's own import library lacks the decorated twins: never installed.
  ARCHIVE DESTINATION lib COMPONENT linker-implib EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/include/TARN_Interface.h DESTINATION include COMPONENT kit)
# The import libraries made from the .def, beside the DLL in the build tree.
install(FILES $<TARGET_FILE_DIR:TARN_Interface>/libTARN_Interface.dll.a
              $<TARGET_FILE_DIR:TARN_Interface>/TARN_Interface.lib
              ${TARN_KIT_DEF}
        DESTINATION lib COMPONENT kit)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/README.md ${CMAKE_SOURCE_DIR}/LICENSE
        DESTINATION . COMPONENT kit)
install(FILES ${CMAKE_SOURCE_DIR}/examples/checkout.c ${CMAKE_SOURCE_DIR}/companions/checkout.scale
        DESTINATION examples COMPONENT kit)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/cmake-host DESTINATION examples COMPONENT kit)

# The word size the package files give the header, which refuses a host of
# the other one.
math(EXPR TARN_KIT_BITS "${CMAKE_SIZEOF_VOID_P} * 8")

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

install(FILES ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${CMAKE_SOURCE_DIR}/companions/station.sample.ini
        DESTINATION ${TARN_DOC_DIR} COMPONENT kit)
