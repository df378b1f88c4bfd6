# User-interface translations: every resources/translations/<name>.ts is compiled by lrelease into
# <name>.qm and linked into the program as the Qt resource :/translations/<name>.qm; the program
# finds none when the folder holds no .ts file.
find_program(WDORN_LRELEASE NAMES lrelease lrelease-qt6 PATHS /usr/lib/qt6/bin NO_DEFAULT_PATH)
find_program(WDORN_LRELEASE NAMES lrelease lrelease-qt6 REQUIRED)

file(GLOB WDORN_TS_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/translations/*.ts)
# Without a translation there is no resource to build (rcc warns on an empty one).
if(NOT WDORN_TS_FILES)
    return()
endif()
set(_wdorn_tr_dir ${CMAKE_BINARY_DIR}/translations)
file(MAKE_DIRECTORY ${_wdorn_tr_dir})
set(_wdorn_qm_files "")
set(_wdorn_qrc_body "")
foreach(_ts IN LISTS WDORN_TS_FILES)
    get_filename_component(_name ${_ts} NAME_WLE)
    set(_qm ${_wdorn_tr_dir}/${_name}.qm)
    add_custom_command(OUTPUT ${_qm}
        COMMAND ${WDORN_LRELEASE} -silent ${_ts} -qm ${_qm}
        DEPENDS ${_ts} VERBATIM)
    list(APPEND _wdorn_qm_files ${_qm})
    string(APPEND _wdorn_qrc_body "    <file alias=\"${_name}.qm\">${_qm}</file>\n")
endforeach()

set(_wdorn_qrc ${_wdorn_tr_dir}/translations.qrc)
file(CONFIGURE OUTPUT ${_wdorn_qrc} CONTENT
"<RCC>\n  <qresource prefix=\"/translations\">\n${_wdorn_qrc_body}  </qresource>\n</RCC>\n")
set(_wdorn_qrc_cpp ${_wdorn_tr_dir}/qrc_wdorn_translations.cpp)
add_custom_command(OUTPUT ${_wdorn_qrc_cpp}
    COMMAND Qt6::rcc -name wdorn_translations -o ${_wdorn_qrc_cpp} ${_wdorn_qrc}
    DEPENDS ${_wdorn_qrc} ${_wdorn_qm_files} VERBATIM)

add_library(wdorn_translations OBJECT ${_wdorn_qrc_cpp})
set_target_properties(wdorn_translations PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
target_link_libraries(wdorn_translations PRIVATE Qt6::Core)
set_property(GLOBAL APPEND PROPERTY WDORN_RESOURCE_OBJECTS $<TARGET_OBJECTS:wdorn_translations>)
