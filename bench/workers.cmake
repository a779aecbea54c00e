add_executable(qvbench_workers ${CMAKE_CURRENT_LIST_DIR}/workers_bench.cpp)
target_link_libraries(qvbench_workers PRIVATE qvheadless)
