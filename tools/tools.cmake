# Small build tools that generate the compiled-in resources. They run on the build machine only:
# the project's warning flags, without its sanitizer and fuzzer flags.
function(dotm_add_build_tool name source)
    add_executable(${name} ${CMAKE_SOURCE_DIR}/tools/${source})
    set_property(TARGET ${name} PROPERTY COMPILE_OPTIONS -Wall -Wextra $<$<BOOL:${DOTM_WERROR}>:-Werror>)
    set_property(TARGET ${name} PROPERTY LINK_OPTIONS "")
endfunction()

dotm_add_build_tool(dotm_template_zipper template_zipper.cpp)
target_link_libraries(dotm_template_zipper PRIVATE ZLIB::ZLIB)
dotm_add_build_tool(dotm_spinner_gif spinner_gif.cpp)
dotm_add_build_tool(dotm_mht_page mht_page.cpp)
dotm_add_build_tool(dotm_embed_resources embed_resources.cpp)
