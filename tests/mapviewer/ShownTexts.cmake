# The walk over a window's shown texts, and a test binary run once per language.
include_guard(GLOBAL)
# Each language is its own run of the whole binary: the locale is read once, at start.
add_library(qvshowntexts STATIC ${CMAKE_CURRENT_LIST_DIR}/ShownTexts.cpp)
target_link_libraries(qvshowntexts PUBLIC qvcore Qt6::Widgets GTest::gtest)
target_include_directories(qvshowntexts PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(qvshowntexts PRIVATE QV_TRANSLATIONS_DIR="${QV_BIN_DIR}/translations")
add_dependencies(qvshowntexts qvtexts)
# qv_texts_tests(binary): binary.zh_TW, binary.C and binary.en_US, each in its language.
function(qv_texts_tests binary)
  foreach(locale zh_TW C en_US)
    set(expect chinese)
    if(locale STREQUAL "en_US")
      set(expect english)
    endif()
    add_test(NAME ${binary}.${locale} COMMAND ${binary})
    set_tests_properties(${binary}.${locale} PROPERTIES ENVIRONMENT
      "QT_QPA_PLATFORM=offscreen;LANG=${locale}.UTF-8;LC_ALL=${locale}.UTF-8;LANGUAGE=;QV_TEXTS_EXPECT=${expect}")
  endforeach()
endfunction()

