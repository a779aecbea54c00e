if(TARGET qvviewergui)
  add_executable(qvbench_viewer ${CMAKE_CURRENT_LIST_DIR}/viewer_bench.cpp)
  target_link_libraries(qvbench_viewer PRIVATE qvviewergui Qt6::Test)
endif()
