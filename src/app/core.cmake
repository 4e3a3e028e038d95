# appcore: the Qt-free run helpers: work folder and helper files, run preparation and unpack step.
add_library(appcore STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/work_folder.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/run_prep.cpp)
target_include_directories(appcore PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(appcore PUBLIC platform salvage document resources)
dotm_assert_no_qt(appcore)
