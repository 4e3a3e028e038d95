# Rebuilt package and zipper sources, added to the document target.
target_sources(document PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/document_rebuild.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/package_zipper.cpp)
target_link_libraries(document PRIVATE PkgConfig::MINIZIP ZLIB::ZLIB)
