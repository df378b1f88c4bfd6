# Build rules shared by the whole tree.
#
# Every folder under src/ builds a core library wdorn_<name> (Qt Core, Sql, Network, Xml, Gui only)
# from src/<folder>/*.cpp and a widget library wdorn_<name>_ui from src/<folder>/ui/*.cpp.
# Tests: every tests/<folder>/tst_*.cpp is one QtTest executable registered with ctest.
# Benchmarks: every bench/*.cpp is one executable, never run by ctest.

set(WDORN_CORE_LIBS "")
set(WDORN_UI_LIBS "")
set(WDORN_RESOURCE_LIBS "" CACHE INTERNAL "")

# Precompiled headers, built once and reused by every target of the same kind.
add_library(wdorn_pch_core STATIC ${CMAKE_SOURCE_DIR}/cmake/pch_dummy.cpp)
target_link_libraries(wdorn_pch_core PUBLIC Qt6::Core Qt6::Gui Qt6::Sql Qt6::Network Qt6::Xml)
target_precompile_headers(wdorn_pch_core PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch_core.h)
add_library(wdorn_pch_ui STATIC ${CMAKE_SOURCE_DIR}/cmake/pch_dummy.cpp)
target_link_libraries(wdorn_pch_ui PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets Qt6::PrintSupport Qt6::Sql
    Qt6::Network Qt6::Xml Qt6::Test)
target_precompile_headers(wdorn_pch_ui PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch_ui.h)

function(_wdorn_lib name kind)
    set(files ${ARGN})
    if(NOT files)
        set(files ${CMAKE_SOURCE_DIR}/cmake/pch_dummy.cpp)
    endif()
    add_library(${name} STATIC ${files})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    if(kind STREQUAL "core")
        target_link_libraries(${name} PUBLIC Qt6::Core Qt6::Gui Qt6::Sql Qt6::Network Qt6::Xml ZLIB::ZLIB)
        target_precompile_headers(${name} REUSE_FROM wdorn_pch_core)
    else()
        target_link_libraries(${name} PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets Qt6::PrintSupport Qt6::Sql
            Qt6::Network Qt6::Xml Qt6::Test ZLIB::ZLIB)
        target_precompile_headers(${name} REUSE_FROM wdorn_pch_ui)
    endif()
    if(TARGET PkgConfig::XLSXWRITER)
        target_link_libraries(${name} PUBLIC PkgConfig::XLSXWRITER)
        target_compile_definitions(${name} PUBLIC WDORN_HAVE_XLSXWRITER=1)
    endif()
endfunction()

macro(wdorn_subsystem folder)
    file(GLOB _core CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/src/${folder}/*.h
        ${CMAKE_SOURCE_DIR}/src/${folder}/*.qrc)
    file(GLOB _ui CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/ui/*.cpp ${CMAKE_SOURCE_DIR}/src/${folder}/ui/*.h
        ${CMAKE_SOURCE_DIR}/src/${folder}/ui/*.qrc)
    _wdorn_lib(wdorn_${folder} core ${_core})
    _wdorn_lib(wdorn_${folder}_ui ui ${_ui})
    list(APPEND WDORN_CORE_LIBS wdorn_${folder})
    list(APPEND WDORN_UI_LIBS wdorn_${folder}_ui)
endmacro()

macro(wdorn_ui_only name dir)
    file(GLOB _ui CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h
        ${CMAKE_SOURCE_DIR}/${dir}/*.qrc)
    _wdorn_lib(wdorn_${name}_ui ui ${_ui})
    list(APPEND WDORN_UI_LIBS wdorn_${name}_ui)
endmacro()

# wdorn_core: every core library (for tests that need no widgets);
# wdorn_all: every library, core and widgets. Static libraries call each other through
# narrow interfaces, so they are linked as one group.
macro(wdorn_finish_libraries)
    get_property(_res GLOBAL PROPERTY WDORN_RESOURCE_OBJECTS)
    add_library(wdorn_core INTERFACE)
    target_link_libraries(wdorn_core INTERFACE "$<LINK_GROUP:RESCAN,${WDORN_CORE_LIBS}>" ${_res})
    add_library(wdorn_all INTERFACE)
    target_link_libraries(wdorn_all INTERFACE "$<LINK_GROUP:RESCAN,${WDORN_CORE_LIBS};${WDORN_UI_LIBS}>" ${_res})
endmacro()

function(wdorn_add_tests)
    file(GLOB _support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/common/*.cpp ${CMAKE_SOURCE_DIR}/tests/common/*.h)
    if(NOT _support)
        set(_support ${CMAKE_SOURCE_DIR}/cmake/pch_dummy.cpp)
    endif()
    add_library(wdorn_testsupport STATIC ${_support})
    target_include_directories(wdorn_testsupport PUBLIC ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(wdorn_testsupport PUBLIC wdorn_all Qt6::Test)
    target_precompile_headers(wdorn_testsupport REUSE_FROM wdorn_pch_ui)

    file(GLOB_RECURSE _tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tst_*.cpp)
    foreach(src IN LISTS _tests)
        get_filename_component(_name ${src} NAME_WE)
        get_filename_component(_dir ${src} DIRECTORY)
        file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/tests ${_dir})
        string(REPLACE "/" "_" _prefix "${_rel}")
        set(_target "${_prefix}_${_name}")
        add_executable(${_target} ${src})
        target_link_libraries(${_target} PRIVATE wdorn_testsupport)
        target_precompile_headers(${_target} REUSE_FROM wdorn_pch_ui)
        target_compile_definitions(${_target} PRIVATE WDORN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
            WDORN_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data")
        set_target_properties(${_target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
        add_test(NAME ${_target} COMMAND ${_target})
        set_tests_properties(${_target} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endforeach()
    file(STRINGS ${CMAKE_SOURCE_DIR}/tests/quarantine.txt _quarantine REGEX "^[a-z]")
    foreach(_name IN LISTS _quarantine)
        if(TEST ${_name})
            set_tests_properties(${_name} PROPERTIES DISABLED TRUE)
        endif()
    endforeach()
endfunction()

function(wdorn_add_benches)
    file(GLOB _benches CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
    foreach(src IN LISTS _benches)
        get_filename_component(_name ${src} NAME_WE)
        add_executable(bench_${_name} ${src})
        target_link_libraries(bench_${_name} PRIVATE wdorn_testsupport)
        target_precompile_headers(bench_${_name} REUSE_FROM wdorn_pch_ui)
        set_target_properties(bench_${_name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
    endforeach()
endfunction()
