if(TARGET qvwarp AND TARGET qvproject)
  add_executable(qvbench_warp ${CMAKE_CURRENT_LIST_DIR}/warp_bench.cpp)
  target_link_libraries(qvbench_warp PRIVATE qvwarp qvproject)
endif()
