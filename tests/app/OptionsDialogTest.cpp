#include "settings/AppSettings.h"
#include "app/OptionsDialog.h"
#include "app/ManualPath.h"
#include "platform/Texts.h"
#include "ui/UiSeam.h"
#include "ui/UpDownArrows.h"
#include "platform/Paths.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLocale>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvane;

namespace {

using Lines = std::vector<std::string>;

// Answers the folder chooser and the error box at once and remembers what was asked.
class RecordingSeam : public UiSeam {
public:
  Lines errors, messages;
  QString folderAnswer, folderCaption;
  void ShowMessage(QWidget*, const QString& text) override { messages.push_back(text.toStdString()); }
  void ShowError(QWidget*, const QString& message) override { errors.push_back(message.toStdString()); }
  QString folderStart;
  QString ChooseFolder(QWidget*, const QString& caption, const QString& start) override {
    folderCaption = caption;
    folderStart = start;
    return folderAnswer;
  }
};

// A program folder with its "ini" folder, and the Options dialog of a main window whose
// settings file lies there.
class Options {
public:
  explicit Options(bool withIniFolder = true) {
    if (withIniFolder) std::filesystem::create_directories(program.path() + "ini");
    settings.SettingsPath = SettingsFilePath(program.path());
    dialog = std::make_unique<OptionsDialog>(seam, settings);
  }

  // Opens the dialog modally, as the menu does, and lets `user` act on it. A dialog the
  // user left open is noted and then closed with its title bar's button.
  struct Outcome {
    int result;
    bool leftOpen;
  };
  Outcome Run(const std::function<void(OptionsDialog&)>& user) {
    bool leftOpen = false;
    QTimer::singleShot(0, dialog.get(), [&] {
      user(*dialog);
      leftOpen = dialog->isVisible();
      if (leftOpen) dialog->close();
    });
    const int result = dialog->exec();
    return {result, leftOpen};
  }

  std::string File() const { return ReadWholeFile(settings.SettingsPath); }
  void Write(const std::string& bytes) const { WriteWholeFile(settings.SettingsPath, bytes); }
  mode_t Mode() const {
    struct stat st {};
    EXPECT_EQ(stat(settings.SettingsPath.c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  TempDir program;
  AppSettings settings;
  RecordingSeam seam;
  std::unique_ptr<OptionsDialog> dialog;
};

void Type(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

void ClickArrow(UpDownArrows* arrows, bool up) {
  const auto buttons = arrows->findChildren<QToolButton*>();
  ASSERT_EQ(buttons.size(), 2);
  QTest::mouseClick(buttons[up ? 0 : 1], Qt::LeftButton);
}

struct Shown {
  std::string folder, zoom, threads, pause;
  bool useProxy;
  std::string server, port, user, password;
  bool operator==(const Shown&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Shown& s) {
  return o << s.folder << "|" << s.zoom << "|" << s.threads << "|" << s.pause << "|" << s.useProxy
           << "|" << s.server << "|" << s.port << "|" << s.user << "|" << s.password;
}
Shown ShownBy(const OptionsDialog& d) {
  auto t = [](const QLineEdit* e) { return e->text().toStdString(); };
  return {t(d.defaultFolderEdit()),     t(d.defaultZoomEdit()),
          t(d.defaultThreadCountEdit()), t(d.sleepSecondsEdit()),
          d.useProxyCheck()->isChecked(), t(d.proxyServerEdit()),
          t(d.proxyPortEdit()),           t(d.proxyUsernameEdit()),
          t(d.proxyPasswordEdit())};
}

const std::string kFull =
    "[IniParas]\r\nDefaultPath=/data/maps\r\nDefaultZoom=17\r\nDefaultThreadCount=8\r\n"
    "SleepSeconds=2\r\nSV=http://127.0.0.1:1/kh?t=\r\n"
    "[Proxy]\r\nUseProxy=1\r\nProxyServer=10.0.0.9\r\nProxyPort=3128\r\n"
    "ProxyUsername=ann\r\nProxyPassword=old secret\r\n";

class UmaskScope {
public:
  explicit UmaskScope(mode_t m) : saved_(umask(m)) {}
  ~UmaskScope() { umask(saved_); }

private:
  mode_t saved_;
};

TEST(OptionsDialog, WithoutASettingsFileShowsTheDefaultsAndOkCreatesIt) {
  const UmaskScope umask022(022);  // a umask that would let others read a new file
  Options o;
  Shown shown;
  const auto outcome = o.Run([&](OptionsDialog& d) {
    shown = ShownBy(d);
    EXPECT_EQ(d.proxyPasswordEdit()->echoMode(), QLineEdit::Password);
    QTest::mouseClick(d.okButton(), Qt::LeftButton);
  });
  EXPECT_EQ(shown, (Shown{HomeFolder() + "/vexa", "13", "3", "0", false, "", "", "", ""}));
  EXPECT_EQ(outcome.result, QDialog::Accepted);
  EXPECT_FALSE(outcome.leftOpen);
  EXPECT_EQ(o.File(), "[IniParas]\r\nDefaultPath=" + HomeFolder() +
                          "/vexa\r\nDefaultZoom=13\r\nDefaultThreadCount=3\r\nSleepSeconds=0\r\n"
                          "[Proxy]\r\nUseProxy=0\r\nProxyServer=\r\nProxyPort=\r\n"
                          "ProxyUsername=\r\nProxyPassword=\r\n");
  EXPECT_EQ(o.Mode(), 0600u);
  EXPECT_TRUE(o.seam.errors.empty());
  EXPECT_EQ(FolderEntries(o.program.path() + "ini"), Lines{"config.ini"});

  // The next start of the program takes the saved thread count.
  AppSettings next;
  next.SettingsPath = o.settings.SettingsPath;
  LoadStartupSettings(next);
  EXPECT_EQ(next.DefaultThreadCount, 3);
}

// Edits made as a user makes them land in the file, replaced in place; the file stays
// readable by its owner only whatever mode it had; the next opening shows what was saved.
TEST(OptionsDialog, OkSavesTheEditsOwnerOnlyAndTheNextOpeningShowsThem) {
  const UmaskScope umask022(022);
  for (const mode_t before : {mode_t(0644), mode_t(0600), mode_t(0666)}) {
    SCOPED_TRACE(before);
    Options o;
    o.Write(kFull);
    ASSERT_EQ(chmod(o.settings.SettingsPath.c_str(), before), 0);
    const auto outcome = o.Run([&](OptionsDialog& d) {
      Type(d.defaultFolderEdit(), "/srv/tiles");
      ClickArrow(d.defaultZoomArrows(), true);          // 17 -> 18
      ClickArrow(d.defaultThreadCountArrows(), false);  // 8 -> 7
      Type(d.sleepSecondsEdit(), "5");
      QTest::mouseClick(d.useProxyCheck(), Qt::LeftButton);  // off
      Type(d.proxyServerEdit(), "proxy.lan");
      Type(d.proxyPortEdit(), "eighty");  // stored as typed
      Type(d.proxyUsernameEdit(), "");
      Type(d.proxyPasswordEdit(), "new secret");
      QTest::keyClick(d.proxyPasswordEdit(), Qt::Key_Return);  // the default button
    });
    EXPECT_EQ(outcome.result, QDialog::Accepted);
    EXPECT_EQ(o.File(),
              "[IniParas]\r\nDefaultPath=/srv/tiles\r\nDefaultZoom=18\r\nDefaultThreadCount=7\r\n"
              "SleepSeconds=5\r\nSV=http://127.0.0.1:1/kh?t=\r\n"
              "[Proxy]\r\nUseProxy=0\r\nProxyServer=proxy.lan\r\nProxyPort=eighty\r\n"
              "ProxyUsername=\r\nProxyPassword=new secret\r\n");
    EXPECT_EQ(o.Mode(), 0600u);

    // Saved again over the owner-only file: still owner-only.
    o.Run([](OptionsDialog& d) {
      EXPECT_EQ(ShownBy(d), (Shown{"/srv/tiles", "18", "7", "5", false, "proxy.lan", "eighty", "",
                                   "new secret"}));
      QTest::mouseClick(d.useProxyCheck(), Qt::LeftButton);  // on
      QTest::mouseClick(d.okButton(), Qt::LeftButton);
    });
    EXPECT_NE(o.File().find("UseProxy=1\r\n"), std::string::npos);
    EXPECT_EQ(o.Mode(), 0600u);
    EXPECT_TRUE(o.seam.errors.empty());
  }
}

TEST(OptionsDialog, EveryOpeningReadsTheFileAfresh) {
  Options o;
  o.Write(kFull);
  o.Run([](OptionsDialog& d) {
    EXPECT_EQ(ShownBy(d), (Shown{"/data/maps", "17", "8", "2", true, "10.0.0.9", "3128", "ann",
                                 "old secret"}));
    Type(d.defaultFolderEdit(), "edited but cancelled");
    QTest::mouseClick(d.cancelButton(), Qt::LeftButton);
  });
  // Changed behind the dialog's back: values outside the arrows' ranges, hexadecimal,
  // a UseProxy that is not exactly 1, an empty folder.
  o.Write("[iniparas]\r\nDefaultPath=\r\nDefaultZoom=0x10\r\nDefaultThreadCount=99\r\n"
          "SleepSeconds=-4\r\n[PROXY]\r\nUseProxy=2\r\nProxyPort=8080\r\n");
  o.Run([](OptionsDialog& d) {
    EXPECT_EQ(ShownBy(d), (Shown{"", "16", "99", "-4", false, "", "8080", "", ""}));
  });
  o.Write("[IniParas]\r\nDefaultZoom=letters\r\nSleepSeconds=\r\n[Proxy]\r\nUseProxy=1\r\n");
  o.Run([](OptionsDialog& d) {
    EXPECT_EQ(ShownBy(d), (Shown{HomeFolder() + "/vexa", "13", "3", "0", true, "", "", "", ""}));
  });
}

// A failed OK shows the platform's message, keeps the dialog open with the user's entries
// and leaves written only the keys that came before the failure.
TEST(OptionsDialog, AFailedOkSaysWhyAndKeepsTheDialogOpen) {
  const std::string partial =  // the first three keys written, the rest as they were
      "[IniParas]\r\nDefaultPath=/srv/tiles\r\nDefaultZoom=18\r\nDefaultThreadCount=7\r\n"
      "SleepSeconds=2\r\nSV=http://127.0.0.1:1/kh?t=\r\n"
      "[Proxy]\r\nUseProxy=1\r\nProxyServer=10.0.0.9\r\nProxyPort=3128\r\n"
      "ProxyUsername=ann\r\nProxyPassword=old secret\r\n";
  const struct {
    const char* why;
    bool iniFolder;
    QString pause;
    std::string message;  // %s: the settings file's path
    std::string after;    // "" when there is no file
  } cases[] = {
      {"letters", true, "abc", "'abc' is not a valid integer value", partial},
      {"empty pause", true, "", "'' is not a valid integer value", partial},
      {"a fraction", true, "1.5", "'1.5' is not a valid integer value", partial},
      {"beyond 32 bits", true, "4294967296", "'4294967296' is not a valid integer value", partial},
      {"no ini folder", false, "5", "Unable to write to %s", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Options o(c.iniFolder);
    if (c.iniFolder) o.Write(kFull);
    const auto outcome = o.Run([&](OptionsDialog& d) {
      Type(d.defaultFolderEdit(), "/srv/tiles");
      ClickArrow(d.defaultZoomArrows(), true);
      ClickArrow(d.defaultThreadCountArrows(), false);
      Type(d.sleepSecondsEdit(), c.pause);
      Type(d.proxyPasswordEdit(), "new secret");
      QTest::mouseClick(d.okButton(), Qt::LeftButton);
      // The entries stay for the user to correct.
      EXPECT_EQ(d.sleepSecondsEdit()->text(), c.pause);
      EXPECT_EQ(d.proxyPasswordEdit()->text(), "new secret");
    });
    EXPECT_TRUE(outcome.leftOpen);
    EXPECT_EQ(outcome.result, QDialog::Rejected);  // closed afterwards by the test
    std::string message = c.message;
    if (const size_t at = message.find("%s"); at != std::string::npos)
      message.replace(at, 2, o.settings.SettingsPath);
    EXPECT_EQ(o.seam.errors, Lines{message});
    if (c.after.empty()) {
      EXPECT_FALSE(DirectoryExists(o.program.path() + "ini"));
    } else {
      EXPECT_EQ(o.File(), c.after);
    }
  }
}

// Cancel, the title bar's button: nothing is written. Esc answers nothing.
TEST(OptionsDialog, LeavingWithoutOkWritesNothing) {
  const struct {
    const char* why;
    std::function<void(OptionsDialog&)> leave;
  } cases[] = {
      {"Cancel", [](OptionsDialog& d) { QTest::mouseClick(d.cancelButton(), Qt::LeftButton); }},
      {"title bar", [](OptionsDialog& d) { d.close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Options o;
    o.Write(kFull);
    struct stat before {};
    ASSERT_EQ(stat(o.settings.SettingsPath.c_str(), &before), 0);
    bool openAfterEsc = false;
    const auto outcome = o.Run([&](OptionsDialog& d) {
      Type(d.defaultFolderEdit(), "/elsewhere");
      ClickArrow(d.defaultZoomArrows(), false);
      Type(d.sleepSecondsEdit(), "9");
      QTest::mouseClick(d.useProxyCheck(), Qt::LeftButton);
      Type(d.proxyPasswordEdit(), "typed");
      QTest::keyClick(d.sleepSecondsEdit(), Qt::Key_Escape);
      openAfterEsc = d.isVisible();
      c.leave(d);
    });
    EXPECT_TRUE(openAfterEsc);
    EXPECT_FALSE(outcome.leftOpen);
    EXPECT_EQ(outcome.result, QDialog::Rejected);
    EXPECT_EQ(o.File(), kFull);
    struct stat after {};
    ASSERT_EQ(stat(o.settings.SettingsPath.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // not even rewritten
    EXPECT_TRUE(o.seam.errors.empty());
  }
  Options none;  // without a file, none is made
  none.Run([](OptionsDialog& d) { QTest::mouseClick(d.cancelButton(), Qt::LeftButton); });
  EXPECT_TRUE(FolderEntries(none.program.path() + "ini").empty());
}

TEST(OptionsDialog, FolderChooserFillsTheFolderFieldOnly) {
  Options o;
  o.Write(kFull);
  o.Run([&](OptionsDialog& d) {
    o.seam.folderAnswer = "/mnt/maps 2";
    QTest::mouseClick(d.chooseFolderButton(), Qt::LeftButton);
    EXPECT_EQ(o.seam.folderCaption, QString::fromUtf8("選取儲存路徑"));
    EXPECT_EQ(d.defaultFolderEdit()->text(), "/mnt/maps 2");
    o.seam.folderAnswer = "";  // the person cancels the chooser
    QTest::mouseClick(d.chooseFolderButton(), Qt::LeftButton);
    EXPECT_EQ(d.defaultFolderEdit()->text(), "/mnt/maps 2");
    EXPECT_EQ(o.File(), kFull);  // nothing before OK
    QTest::mouseClick(d.okButton(), Qt::LeftButton);
  });
  EXPECT_NE(o.File().find("DefaultPath=/mnt/maps 2\r\n"), std::string::npos);
}

TEST(OptionsDialog, LayoutAsTheFormHasIt) {
  Options o;
  OptionsDialog& d = *o.dialog;
  EXPECT_EQ(d.windowTitle(), QString::fromUtf8("選項"));
  EXPECT_EQ(d.size(), QSize(497, 563));
  EXPECT_TRUE(d.defaultZoomEdit()->isReadOnly());
  EXPECT_TRUE(d.defaultThreadCountEdit()->isReadOnly());
  EXPECT_FALSE(d.sleepSecondsEdit()->isReadOnly());
  EXPECT_TRUE(d.okButton()->isDefault());
  const struct {
    QWidget* w;
    const char* text;
    QPoint at;
  } rows[] = {
      {d.defaultFolderLabel(), "預設儲存檔案路徑 :", {8, 16}},
      {d.chooseFolderButton(), "...", {432, 8}},
      {d.defaultZoomLabel(), "預設縮放層級:", {8, 48}},
      {d.defaultThreadCountLabel(), "預設執行緒數:", {8, 80}},
      {d.sleepLabel(), "休眠:", {8, 120}},
      {d.sleepUnitLabel(), "(秒)", {240, 120}},
      {d.useProxyCheck(), "使用代理伺服器", {16, 24}},
      {d.proxyServerLabel(), "代理伺服器名 (IP)", {16, 53}},
      {d.proxyPortLabel(), "代理埠", {16, 83}},
      {d.proxyUsernameLabel(), "代理使用者名", {16, 113}},
      {d.proxyPasswordLabel(), "代理密碼", {16, 144}},
      {d.chooseCaFileButton(), "...", {432, 22}},
      {d.shareTilesCheck(), "從同一資料夾的其他專案取得相同的圖塊", {16, 24}},
      {d.shareAgeLabel(), "不取超過", {36, 54}},
      {d.shareAgeUnitLabel(), "天前取得的圖塊 (0: 不限)", {222, 54}},
      {d.okButton(), "確定", {312, 528}},
      {d.cancelButton(), "取消", {400, 528}},
  };
  for (const auto& r : rows) {
    const QString text = r.w->property("text").toString();
    EXPECT_EQ(text, QString::fromUtf8(r.text));
    EXPECT_EQ(r.w->pos(), r.at) << r.text;
  }
  EXPECT_EQ(d.proxyBox()->title(), QString::fromUtf8("代理設定"));
  EXPECT_EQ(d.proxyBox()->geometry(), QRect(8, 192, 481, 177));
  EXPECT_EQ(d.proxyPasswordEdit()->geometry(), QRect(138, 144, 159, 21));
  // Every caption can be read whole: no field, arrow or button covers any of it.
  EXPECT_EQ(d.sourceBox()->title(), QString::fromUtf8("圖源"));
  EXPECT_FALSE(d.sourceBox()->geometry().intersects(d.proxyBox()->geometry()));
  EXPECT_EQ(d.shareBox()->title(), QString::fromUtf8("其他專案的圖塊"));
  EXPECT_FALSE(d.shareBox()->geometry().intersects(d.sourceBox()->geometry()));
  EXPECT_FALSE(d.shareBox()->geometry().intersects(d.okButton()->geometry()));
  EXPECT_TRUE(d.rect().contains(d.shareBox()->geometry()));
  EXPECT_TRUE(d.rect().contains(d.cancelButton()->geometry()));
  // The check box's caption is read whole within its box.
  EXPECT_TRUE(d.shareBox()->rect().contains(d.shareTilesCheck()->geometry()));
  EXPECT_TRUE(d.shareBox()->rect().contains(d.shareAgeUnitLabel()->geometry()));
  for (QWidget* box : {static_cast<QWidget*>(d.defaultsPanel()), static_cast<QWidget*>(d.proxyBox()),
                       static_cast<QWidget*>(d.sourceBox()), static_cast<QWidget*>(d.shareBox())}) {
    for (const QWidget* caption : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (!qobject_cast<const QLabel*>(caption) && !qobject_cast<const QCheckBox*>(caption)) continue;
      for (const QWidget* other : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other == caption || qobject_cast<const QLabel*>(other)) continue;
        EXPECT_FALSE(caption->geometry().intersects(other->geometry()))
            << caption->property("text").toString().toStdString() << " under "
            << other->metaObject()->className();
      }
    }
  }
}

long CountOf(const std::string& text, const std::string& part) {
  long n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Taking tiles from the other projects of the folder: on, 30 days, unless the file says
// otherwise; the keys are written only once changed, and the next job reads them.
TEST(OptionsDialog, TheSharingOfTilesIsShownSavedWhenChangedAndRead) {
  const struct {
    std::string file;  // the settings file before
    bool shownOn;
    QString shownDays;
    bool click;        // the check box is clicked
    QString typedDays; // "" leaves the days as shown
    std::string written;  // the keys after the proxy's, as written
    bool loadedOn;
    int loadedDays;
  } cases[] = {
      {"", true, "30", false, "", "", true, 30},
      {"", true, "30", true, "", "ShareTiles=0\r\n", false, 30},
      {"", true, "30", false, "7", "ShareMaxAgeDays=7\r\n", true, 7},
      {"", true, "30", false, "0", "ShareMaxAgeDays=0\r\n", true, 0},
      {"[IniParas]\r\nShareTiles=0\r\nShareMaxAgeDays=90\r\n", false, "90", true, "", "", true, 90},
      {"[IniParas]\r\nShareMaxAgeDays=-5\r\n", true, "0", false, "", "", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " " + c.typedDays.toStdString());
    Options o;
    if (!c.file.empty()) o.Write(c.file);
    bool shownOn = false, ageEnabled = false;
    QString shownDays;
    o.Run([&](OptionsDialog& d) {
      shownOn = d.shareTilesCheck()->isChecked();
      shownDays = d.shareAgeEdit()->text();
      ageEnabled = d.shareAgeEdit()->isEnabled();
      if (c.click) QTest::mouseClick(d.shareTilesCheck(), Qt::LeftButton);
      if (!c.typedDays.isEmpty()) Type(d.shareAgeEdit(), c.typedDays);
      QTest::mouseClick(d.okButton(), Qt::LeftButton);
    });
    EXPECT_EQ(shownOn, c.shownOn);
    EXPECT_EQ(ageEnabled, c.shownOn) << "the days count only while sharing is on";
    EXPECT_EQ(shownDays, c.shownDays);
    const std::string file = o.File();
    if (c.file.empty() && c.written.empty()) {
      EXPECT_EQ(file.find("Share"), std::string::npos) << file;
    } else if (c.file.empty()) {
      EXPECT_EQ(CountOf(file, "Share"), 1) << file;
    }
    if (c.file.empty() && !c.written.empty())
      EXPECT_NE(file.find("SleepSeconds=0\r\n" + c.written + "[Proxy]"), std::string::npos) << file;
    else if (c.click) EXPECT_NE(file.find("ShareTiles=1\r\n"), std::string::npos) << file;
    else EXPECT_EQ(file.find("ShareTiles="), std::string::npos) << "unchanged: not written";
    AppSettings next;
    next.SettingsPath = o.settings.SettingsPath;
    LoadStartupSettings(next);
    EXPECT_EQ(next.ShareTiles, c.loadedOn);
    EXPECT_EQ(next.ShareMaxAgeDays, c.loadedDays);
  }
}

TEST(OptionsDialog, DaysThatAreNoNumberAreRefusedBeforeAnyKeyIsWritten) {
  Options o;
  o.Write(kFull);
  const auto outcome = o.Run([](OptionsDialog& d) {
    Type(d.sleepSecondsEdit(), "4");
    Type(d.shareAgeEdit(), "month");
    QTest::mouseClick(d.okButton(), Qt::LeftButton);
  });
  EXPECT_TRUE(outcome.leftOpen);
  EXPECT_EQ(o.seam.errors.size(), 1u);
  EXPECT_EQ(o.File(), kFull);
}

TEST(OptionsDialog, TheCaFileIsCheckedWhenSetAndWrittenOnlyWhenChanged) {
  TempDir files;
  const std::string pem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
  WriteWholeFile(files.file("ca.pem"), pem);
  WriteWholeFile(files.file("key.pem"), "-----BEGIN PRIVATE KEY-----\nMIIB\n-----END PRIVATE KEY-----\n");
  WriteWholeFile(files.file("locked.pem"), pem);
  chmod(files.file("locked.pem").c_str(), 0);
  const bool rootReads = access(files.file("locked.pem").c_str(), R_OK) == 0;
  const struct {
    std::string file;
    std::string message;  // "" when it is taken
  } cases[] = {
      {files.file("ca.pem"), ""},
      {"", ""},
      {files.file("none.pem"), "找不到 CA 憑證檔案: " + files.file("none.pem")},
      {files.file("key.pem"), "CA 憑證檔案中沒有 PEM 格式的憑證: " + files.file("key.pem")},
      {files.file("locked.pem"), rootReads ? "" : "無法讀取 CA 憑證檔案: " + files.file("locked.pem")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Options o;
    o.Write("[IniParas]\r\nCaFile=/old/ca.pem\r\n");
    const auto outcome = o.Run([&](OptionsDialog& d) {
      d.caFileEdit()->setText(QString::fromStdString(c.file));
      QTest::mouseClick(d.okButton(), Qt::LeftButton);
    });
    if (c.message.empty()) {
      EXPECT_FALSE(outcome.leftOpen);
      EXPECT_TRUE(o.seam.messages.empty());
      EXPECT_NE(o.File().find("CaFile=" + c.file + "\r\n"), std::string::npos) << o.File();
    } else {
      EXPECT_TRUE(outcome.leftOpen);
      EXPECT_EQ(o.seam.messages, (Lines{c.message}));
      EXPECT_EQ(o.File(), "[IniParas]\r\nCaFile=/old/ca.pem\r\n") << "nothing written";
    }
  }
  // Unchanged: the file gets no such key.
  Options o;
  o.Run([&](OptionsDialog& d) {
    EXPECT_EQ(d.caFileEdit()->text(), "");
    QTest::mouseClick(d.okButton(), Qt::LeftButton);
  });
  EXPECT_EQ(o.File().find("CaFile"), std::string::npos);
}

}  // namespace

// The interface's language: written only once chosen, and read by the next start as chosen
// (under a Chinese and under an English desktop).
TEST(OptionsDialog, TheInterfaceLanguageIsWrittenWhenChosenAndTakenAtTheNextStart) {
  const struct {
    const char* before;  // the file's key line ("" for none)
    int choice;          // the entry chosen, -1 for none
    const char* written;  // the key line after OK ("" for none)
    InterfaceLanguage underChinese, underEnglish;
  } cases[] = {
      {"", -1, "", InterfaceLanguage::Chinese, InterfaceLanguage::English},
      {"", 2, "Language=en\r\n", InterfaceLanguage::English, InterfaceLanguage::English},
      {"", 1, "Language=zh_TW\r\n", InterfaceLanguage::Chinese, InterfaceLanguage::Chinese},
      {"Language=en\r\n", -1, "Language=en\r\n", InterfaceLanguage::English, InterfaceLanguage::English},
      {"Language=en\r\n", 0, "Language=\r\n", InterfaceLanguage::Chinese, InterfaceLanguage::English},
  };
  for (const auto& c : cases) {
    Options o;
    o.Write(std::string("[IniParas]\r\nDefaultZoom=13\r\n") + c.before);
    int shownBefore = -1;
    o.Run([&](OptionsDialog& d) {
      shownBefore = d.languageCombo()->currentIndex();
      if (c.choice >= 0) d.languageCombo()->setCurrentIndex(c.choice);
      QTest::mouseClick(d.okButton(), Qt::LeftButton);
    });
    EXPECT_EQ(shownBefore, std::string(c.before).empty() ? 0 : 2) << c.before;
    const std::string file = o.File();
    EXPECT_EQ(CountOf(file, "Language="), std::string(c.written).empty() ? 0 : 1) << file;
    if (*c.written) {
      EXPECT_NE(file.find(c.written), std::string::npos) << file;
    }
    const std::string setting = LanguageSetting(o.settings.SettingsPath);
    EXPECT_EQ(ChooseInterfaceLanguage(setting, QLocale("zh_TW")), c.underChinese) << file;
    EXPECT_EQ(ChooseInterfaceLanguage(setting, QLocale("en_US")), c.underEnglish) << file;
  }
  // The start itself: English chosen, the next LoadInterfaceTexts speaks English (from a
  // folder without translation files, so this process's texts stay as they are).
  Options o;
  o.Run([&](OptionsDialog& d) {
    d.languageCombo()->setCurrentIndex(d.languageCombo()->findText("English"));
    QTest::mouseClick(d.okButton(), Qt::LeftButton);
  });
  TempDir noTexts;
  EXPECT_EQ(LoadInterfaceTexts(o.settings.SettingsPath, noTexts.path()), InterfaceLanguage::English);
  EXPECT_EQ(CurrentInterfaceLanguage(), InterfaceLanguage::English);
  AppSettings read;
  read.SettingsPath = o.settings.SettingsPath;
  LoadStartupSettings(read);
  EXPECT_EQ(read.Language, "en");
}

// The manual in the interface's language, when its edition is there.
TEST(ManualPath, TheEnglishEditionOnlyForEnglishAndWhenItIsThere) {
  TempDir program;
  std::filesystem::create_directories(program.path() + "help");
  const std::string chinese = program.path() + "help/help.html";
  const std::string english = program.path() + "help/help_en.html";
  EXPECT_EQ(ManualPath(program.path(), InterfaceLanguage::English), chinese);
  WriteWholeFile(english, "<html></html>");
  const struct {
    InterfaceLanguage language;
    std::string expected;
  } cases[] = {{InterfaceLanguage::English, english}, {InterfaceLanguage::Chinese, chinese}};
  for (const auto& c : cases) EXPECT_EQ(ManualPath(program.path(), c.language), c.expected);
}
