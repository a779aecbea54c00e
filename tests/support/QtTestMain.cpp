#include <QCoreApplication>
#include <gtest/gtest.h>


// GoogleTest entry for tests that need Qt Core's application object (event loop, locale).
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
