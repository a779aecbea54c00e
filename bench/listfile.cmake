add_executable(qvbench_listfile ${CMAKE_CURRENT_LIST_DIR}/listfile_bench.cpp)
target_link_libraries(qvbench_listfile PRIVATE qvcore)
