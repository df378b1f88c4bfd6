# SQL script resources: every file under resources/sql is Base64-encoded at build time and compiled
# into the program as the Qt resource :/sql/<path relative to resources/sql>, for example
# :/sql/sqlite/ScriptData/gjhd.sql. The resource object file is linked into every executable
# (through WDORN_RESOURCE_OBJECTS, read by wdorn_finish_libraries), so its initialiser always runs.
#
# This file is also its own encoder: cmake -DWDORN_B64_IN=<file> -DWDORN_B64_OUT=<file> -P sqlscripts.cmake

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED WDORN_B64_IN)
    file(READ "${WDORN_B64_IN}" _hex HEX)
    string(LENGTH "${_hex}" _len)
    set(_alpha "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
    set(_out "")
    set(_line "")
    set(_pos 0)
    while(_pos LESS _len)
        math(EXPR _left "${_len} - ${_pos}")
        if(_left GREATER_EQUAL 6)
            string(SUBSTRING "${_hex}" ${_pos} 6 _chunk)
            set(_pad 0)
        elseif(_left EQUAL 4)
            string(SUBSTRING "${_hex}" ${_pos} 4 _chunk)
            set(_chunk "${_chunk}00")
            set(_pad 1)
        else()
            string(SUBSTRING "${_hex}" ${_pos} 2 _chunk)
            set(_chunk "${_chunk}0000")
            set(_pad 2)
        endif()
        math(EXPR _v "0x${_chunk}")
        math(EXPR _a "(${_v} >> 18) & 63")
        math(EXPR _b "(${_v} >> 12) & 63")
        math(EXPR _c "(${_v} >> 6) & 63")
        math(EXPR _d "${_v} & 63")
        string(SUBSTRING "${_alpha}" ${_a} 1 _ca)
        string(SUBSTRING "${_alpha}" ${_b} 1 _cb)
        string(SUBSTRING "${_alpha}" ${_c} 1 _cc)
        string(SUBSTRING "${_alpha}" ${_d} 1 _cd)
        if(_pad EQUAL 1)
            set(_cd "=")
        elseif(_pad EQUAL 2)
            set(_cc "=")
            set(_cd "=")
        endif()
        string(APPEND _line "${_ca}${_cb}${_cc}${_cd}")
        string(LENGTH "${_line}" _ll)
        if(_ll GREATER_EQUAL 76)
            string(APPEND _out "${_line}\n")
            set(_line "")
        endif()
        math(EXPR _pos "${_pos} + 6")
    endwhile()
    if(NOT _line STREQUAL "")
        string(APPEND _out "${_line}\n")
    endif()
    file(WRITE "${WDORN_B64_OUT}" "${_out}")
    return()
endif()

set(_wdorn_sql_root ${CMAKE_SOURCE_DIR}/resources/sql)
set(_wdorn_sql_out ${CMAKE_BINARY_DIR}/sqlres)
file(GLOB_RECURSE _wdorn_sql_files CONFIGURE_DEPENDS ${_wdorn_sql_root}/*)
find_program(WDORN_BASE64 base64)

set(_wdorn_sql_qrc_body "")
set(_wdorn_sql_encoded "")
set(_wdorn_sql_manifest "")
foreach(_f IN LISTS _wdorn_sql_files)
    file(RELATIVE_PATH _rel ${_wdorn_sql_root} ${_f})
    set(_o ${_wdorn_sql_out}/sql/${_rel})
    get_filename_component(_odir ${_o} DIRECTORY)
    if(WDORN_BASE64)
        add_custom_command(OUTPUT ${_o}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${_odir}
            COMMAND ${CMAKE_COMMAND} -E env ${WDORN_BASE64} -w 76 ${_f} > ${_o}
            DEPENDS ${_f}
            COMMENT "Encoding sql/${_rel}")
    else()
        add_custom_command(OUTPUT ${_o}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${_odir}
            COMMAND ${CMAKE_COMMAND} -DWDORN_B64_IN=${_f} -DWDORN_B64_OUT=${_o} -P ${CMAKE_CURRENT_LIST_FILE}
            DEPENDS ${_f} ${CMAKE_CURRENT_LIST_FILE}
            COMMENT "Encoding sql/${_rel}")
    endif()
    list(APPEND _wdorn_sql_encoded ${_o})
    string(APPEND _wdorn_sql_qrc_body "    <file alias=\"sql/${_rel}\">${_o}</file>\n")
    string(APPEND _wdorn_sql_manifest "${_rel}\n")
endforeach()

# A manifest keeps the resource file valid while no script exists yet; it sits outside the
# dialect folders, so the runner never sees it.
file(CONFIGURE OUTPUT ${_wdorn_sql_out}/manifest.txt CONTENT "${_wdorn_sql_manifest}")
file(CONFIGURE OUTPUT ${_wdorn_sql_out}/wdorn_sql.qrc CONTENT
"<!DOCTYPE RCC><RCC version=\"1.0\">
<qresource prefix=\"/\">
    <file alias=\"sql/manifest.txt\">${_wdorn_sql_out}/manifest.txt</file>
${_wdorn_sql_qrc_body}</qresource>
</RCC>
")

add_custom_command(OUTPUT ${_wdorn_sql_out}/qrc_wdorn_sql.cpp
    COMMAND Qt6::rcc --name wdorn_sql --output ${_wdorn_sql_out}/qrc_wdorn_sql.cpp ${_wdorn_sql_out}/wdorn_sql.qrc
    DEPENDS ${_wdorn_sql_out}/wdorn_sql.qrc ${_wdorn_sql_out}/manifest.txt ${_wdorn_sql_encoded}
    COMMENT "Compiling the SQL script resources")
add_library(wdorn_sqlres OBJECT ${_wdorn_sql_out}/qrc_wdorn_sql.cpp)
set_target_properties(wdorn_sqlres PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
target_link_libraries(wdorn_sqlres PRIVATE Qt6::Core)
set_property(GLOBAL APPEND PROPERTY WDORN_RESOURCE_OBJECTS $<TARGET_OBJECTS:wdorn_sqlres>)
