add_executable(qvbench_facts ${CMAKE_CURRENT_LIST_DIR}/facts_bench.cpp)
target_link_libraries(qvbench_facts PRIVATE qvfacts)
