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

const char* const kInputError = "Input Error.";

// Sets the decimal separator the user sees for one test.
class LocaleScope {
public:
  explicit LocaleScope(const QLocale& l) { QLocale::setDefault(l); }
  ~LocaleScope() { QLocale::setDefault(QLocale::system()); }
};

class Converter {
public:
  Converter() : dialog(seam) {
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }
  void Type(QLineEdit* e, const char* text) {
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
    bool inputError;      // "Input Error." shown, the result left as the row before left it
  } rows[] = {
      {"121", "30", "0", "121.5", false},
      // The float's digits, not the exact quotient's 25.0341666666667.
      {"25", "2", "3", "25.0341663360596", false},
      {"23", "58", "30.5", "23.9751396179199", false},
      {"121", "15", "18.5", "121.255142211914", false},
      {"24", "59", "59.99", "24.9999980926514", false},
      {"180", "0", "0", "180", false},
      {"0", "0", "0", "0", false},
      // The minutes are added to the negative degrees as they stand.
      {"-25", "30", "0", "-24.5", false},
      {"25.5", "0", "0", "-24.5", true},
      {"25", "0", "", "25", false},
      {"0", "0", "0.01", "2.77777780866018E-6", false},
      // Further edges: the fields that must be whole numbers, seconds read as far as they go.
      {"", "0", "0", "2.77777780866018E-6", true},
      {"1", "", "0", "2.77777780866018E-6", true},
      {"1", "2.5", "0", "2.77777780866018E-6", true},
      {"1a", "0", "0", "2.77777780866018E-6", true},
      {"10", "0", "abc", "10", false},
      {"10", "0", "  36xyz", "10.0100002288818", false},
      {"0", "0", "1e1", "0.00277777784503996", false},
      {"-25", "-30", "0", "-25.5", false},
      {"0", "90", "0", "1.5", false},  // no range is tested
      {"1", "0", "3600.5", "2.00013899803162", false},
      {" 7", "0", "0", "7", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.d) + " | " + r.m + " | " + r.s);
    const size_t before = c.seam.messages.size();
    const std::string previous = c.Result();
    c.Enter(r.d, r.m, r.s);
    QTest::mouseClick(c.dialog.convertButton(), Qt::LeftButton);
    if (r.inputError) {
      ASSERT_EQ(c.seam.messages.size(), before + 1);
      EXPECT_EQ(c.seam.messages.back(), kInputError);
      EXPECT_EQ(c.Result(), previous);
    } else {
      EXPECT_EQ(c.seam.messages.size(), before);
    }
    EXPECT_EQ(c.Result(), r.shown);
  }
  EXPECT_TRUE(c.seam.errors.empty());
}

TEST(ConvertDialog, EnterConvertsAndTheResultUsesTheLocaleSeparator) {
  // The seconds are typed with "." whatever the locale; the result is shown in its form.
  const struct {
    QLocale locale;
    const char* seconds;
    const char* shown;
  } cases[] = {{QLocale(QLocale::English, QLocale::UnitedStates), "30.5", "23.9751396179199"},
               {QLocale(QLocale::German, QLocale::Germany), "30.5", "23,9751396179199"},
               // A typed comma ends the number: 30 seconds.
               {QLocale(QLocale::German, QLocale::Germany), "30,5", "23,9750003814697"}};
  for (const auto& c : cases) {
    LocaleScope scope(c.locale);
    Converter conv;
    conv.Enter("23", "58", c.seconds);
    QTest::keyClick(conv.dialog.secondsEdit(), Qt::Key_Return);
    EXPECT_EQ(conv.Result(), c.shown);
    EXPECT_TRUE(conv.seam.messages.empty());
  }
}

}  // namespace
