# Compiles the code-text files of this folder into the program as they
# stand: obdcodes_embedded.cpp in the build folder, holding each file's text
# under its language's name. A changed file reconfigures the build.
set(_obdcodes_dir ${CMAKE_CURRENT_LIST_DIR})
file(READ ${_obdcodes_dir}/ru.txt MORVANE_OBD_CODES_RU)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_obdcodes_dir}/ru.txt)
set(MORVANE_OBD_CODES_SOURCE ${CMAKE_BINARY_DIR}/generated/obdcodes_embedded.cpp)
configure_file(${_obdcodes_dir}/embedded.cpp.in ${MORVANE_OBD_CODES_SOURCE} @ONLY)
