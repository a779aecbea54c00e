add_executable(qvbench_sources ${CMAKE_CURRENT_LIST_DIR}/sources_bench.cpp)
target_link_libraries(qvbench_sources PRIVATE qvcore)
