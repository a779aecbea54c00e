#include "app/AboutDialog.h"
#include "app/AppInfo.h"
#include "app/UiSeam.h"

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
  void Open(const QString& what) override { opened.push_back(what.toStdString()); }
};

// The About box over a stand-in for the main window, with the main window's addresses.
struct About {
  About() {
    mainWindow.setWindowTitle(kMainCaption);
    settings.HomePageUrl = kHomePageUrl;
    settings.MailtoUrl = kMailtoUrl;
    dialog = std::make_unique<TfrmAbout>(seam, settings, &mainWindow);
  }
  // Opens the box modally, as the menu does; returns whether `user` closed it.
  bool Run(const std::function<void(TfrmAbout&)>& user) {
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
  std::unique_ptr<TfrmAbout> dialog;
};

TEST(AboutDialog, ShowsNameVersionAuthorAndBothLinks) {
  About a;
  a.Run([](TfrmAbout& d) {
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8("關於"));
    const struct {
      QLabel* label;
      std::string text;
    } rows[] = {
        {d.Label3, "Quorvane 3.0"},
        {d.Label8, std::string("作者:") + kAuthorName},
        {d.Label5, "首頁:"},
        {d.Label4, "https://quorvane.org/"},
        {d.Label6, "Email:"},
        {d.Label7, "mailto:support@quorvane.org"},  // the whole link, not a bare address
    };
    for (const auto& r : rows) {
      EXPECT_EQ(r.label->text().toStdString(), r.text);
      // Every line is readable whole inside the box.
      EXPECT_TRUE(d.Panel1->rect().contains(r.label->geometry())) << r.text;
      EXPECT_GE(r.label->width(), r.label->fontMetrics().horizontalAdvance(r.label->text()))
          << r.text;
    }
    EXPECT_EQ(d.bLater->text(), QString::fromUtf8("確定"));
    EXPECT_TRUE(d.bLater->isDefault());
  });
  EXPECT_TRUE(a.seam.opened.empty());
}

TEST(AboutDialog, EachLinkOpensItsAddressAndTheButtonCloses) {
  About a;
  const bool closed = a.Run([&](TfrmAbout& d) {
    QTest::mouseClick(d.Label4, Qt::LeftButton);
    EXPECT_EQ(a.seam.opened, Lines{"https://quorvane.org/"});
    QTest::mouseClick(d.Label7, Qt::LeftButton);
    EXPECT_EQ(a.seam.opened, (Lines{"https://quorvane.org/", "mailto:support@quorvane.org"}));
    QTest::mouseClick(d.Label5, Qt::LeftButton);  // a plain label opens nothing
    QTest::mouseClick(d.Label4, Qt::RightButton);
    EXPECT_EQ(a.seam.opened.size(), 2u);
    EXPECT_TRUE(d.isVisible());
    QTest::mouseClick(d.bLater, Qt::LeftButton);
  });
  EXPECT_TRUE(closed);
  // Enter closes it too.
  EXPECT_TRUE(a.Run([](TfrmAbout& d) { QTest::keyClick(&d, Qt::Key_Return); }));
}

// Each opening fills the name line and the links afresh from the main window.
TEST(AboutDialog, EveryOpeningRepeatsTheMainWindowsCaptionAndAddresses) {
  About a;
  a.Run([](TfrmAbout&) {});
  a.mainWindow.setWindowTitle("Quorvane 3.0 (測試)");
  a.settings.HomePageUrl = "https://example.org/quorvane";
  a.settings.MailtoUrl = "mailto:maps@example.org";
  a.Run([&](TfrmAbout& d) {
    EXPECT_EQ(d.Label3->text(), QString::fromUtf8("Quorvane 3.0 (測試)"));
    EXPECT_EQ(d.Label4->text(), "https://example.org/quorvane");
    QTest::mouseClick(d.Label4, Qt::LeftButton);
    QTest::mouseClick(d.Label7, Qt::LeftButton);
  });
  EXPECT_EQ(a.seam.opened, (Lines{"https://example.org/quorvane", "mailto:maps@example.org"}));
}

}  // namespace
