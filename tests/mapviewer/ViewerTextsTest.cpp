// The viewer's texts in both languages: as written (Chinese, byte for byte the snapshot taken
// before they were marked for translation) under zh_TW and C locales, English under en_US.
#include "AreaPick.h"
#include "NewProjectDialog.h"
#include "RecordingSeam.h"
#include "ShownTexts.h"
#include "ViewerImages.h"
#include "StatusField.h"
#include "ViewerWindow.h"

#include "platform/Convert.h"
#include "platform/Texts.h"
#include "ui/QtText.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QTranslator>
#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <map>

using namespace quorvane;

namespace {

const std::string kSnapshots = QV_SNAPSHOT_DIR "/";

class ViewerTexts : public ::testing::Test {
protected:
  void SetUp() override {
    LoadTextsForTest();
    std::filesystem::create_directories(program_.path() + "ini");
    std::filesystem::create_directories(program_.path() + "blankimg");
    WriteWholeFile(program_.file("blankimg/blank.jpg"), BlankBytes());
    // Port 9 answers nothing; the texts are read before any answer could come.
    WriteWholeFile(program_.file("ini/config.ini"),
                   "[IniParas]\r\nDefaultPath=/tmp/\r\nSV=http://127.0.0.1:9/\r\nDefaultZoom=15\r\n"
                   "DefaultThreadCount=2\r\n");
    window_ = std::make_unique<ViewerWindow>(seam_, program_.path());
    window_->resize(1100, 800);
  }

  TempDir program_;
  RecordingSeam seam_;
  std::unique_ptr<ViewerWindow> window_;
};

TEST_F(ViewerTexts, TheWindowMenusToolbarAndPanel) {
  CheckAgainstSnapshot(CollectShownTexts(window_.get()), kSnapshots + "viewer_window.txt");
}

TEST_F(ViewerTexts, TheNewProjectDialog) {
  NewProjectDialog dialog(seam_, window_.get());
  CheckAgainstSnapshot(CollectShownTexts(&dialog), kSnapshots + "viewer_new_project.txt");
}

// The file and folder choosers' captions, as the desktop's dialogs show them.
TEST_F(ViewerTexts, TheChoosersSayWhatTheyChoose) {
  window_->OpenProjectAction()->trigger();
  NewProjectDialog dialog(seam_, window_.get());
  dialog.findChildren<QPushButton*>().front()->click();
  ASSERT_EQ(seam_.fileDialogs, 1);
  ASSERT_EQ(seam_.folderCaptions.size(), 1u);
  const std::vector<ShownText> asked = {{"open:title", seam_.fileDialogTitle},
                                        {"open:filter", seam_.fileDialogFilter},
                                        {"folder:caption", U(seam_.folderCaptions[0])}};
  CheckAgainstSnapshot(asked, kSnapshots + "viewer_choosers.txt");
  if (!ExpectEnglish()) return;
  EXPECT_EQ(seam_.fileDialogTitle, QString("Open Project File:"));
  EXPECT_EQ(seam_.fileDialogFilter, QString("VEXA projects (*.vexa *.vexaset)"));
}

// The status line's source, filled into its English in place.
TEST_F(ViewerTexts, TheStatusLineNamesTheSource) {
  EXPECT_EQ(window_->SourceLabel()->text(), ExpectEnglish()
                                                ? QString("Tile source: 127.0.0.1:9")
                                                : QString::fromUtf8("圖源: 127.0.0.1:9"));
}

// The files of a picked area saved as a project, by name; digits of the log masked, as its
// header gives the time of the save.
std::map<std::string, std::string> SaveArea(const std::string& folder) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  PickedArea area;
  area.Texts = {"121.50", "121.52", "25.05", "25.03"};
  const Result<std::string> saved = SaveAreaAsProjects(area, 15, 15, 2, folder, "Texts");
  EXPECT_TRUE(saved) << saved.error().Message;
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::string bytes = ReadWholeFile(e.path().string());
    if (e.path().extension() == ".log")
      for (char& c : bytes)
        if (c >= '0' && c <= '9') c = '#';
    files[e.path().string()] = bytes;
  }
  return files;
}

// What the viewer writes does not depend on the language it speaks.
TEST_F(ViewerTexts, AProjectSavedIsTheSameInEitherLanguage) {
  const std::string folder = program_.path() + "projects/";
  const auto spoken = SaveArea(folder);
  ASSERT_GE(spoken.size(), 2u);
  const auto translators = QCoreApplication::instance()->findChildren<QTranslator*>();
  if (ExpectEnglish()) {
    EXPECT_EQ(QTr("ViewerWindow", "開始下載"), QString("Start Download"));
  }
  for (QTranslator* t : translators) QCoreApplication::removeTranslator(t);
  const auto written = SaveArea(folder);
  for (QTranslator* t : translators) QCoreApplication::installTranslator(t);
  EXPECT_EQ(spoken, written);
}

}  // namespace
