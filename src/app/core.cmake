# appcore: the Qt-free run helpers: work folder and helper files, run preparation and unpack step,
# output naming and the per-file saves.
add_library(appcore STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/work_folder.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/run_prep.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/output_naming.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/file_save.cpp)
target_include_directories(appcore PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(appcore PUBLIC platform salvage document resources)
dotm_assert_no_qt(appcore)
