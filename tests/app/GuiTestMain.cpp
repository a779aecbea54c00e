#include <QApplication>
#include <gtest/gtest.h>


// GoogleTest entry for tests that drive windows (Qt's offscreen platform under ctest).
int main(int argc, char** argv) {
  // Listing the tests at build time must not need a display either.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quorvane");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
