# Qt resources of the pages, and the help file.
#
# guires: a static library holding every image of the pages as ":/res/<id>.png" and, twice as
# large, ":/res/<id>@2x.png", rendered at build time from the SVG sources in images/ (see
# images/README.md). Linking it is enough: the resources
# register themselves.
# help_chm: "Korvanel Dotm Repair.chm", compiled from help/ with chmcmd beside the executable, and
# its pages as HTML in "dotm-repair-help" beside it.

add_subdirectory(${CMAKE_SOURCE_DIR}/tools/imagegen ${CMAKE_BINARY_DIR}/tools/imagegen)

set(DOTM_IMAGE_DIR "${CMAKE_CURRENT_BINARY_DIR}/images")
file(MAKE_DIRECTORY "${DOTM_IMAGE_DIR}")

# id, SVG source, width, height, and "hot" for the highlighted variant of a button glyph.
set(dotm_images
    "128 app.svg 256 256"
    "135 about.svg 330 202"
    "172 banner.svg 780 80"
    "137 btn_add.svg 18 18"
    "138 btn_add.svg 18 18 hot"
    "140 btn_back.svg 18 18"
    "141 btn_back.svg 18 18 hot"
    "147 btn_close.svg 18 18"
    "148 btn_close.svg 18 18 hot"
    "150 btn_help.svg 18 18"
    "152 btn_help.svg 18 18 hot"
    "153 btn_home.svg 18 18"
    "154 btn_home.svg 18 18 hot"
    "159 btn_next.svg 18 18"
    "160 btn_next.svg 18 18 hot"
    "161 btn_ok.svg 16 16"
    "162 btn_remove_all.svg 18 18"
    "163 btn_remove_all.svg 18 18 hot"
    "164 btn_remove.svg 18 18"
    "165 btn_remove.svg 18 18 hot"
    "166 btn_save.svg 18 18"
    "167 btn_save.svg 18 18 hot"
    "168 btn_search.svg 18 18"
    "169 btn_search.svg 18 18 hot"
    "170 btn_stop.svg 18 18"
    "171 btn_stop.svg 18 18 hot"
    "145 caption_close_out.svg 25 18"
    "146 caption_close_in.svg 25 18"
    "157 caption_minimize_out.svg 25 18"
    "158 caption_minimize_in.svg 25 18"
    "149 info.svg 16 16"
    "156 list_file.svg 16 16")

# Renders one PNG; extra arguments go to the renderer ("hot", "x2").
function(dotm_render_image svg png width height)
    # The renderer needs no display; leak checking of the build tool under ASan is of no use here.
    add_custom_command(OUTPUT "${png}"
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
                $<TARGET_FILE:dotm-imagegen> "${CMAKE_CURRENT_SOURCE_DIR}/images/${svg}" "${png}"
                ${width} ${height} ${ARGN}
        DEPENDS dotm-imagegen "${CMAKE_CURRENT_SOURCE_DIR}/images/${svg}"
        COMMENT "Rendering ${png} from ${svg}"
        VERBATIM)
endfunction()

# Each image at the page's size and at twice it ("<id>@2x.png", for screens scaled 2x).
set(dotm_image_pngs)
foreach(entry IN LISTS dotm_images)
    separate_arguments(fields UNIX_COMMAND "${entry}")
    list(GET fields 0 id)
    list(GET fields 1 svg)
    list(GET fields 2 width)
    list(GET fields 3 height)
    set(mode)
    list(LENGTH fields count)
    if(count GREATER 4)
        list(GET fields 4 mode)
    endif()
    math(EXPR width2 "${width} * 2")
    math(EXPR height2 "${height} * 2")
    dotm_render_image(${svg} "${DOTM_IMAGE_DIR}/${id}.png" ${width} ${height} ${mode})
    dotm_render_image(${svg} "${DOTM_IMAGE_DIR}/${id}@2x.png" ${width2} ${height2} ${mode} x2)
    list(APPEND dotm_image_pngs "${DOTM_IMAGE_DIR}/${id}.png" "${DOTM_IMAGE_DIR}/${id}@2x.png")
endforeach()

# The desktop entry and its icon, in the sizes the icon theme looks for.
include(GNUInstallDirs)
set(dotm_app_icons)
foreach(size 48 64 128 256)
    set(png "${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}/dotm-repair.png")
    file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}")
    dotm_render_image(app.svg "${png}" ${size} ${size})
    list(APPEND dotm_app_icons "${png}")
    install(FILES "${png}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(app_icons ALL DEPENDS ${dotm_app_icons})
install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/images/app.svg" DESTINATION
    ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME dotm-repair.svg)
install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/dotm-repair.desktop" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

qt_add_library(guires STATIC)
target_link_libraries(guires PRIVATE Qt6::Core)
qt_add_resources(guires "images" PREFIX "/res" BASE "${DOTM_IMAGE_DIR}" FILES ${dotm_image_pngs})

# The help file, beside the executable (the Help menu looks for it there). chmcmd writes its output
# next to the project, so the pages are compiled in a copy inside the build tree.
find_program(CHMCMD chmcmd REQUIRED)
set(dotm_help_pages index.htm steps.htm modes.htm output.htm buttons.htm limits.htm help.css)
set(dotm_help_sources help.hhp toc.hhc index.hhk ${dotm_help_pages})
set(dotm_help_work "${CMAKE_CURRENT_BINARY_DIR}/help")
set(dotm_help_inputs)
foreach(source IN LISTS dotm_help_sources)
    list(APPEND dotm_help_inputs "${CMAKE_CURRENT_SOURCE_DIR}/help/${source}")
endforeach()
set(DOTM_HELP_FILE "${CMAKE_BINARY_DIR}/src/app/Korvanel Dotm Repair.chm")
add_custom_command(OUTPUT "${DOTM_HELP_FILE}"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${dotm_help_work}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dotm_help_work}"
    COMMAND ${CMAKE_COMMAND} -E copy ${dotm_help_inputs} "${dotm_help_work}"
    COMMAND ${CMAKE_COMMAND} -E chdir "${dotm_help_work}" ${CHMCMD} --verbosity 1 help.hhp
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/src/app"
    COMMAND ${CMAKE_COMMAND} -E copy "${dotm_help_work}/help.chm" "${DOTM_HELP_FILE}"
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    DEPENDS ${dotm_help_inputs}
    COMMENT "Compiling the help file"
    VERBATIM)
add_custom_target(help_chm ALL DEPENDS "${DOTM_HELP_FILE}")
install(FILES "${DOTM_HELP_FILE}" DESTINATION ${CMAKE_INSTALL_BINDIR})

# The same pages as plain HTML, for desktops without a viewer for the help file: in the folder
# "dotm-repair-help" beside it, and carried in the program (":/help/") for its help window.
set(dotm_help_pages_dir "${CMAKE_BINARY_DIR}/src/app/dotm-repair-help")
set(dotm_help_page_inputs)
set(dotm_help_page_outputs)
foreach(page IN LISTS dotm_help_pages)
    list(APPEND dotm_help_page_inputs "${CMAKE_CURRENT_SOURCE_DIR}/help/${page}")
    list(APPEND dotm_help_page_outputs "${dotm_help_pages_dir}/${page}")
endforeach()
add_custom_command(OUTPUT ${dotm_help_page_outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dotm_help_pages_dir}"
    COMMAND ${CMAKE_COMMAND} -E copy ${dotm_help_page_inputs} "${dotm_help_pages_dir}"
    DEPENDS ${dotm_help_page_inputs}
    COMMENT "Copying the help pages"
    VERBATIM)
add_custom_target(help_pages ALL DEPENDS ${dotm_help_page_outputs})
add_dependencies(help_chm help_pages)
install(FILES ${dotm_help_page_outputs} DESTINATION ${CMAKE_INSTALL_BINDIR}/dotm-repair-help)
qt_add_resources(guires "help" PREFIX "/help" BASE "${CMAKE_CURRENT_SOURCE_DIR}/help"
    FILES ${dotm_help_page_inputs})
