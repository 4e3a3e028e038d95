# cmake -DBUILD_DIR=... -DPREFIX=... -P install_layout.cmake
# Installs the build into a fresh PREFIX and checks that the program and its help file lie in one
# folder, the program's own, where the Help menu looks for the help file and its HTML pages.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
file(GLOB_RECURSE programs "${PREFIX}/*dotm-repair")
list(LENGTH programs count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one installed dotm-repair, found: ${programs}")
endif()
if(IS_DIRECTORY "${programs}")
    message(FATAL_ERROR "${programs} is a folder")
endif()
get_filename_component(folder "${programs}" DIRECTORY)
if(NOT EXISTS "${folder}/Korvanel Dotm Repair.chm")
    message(FATAL_ERROR "no help file beside ${programs}")
endif()
# The help pages for desktops that cannot show the help file, beside it.
foreach(page index.htm steps.htm modes.htm output.htm buttons.htm limits.htm help.css)
    if(NOT EXISTS "${folder}/dotm-repair-help/${page}")
        message(FATAL_ERROR "help page ${page} is not installed in ${folder}/dotm-repair-help")
    endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
