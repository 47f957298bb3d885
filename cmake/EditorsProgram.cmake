# editors_add_program(NAME SOURCES...): a program's windows as the library NAME_core,
# which its tests link too, with its window icon compiled in from the sized pictures
# the desktop entry installs, and the program NAME made of main.cpp and that library.
function(editors_add_program name)
    add_library(${name}_core STATIC ${ARGN})
    set(icon_files "")
    foreach(size 16 32 48 64 128 256)
        set(file ${PROJECT_SOURCE_DIR}/data/icons/hicolor/${size}x${size}/apps/${name}.png)
        set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS ${name}-${size}.png)
        list(APPEND icon_files ${file})
    endforeach()
    qt_add_resources(${name}_core ${name}_icons PREFIX /icons FILES ${icon_files})
    target_include_directories(${name}_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name}_core PUBLIC common_toolkit)

    add_executable(${name} main.cpp)
    target_link_libraries(${name} PRIVATE ${name}_core common_desktop)
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
