// The viewer's texts in both languages: as written (Chinese, byte for byte the snapshot taken
// before they were marked for translation) under zh_TW and C locales, English under en_US.
#include "NewProjectDialog.h"
#include "RecordingSeam.h"
#include "ShownTexts.h"
#include "ViewerImages.h"
#include "ViewerWindow.h"

#include "platform/Convert.h"
#include "ui/QtText.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <filesystem>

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

}  // namespace
