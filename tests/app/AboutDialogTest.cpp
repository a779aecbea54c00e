#include "app/AboutDialog.h"
#include "ui/AppInfo.h"
#include "ui/UiSeam.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace quorvane;

namespace {

using Lines = std::vector<std::string>;

// Records what the desktop's opener would have opened.
class RecordingSeam : public UiSeam {
public:
  Lines opened;
  bool Open(const QString& what) override {
    opened.push_back(what.toStdString());
    return true;
  }
};

// The About box over a stand-in for the main window, with the main window's addresses.
struct About {
  About() {
    mainWindow.setWindowTitle(kMainCaption);
    settings.HomePageUrl = kHomePageUrl;
    settings.MailtoUrl = kMailtoUrl;
    dialog = std::make_unique<AboutDialog>(seam, settings, &mainWindow);
  }
  // Opens the box modally, as the menu does; returns whether `user` closed it.
  bool Run(const std::function<void(AboutDialog&)>& user) {
    bool closed = false;
    QTimer::singleShot(0, dialog.get(), [&] {
      user(*dialog);
      closed = !dialog->isVisible();
      if (!closed) dialog->close();
    });
    dialog->exec();
    return closed;
  }

  QWidget mainWindow;
  AppSettings settings;
  RecordingSeam seam;
  std::unique_ptr<AboutDialog> dialog;
};

TEST(AboutDialog, ShowsNameVersionAuthorAndBothLinks) {
  About a;
  a.Run([](AboutDialog& d) {
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8("關於"));
    const struct {
      QLabel* label;
      std::string text;
    } rows[] = {
        {d.nameLabel(), "Quorvane 3.0"},
        {d.authorLabel(), std::string("作者:") + kAuthorName},
        {d.homePageCaption(), "首頁:"},
        {d.homePageLink(), "https://quorvane.org/"},
        {d.emailCaption(), "Email:"},
        {d.emailLink(), "mailto:support@quorvane.org"},  // the whole link, not a bare address
        {d.mapCredit(), "內建地圖 © OpenStreetMap 貢獻者、GeoNames"},
    };
    for (const auto& r : rows) {
      EXPECT_EQ(r.label->text().toStdString(), r.text);
      // Every line is readable whole inside the box.
      EXPECT_TRUE(d.infoPanel()->rect().contains(r.label->geometry())) << r.text;
      EXPECT_GE(r.label->width(), r.label->fontMetrics().horizontalAdvance(r.label->text()))
          << r.text;
    }
    EXPECT_EQ(d.okButton()->text(), QString::fromUtf8("確定"));
    EXPECT_TRUE(d.okButton()->isDefault());
  });
  EXPECT_TRUE(a.seam.opened.empty());
}

TEST(AboutDialog, EachLinkOpensItsAddressAndTheButtonCloses) {
  About a;
  const bool closed = a.Run([&](AboutDialog& d) {
    QTest::mouseClick(d.homePageLink(), Qt::LeftButton);
    EXPECT_EQ(a.seam.opened, Lines{"https://quorvane.org/"});
    QTest::mouseClick(d.emailLink(), Qt::LeftButton);
    EXPECT_EQ(a.seam.opened, (Lines{"https://quorvane.org/", "mailto:support@quorvane.org"}));
    QTest::mouseClick(d.homePageCaption(), Qt::LeftButton);  // a plain label opens nothing
    QTest::mouseClick(d.homePageLink(), Qt::RightButton);
    EXPECT_EQ(a.seam.opened.size(), 2u);
    EXPECT_TRUE(d.isVisible());
    QTest::mouseClick(d.okButton(), Qt::LeftButton);
  });
  EXPECT_TRUE(closed);
  // Enter closes it too.
  EXPECT_TRUE(a.Run([](AboutDialog& d) { QTest::keyClick(&d, Qt::Key_Return); }));
}

// Each opening fills the name line and the links afresh from the main window.
TEST(AboutDialog, EveryOpeningRepeatsTheMainWindowsCaptionAndAddresses) {
  About a;
  a.Run([](AboutDialog&) {});
  a.mainWindow.setWindowTitle("Quorvane 3.0 (測試)");
  a.settings.HomePageUrl = "https://example.org/quorvane";
  a.settings.MailtoUrl = "mailto:maps@example.org";
  a.Run([&](AboutDialog& d) {
    EXPECT_EQ(d.nameLabel()->text(), QString::fromUtf8("Quorvane 3.0 (測試)"));
    EXPECT_EQ(d.homePageLink()->text(), "https://example.org/quorvane");
    QTest::mouseClick(d.homePageLink(), Qt::LeftButton);
    QTest::mouseClick(d.emailLink(), Qt::LeftButton);
  });
  EXPECT_EQ(a.seam.opened, (Lines{"https://example.org/quorvane", "mailto:maps@example.org"}));
}

}  // namespace
