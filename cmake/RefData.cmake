# Reference data compiled into halvexo_model as the resource folder ":/refdata": the property
# lists of resources/refdata and the vendor table of MAC prefixes, generated at build time
# from Debian's ieee-data registry (package ieee-data, listed in scripts/install-deps).

set(HALVEXO_OUI_REGISTRY /usr/share/ieee-data/oui.txt CACHE FILEPATH "IEEE MA-L registry text (ieee-data)")
if(NOT EXISTS ${HALVEXO_OUI_REGISTRY})
  message(FATAL_ERROR "${HALVEXO_OUI_REGISTRY} is missing: install the ieee-data package (scripts/install-deps)")
endif()

set(_refdata_src ${PROJECT_SOURCE_DIR}/resources/refdata)
set(_refdata_out ${CMAKE_CURRENT_BINARY_DIR}/refdata)
file(MAKE_DIRECTORY ${_refdata_out})

add_custom_command(OUTPUT ${_refdata_out}/OUI.bin
  COMMAND /usr/bin/python3 ${_refdata_src}/make_oui_table.py ${HALVEXO_OUI_REGISTRY} ${_refdata_out}/OUI.bin
  DEPENDS ${_refdata_src}/make_oui_table.py ${HALVEXO_OUI_REGISTRY}
  COMMENT "Generating the MAC vendor table from ${HALVEXO_OUI_REGISTRY}"
  VERBATIM)

file(GLOB _refdata_plists CONFIGURE_DEPENDS ${_refdata_src}/*.plist)
set(_refdata_files "")
foreach(_plist IN LISTS _refdata_plists)
  get_filename_component(_name ${_plist} NAME)
  string(APPEND _refdata_files "    <file alias=\"${_name}\">${_plist}</file>\n")
endforeach()
# Stored uncompressed so that the table is read in place from the binary.
string(APPEND _refdata_files
  "    <file alias=\"OUI.bin\" compression-algorithm=\"none\">${_refdata_out}/OUI.bin</file>\n")
file(CONFIGURE OUTPUT ${_refdata_out}/refdata.qrc
  CONTENT "<RCC>\n  <qresource prefix=\"/refdata\">\n${_refdata_files}  </qresource>\n</RCC>\n")

add_custom_command(OUTPUT ${_refdata_out}/qrc_refdata.cpp
  COMMAND Qt6::rcc --name refdata --output ${_refdata_out}/qrc_refdata.cpp ${_refdata_out}/refdata.qrc
  DEPENDS ${_refdata_out}/refdata.qrc ${_refdata_plists} ${_refdata_out}/OUI.bin
  COMMENT "Compiling the reference data resources"
  VERBATIM)
set_source_files_properties(${_refdata_out}/qrc_refdata.cpp PROPERTIES SKIP_AUTOGEN ON GENERATED ON)
target_sources(halvexo_model PRIVATE ${_refdata_out}/qrc_refdata.cpp)
