add_executable(qvbench_area ${CMAKE_CURRENT_LIST_DIR}/area_bench.cpp)
find_package(GDAL CONFIG REQUIRED)
target_link_libraries(qvbench_area PRIVATE qvarea GDAL::GDAL)
