# Artwork compiled into halvexo_model: every file of resources/images as ":/images/<file>"
# (the application's named images, read through hxImageNamed; those of images/templates are
# one-colour drawings tinted with the palette's text colour) and the host image folders of
# resources/hostimages (":/hostimages/CoreTypes", ":/hostimages/MobileDevices"), which stand
# in for the operating system's icon folders of the host image catalogue.

set(_images_src ${PROJECT_SOURCE_DIR}/resources)
set(_images_out ${CMAKE_CURRENT_BINARY_DIR}/images)
file(MAKE_DIRECTORY ${_images_out})

set(_images_qrc "<RCC>\n")
set(_images_files "")
foreach(_folder images images/templates hostimages/CoreTypes hostimages/MobileDevices)
  file(GLOB _found CONFIGURE_DEPENDS ${_images_src}/${_folder}/*.svg ${_images_src}/${_folder}/*.png)
  list(SORT _found)
  string(APPEND _images_qrc "  <qresource prefix=\"/${_folder}\">\n")
  foreach(_file IN LISTS _found)
    get_filename_component(_name ${_file} NAME)
    string(APPEND _images_qrc "    <file alias=\"${_name}\">${_file}</file>\n")
  endforeach()
  string(APPEND _images_qrc "  </qresource>\n")
  list(APPEND _images_files ${_found})
endforeach()
string(APPEND _images_qrc "</RCC>\n")
file(CONFIGURE OUTPUT ${_images_out}/images.qrc CONTENT "${_images_qrc}")

add_custom_command(OUTPUT ${_images_out}/qrc_images.cpp
  COMMAND Qt6::rcc --name images --output ${_images_out}/qrc_images.cpp ${_images_out}/images.qrc
  DEPENDS ${_images_out}/images.qrc ${_images_files}
  COMMENT "Compiling the image resources"
  VERBATIM)
set_source_files_properties(${_images_out}/qrc_images.cpp PROPERTIES SKIP_AUTOGEN ON GENERATED ON)
target_sources(halvexo_model PRIVATE ${_images_out}/qrc_images.cpp)
