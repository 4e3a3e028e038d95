# app and dotm-repair: the Qt program.
# app: the application object (shared state, start-up, help, About) and the single-instance lock.
# The pages use the application object and the start-up runs the main page, so app and wizard
# link each other (static libraries: CMake repeats them on the link line).
add_library(app STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/application.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/single_instance.cpp)
target_include_directories(app PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(app PUBLIC platform toolkit wizard Qt6::Widgets)

add_executable(dotm-repair ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(dotm-repair PRIVATE app)
if(TARGET guires)
    target_link_libraries(dotm-repair PRIVATE guires)
endif()
if(TARGET help_chm)
    add_dependencies(dotm-repair help_chm)
endif()
# scripts/run starts build/src/app/dotm-repair; the help file is built beside it.
set_target_properties(dotm-repair PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/src/app)

# Installed beside its help file, where the Help menu looks for it.
include(GNUInstallDirs)
install(TARGETS dotm-repair RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
