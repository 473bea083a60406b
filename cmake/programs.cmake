# The modules this tree ships and what each one's version resource says.
#
#   tarn_version_info(TARGET PRODUCT DESCRIPTION)
#       a VERSIONINFO from cmake/version.rc.in for TARGET
#   tarn_station_program(TARGET DESTINATION DESCRIPTION)
#       one of the station's programs: its VERSIONINFO and its place in the
#       install tree (component station; DESTINATION bin for the tools and
#       services, quelvane for the programs that go into c:\Quelvane)
#
# A new station program is one tarn_station_program line beside its target.

# Who holds the copyright, once for the version resources, the installer
# and LICENSE.
set(TARN_COMPANY "TARN Station contributors")
set(TARN_COPYRIGHT "Copyright (c) 2026 TARN Station contributors. MIT License.")
set(TARN_VERSION_RC_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/version.rc.in)

function(tarn_version_info target product description)
  get_target_property(type ${target} TYPE)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  if(type STREQUAL "SHARED_LIBRARY")
    set(TARN_RC_FILETYPE VFT_DLL)
    set(TARN_RC_FILENAME ${name}.dll)
  else()
    set(TARN_RC_FILETYPE VFT_APP)
    set(TARN_RC_FILENAME ${name}.exe)
  endif()
  set(TARN_HEADER ${PROJECT_SOURCE_DIR}/include/TARN_Interface.h)
  set(TARN_RC_PRODUCT ${product})
  set(TARN_RC_DESCRIPTION ${description})
  set(TARN_RC_NAME ${name})
  set(rc ${PROJECT_BINARY_DIR}/version/${target}.rc)
  configure_file(${TARN_VERSION_RC_TEMPLATE} ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

function(tarn_station_program target destination description)
  tarn_version_info(${target} "TARN Station" "${description}")
  install(TARGETS ${target} RUNTIME DESTINATION ${destination} COMPONENT station
          EXCLUDE_FROM_ALL)
endfunction()
