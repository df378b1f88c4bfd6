# The program's own help pages: every file under resources/help is compiled into the program as the
# Qt resource :/help/<path relative to resources/help> (one folder per help set, lower case).
set(_wdorn_help_root ${CMAKE_SOURCE_DIR}/resources/help)
set(_wdorn_help_out ${CMAKE_BINARY_DIR}/helpres)
file(GLOB_RECURSE _wdorn_help_files CONFIGURE_DEPENDS ${_wdorn_help_root}/*)
set(_wdorn_help_body "")
foreach(_f IN LISTS _wdorn_help_files)
    file(RELATIVE_PATH _rel ${_wdorn_help_root} ${_f})
    string(APPEND _wdorn_help_body "    <file alias=\"help/${_rel}\">${_f}</file>\n")
endforeach()
file(CONFIGURE OUTPUT ${_wdorn_help_out}/wdorn_help.qrc CONTENT
"<!DOCTYPE RCC><RCC version=\"1.0\">
<qresource prefix=\"/\">
${_wdorn_help_body}</qresource>
</RCC>
")
add_custom_command(OUTPUT ${_wdorn_help_out}/qrc_wdorn_help.cpp
    COMMAND Qt6::rcc --name wdorn_help --output ${_wdorn_help_out}/qrc_wdorn_help.cpp ${_wdorn_help_out}/wdorn_help.qrc
    DEPENDS ${_wdorn_help_out}/wdorn_help.qrc ${_wdorn_help_files}
    COMMENT "Compiling the help pages")
add_library(wdorn_helpres OBJECT ${_wdorn_help_out}/qrc_wdorn_help.cpp)
set_target_properties(wdorn_helpres PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
target_link_libraries(wdorn_helpres PRIVATE Qt6::Core)
set_property(GLOBAL APPEND PROPERTY WDORN_RESOURCE_OBJECTS $<TARGET_OBJECTS:wdorn_helpres>)
