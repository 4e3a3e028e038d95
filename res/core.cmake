# resources: the template package and the progress page as compiled-in bytes.
include(${CMAKE_SOURCE_DIR}/tools/tools.cmake)

set(DOTM_RES_OUT ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${DOTM_RES_OUT})
file(GLOB_RECURSE DOTM_TEMPLATE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/template/*)

# 182 "Sample.Dotm": zipped and checked by the tool; a failed check fails the build.
add_custom_command(
    OUTPUT ${DOTM_RES_OUT}/Sample.Dotm
    COMMAND dotm_template_zipper ${DOTM_RES_OUT}/Sample.Dotm ${CMAKE_CURRENT_SOURCE_DIR}/template
    DEPENDS dotm_template_zipper ${DOTM_TEMPLATE_SOURCES}
    COMMENT "Zipping the template package"
    VERBATIM)

# 177 "temp.mht": the page and its spinner, drawn at build time.
add_custom_command(
    OUTPUT ${DOTM_RES_OUT}/spinner.gif
    COMMAND dotm_spinner_gif ${DOTM_RES_OUT}/spinner.gif
    DEPENDS dotm_spinner_gif
    COMMENT "Drawing the progress animation"
    VERBATIM)
add_custom_command(
    OUTPUT ${DOTM_RES_OUT}/temp.mht
    COMMAND dotm_mht_page ${DOTM_RES_OUT}/temp.mht ${CMAKE_CURRENT_SOURCE_DIR}/progress/progress.html
            ${DOTM_RES_OUT}/spinner.gif
    DEPENDS dotm_mht_page ${CMAKE_CURRENT_SOURCE_DIR}/progress/progress.html ${DOTM_RES_OUT}/spinner.gif
    COMMENT "Packing the progress page"
    VERBATIM)

add_custom_command(
    OUTPUT ${DOTM_RES_OUT}/resources_data.cpp
    COMMAND dotm_embed_resources ${DOTM_RES_OUT}/resources_data.cpp
            177 ${DOTM_RES_OUT}/temp.mht 182 ${DOTM_RES_OUT}/Sample.Dotm
    DEPENDS dotm_embed_resources ${DOTM_RES_OUT}/temp.mht ${DOTM_RES_OUT}/Sample.Dotm
    COMMENT "Embedding the template package and the progress page"
    VERBATIM)

add_library(resources STATIC ${DOTM_RES_OUT}/resources_data.cpp)
target_include_directories(resources PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
dotm_assert_no_qt(resources)
