add_executable(qvbench_job ${CMAKE_CURRENT_LIST_DIR}/job_bench.cpp)
target_include_directories(qvbench_job PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(qvbench_job PRIVATE qvgui)
