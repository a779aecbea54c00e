add_executable(qvbench_refresh ${CMAKE_CURRENT_LIST_DIR}/refresh_bench.cpp)
target_link_libraries(qvbench_refresh PRIVATE qvfacts Qt6::Gui)
