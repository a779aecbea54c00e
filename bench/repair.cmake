add_executable(qvbench_repair ${CMAKE_CURRENT_LIST_DIR}/repair_bench.cpp)
target_link_libraries(qvbench_repair PRIVATE qvcore)
