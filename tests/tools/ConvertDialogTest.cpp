/*
 * Drives ConvertDialog with real key and mouse events through QTest and checks its captions, its
 * degree results and the messages it hands to a RecordingSeam instead of showing them. Converter
 * opens one dialog per test and types into its three fields. The table test runs its rows in order
 * on one dialog, so a rejected row's expected result is the one the row before it left.
 * LocaleScope sets the number form the result is shown in, and it must be created before the
 * Converter it is meant to affect.
 */
#include "RecordingSeam.h"

#include "tools/ConvertDialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>

using namespace quorvane;

namespace {

// A rejected field adds one message: this text, a space and the field's name in parentheses.
const char* const kInputError = "Input Error.";

// Sets the decimal separator the user sees for one test.
class LocaleScope {
public:
  explicit LocaleScope(const QLocale& l) { QLocale::setDefault(l); }
  // Restores the system locale, so later tests are not left with the one a test set.
  ~LocaleScope() { QLocale::setDefault(QLocale::system()); }
};

class Converter {
public:
  // seam is declared before dialog, so it is built before the dialog gets it and destroyed after.
  // Waiting for the window to be exposed makes the typed keys reach the fields.
  Converter() : dialog(seam) {
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }
  void Type(QLineEdit* e, const char* text) {
    // Clearing first makes the typed text replace the last row's, character by character as a user
    // would type it.
    e->clear();
    QTest::keyClicks(e, QString::fromUtf8(text));
  }
  void Enter(const char* d, const char* m, const char* s) {
    Type(dialog.degreesEdit(), d);
    Type(dialog.minutesEdit(), m);
    Type(dialog.secondsEdit(), s);
  }
  std::string Result() const { return dialog.resultEdit()->text().toStdString(); }

  RecordingSeam seam;
  ConvertDialog dialog;
};

TEST(ConvertDialog, StartsEmptyWithItsCaptionsOnTop) {
  Converter c;
  ConvertDialog& d = c.dialog;
  EXPECT_EQ(d.windowTitle().toStdString(), "轉換 \"度,分,秒\" 為 \"度\"");
  EXPECT_TRUE(d.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(d.minimumSize(), d.maximumSize()) << "a fixed dialog border";
  EXPECT_EQ(d.inputLabel()->text().toStdString(), "  度  ,  分  ,  秒  :");
  EXPECT_EQ(d.resultLabel()->text().toStdString(), "    度:");
  EXPECT_EQ(d.convertButton()->text().toStdString(), "轉換");
  EXPECT_TRUE(d.convertButton()->isDefault());
  EXPECT_TRUE(d.inputBox()->title().isEmpty());
  EXPECT_TRUE(d.resultBox()->title().isEmpty());
  for (QLineEdit* e : {d.degreesEdit(), d.minutesEdit(), d.secondsEdit(), d.resultEdit()})
    EXPECT_TRUE(e->text().isEmpty());
  EXPECT_TRUE(d.resultEdit()->isReadOnly());
  EXPECT_FALSE(d.secondsEdit()->isReadOnly());
}

TEST(ConvertDialog, TableOfConversions) {
  LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
  Converter c;
  const struct {
    const char *d, *m, *s;
    const char* shown;    // the result afterwards
    // A bad row leaves the previous row's result. For example, the "25.5" row expects -0.5, left
    // by the "-0" row above it.
    const char* badField; // "Input Error. (field)" shown, the result left as the row before left it
  } rows[] = {
      {"121", "30", "0", "121.5", nullptr},
      // Double precision, rounded to 8 decimals without trailing zeros.
      {"25", "2", "3", "25.03416667", nullptr},
      {"23", "58", "30.5", "23.97513889", nullptr},
      {"121", "30", "15.5", "121.50430556", nullptr},
      {"24", "59", "59.99", "24.99999722", nullptr},
      {"180", "0", "0", "180", nullptr},
      {"0", "0", "0", "0", nullptr},
      // The degrees' sign holds for the minutes and seconds: south and west.
      {"-33", "52", "10", "-33.86944444", nullptr},
      {"-25", "30", "0", "-25.5", nullptr},
      {"-0", "30", "0", "-0.5", nullptr},
      {"25.5", "0", "0", "-0.5", "度"},
      {"25", "0", "", "25", nullptr},
      {"0", "0", "0.01", "0.00000278", nullptr},
      // The fields that must be numbers, and the field named.
      {"", "0", "0", "0.00000278", "度"},
      {"1", "", "0", "0.00000278", "分"},
      {"1", "2.5", "0", "0.00000278", "分"},
      {"1a", "0", "0", "0.00000278", "度"},
      {"10", "0", "abc", "0.00000278", "秒"},
      {"10", "0", "36xyz", "0.00000278", "秒"},
      {"10", "-30", "0", "0.00000278", "分"},
      {"10", "0", "-1", "0.00000278", "秒"},
      {"0", "90", "0", "1.5", nullptr},  // no range is tested
      {" 7 ", " 0", "  36 ", "7.01", nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.d) + " | " + r.m + " | " + r.s);
    const size_t before = c.seam.messages.size();
    const std::string previous = c.Result();
    c.Enter(r.d, r.m, r.s);
    QTest::mouseClick(c.dialog.convertButton(), Qt::LeftButton);
    if (r.badField) {
      // Exactly one message per rejected row, naming the first bad field.
      ASSERT_EQ(c.seam.messages.size(), before + 1);
      EXPECT_EQ(c.seam.messages.back(), std::string(kInputError) + " (" + r.badField + ")");
      EXPECT_EQ(c.Result(), previous);
    } else {
      EXPECT_EQ(c.seam.messages.size(), before);
    }
    EXPECT_EQ(c.Result(), r.shown);
  }
  // Nothing in the table reaches the seam's separate error channel.
  EXPECT_TRUE(c.seam.errors.empty());
}

TEST(ConvertDialog, EnterConvertsAndTheResultUsesTheLocaleSeparator) {
  // The seconds are typed with "." whatever the locale; the result is shown in its form.
  const struct {
    QLocale locale;
    const char* seconds;
    const char* shown;
  } cases[] = {{QLocale(QLocale::English, QLocale::UnitedStates), "30.5", "23.97513889"},
               {QLocale(QLocale::German, QLocale::Germany), "30.5", "23,97513889"}};
  for (const auto& c : cases) {
    LocaleScope scope(c.locale);
    Converter conv;
    conv.Enter("23", "58", c.seconds);
    // Return in the seconds field converts just as the button does. Under German the result is
    // shown with a decimal comma.
    QTest::keyClick(conv.dialog.secondsEdit(), Qt::Key_Return);
    EXPECT_EQ(conv.Result(), c.shown);
    EXPECT_TRUE(conv.seam.messages.empty());
  }
}

}  // namespace
