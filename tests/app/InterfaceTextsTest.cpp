// The texts the main window and its dialogs show, walked as a reader sees them: under a
// Chinese or neutral locale byte for byte today's (the snapshot), under an English one
// without a Chinese character and none empty where the Chinese was not.
#include "app/AboutDialog.h"
#include "app/MainWindow.h"
#include "app/OptionsDialog.h"
#include "tools/ConvertDialog.h"
#include "tools/RefreshDialog.h"
#include "tools/SourceFromAddressDialog.h"
#include "tools/SingleTileDialog.h"
#include "tools/TileSourcesDialog.h"
#include "platform/Texts.h"
#include "settings/AppSettings.h"
#include "settings/TileSourceList.h"
#include "ui/UiSeam.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

using namespace quorvane;

namespace {

// where joins the window's name and the kind of text with "|", e.g. "About|label". text stays a
// QString so HasChinese can inspect its characters before it becomes a snapshot line.
struct Shown {
  std::string where;  // window | kind
  QString text;
};

// One line of the snapshot: line breaks written as "\n" so each text stays one line.
std::string Line(const Shown& s) {
  QString text = s.text;
  // Backslashes are doubled before line breaks are escaped. The other order would double the
  // backslash that "\n" just wrote. A text a\b, a line break, then c becomes a\\b\nc.
  text.replace("\\", "\\\\").replace("\n", "\\n");
  return s.where + "|" + text.toStdString();
}

// Recurses into submenus, recording each menu's title before its visible actions. Separators and
// hidden actions are skipped, so only what a reader sees becomes a line.
void AddMenu(const QString& window, QMenu* menu, std::vector<Shown>& out) {
  out.push_back({window.toStdString() + "|menu", menu->title()});
  for (QAction* a : menu->actions()) {
    if (a->isSeparator() || !a->isVisible()) continue;
    if (a->menu()) AddMenu(window, a->menu(), out);
    else out.push_back({window.toStdString() + "|action", a->text()});
  }
}

// Every text of a window's own visible widgets (its dialogs are walked by themselves).
void Walk(const QString& name, QWidget* top, std::vector<Shown>& out) {
  // Texts come out as title, menu bar, then children in findChildren order. The snapshot is
  // compared line by line, so this order has to be the same on every run.
  const std::string w = name.toStdString();
  out.push_back({w + "|title", top->windowTitle()});
  // findChild searches the whole tree, including dialogs parented to this window. The window()
  // check keeps a dialog's menu bar out of its parent's walk.
  if (QMenuBar* bar = top->findChild<QMenuBar*>(); bar && bar->window() == top)
    for (QAction* a : bar->actions())
      if (a->menu()) AddMenu(name, a->menu(), out);
  for (QWidget* child : top->findChildren<QWidget*>()) {
    // This skips widgets of child dialogs, which are walked under their own name, and widgets
    // hidden within this window.
    if (child->window() != top || !child->isVisibleTo(top)) continue;
    // Labels are recorded even when empty, unlike the other kinds. An empty label therefore gives
    // a snapshot line ending in "|", which the English check reads as "was empty".
    if (auto* label = qobject_cast<QLabel*>(child)) out.push_back({w + "|label", label->text()});
    if (auto* button = qobject_cast<QAbstractButton*>(child); button && !button->text().isEmpty())
      out.push_back({w + "|button", button->text()});
    if (auto* box = qobject_cast<QGroupBox*>(child); box && !box->title().isEmpty())
      out.push_back({w + "|box", box->title()});
    if (auto* edit = qobject_cast<QLineEdit*>(child); edit && !edit->placeholderText().isEmpty())
      out.push_back({w + "|placeholder", edit->placeholderText()});
    // Only the items of non-editable combo boxes are recorded.
    if (auto* combo = qobject_cast<QComboBox*>(child); combo && !combo->isEditable())
      for (int i = 0; i < combo->count(); ++i) out.push_back({w + "|item", combo->itemText(i)});
    if (auto* list = qobject_cast<QListWidget*>(child))
      for (int i = 0; i < list->count(); ++i) out.push_back({w + "|listitem", list->item(i)->text()});
    if (auto* tabs = qobject_cast<QTabWidget*>(child))
      for (int i = 0; i < tabs->count(); ++i) out.push_back({w + "|tab", tabs->tabText(i)});
    // Header texts are read from the view's model with the default display role. A header without
    // a model is skipped.
    if (auto* header = qobject_cast<QHeaderView*>(child); header && header->model())
      for (int i = 0; i < header->count(); ++i)
        out.push_back({w + "|header", header->model()->headerData(i, header->orientation()).toString()});
    if (!child->toolTip().isEmpty()) out.push_back({w + "|tooltip", child->toolTip()});
  }
}

// Remembers the boxes the windows show instead of showing them.
class RecordingSeam : public UiSeam {
public:
  // Both kinds of box land in one list, so a test counts every box together. Open reports that
  // nothing was opened.
  std::vector<QString> messages;
  void ShowMessage(QWidget*, const QString& text) override { messages.push_back(text); }
  void ShowError(QWidget*, const QString& text) override { messages.push_back(text); }
  bool Open(const QString&) override { return false; }
};

// The main window with its dialogs, over a program folder whose settings file has no
// Language key.
class Windows {
public:
  Windows() {
    std::filesystem::create_directories(program.path() + "ini");
    // The settings file gives only the section and DefaultPath with CRLF line ends, and no
    // Language key, so the locale picks the language.
    WriteWholeFile(program.file("ini/config.ini"), "[IniParas]\r\nDefaultPath=" + program.path() + "\r\n");
    // The map data is there: the notice of its making is a passing text.
    std::filesystem::create_directories(program.path() + "mapdata");
    WriteWholeFile(program.file("mapdata/map.gpkg"), "");
    // The dialogs are built on the main window's Settings and handed to it, so its menus open
    // these instances.
    main = std::make_unique<MainWindow>(seam, program.path());
    about = std::make_unique<AboutDialog>(seam, main->Settings(), main.get());
    convert = std::make_unique<ConvertDialog>(seam, main.get());
    options = std::make_unique<OptionsDialog>(seam, main->Settings(), main.get());
    singleTile = std::make_unique<SingleTileDialog>(seam, main->Settings(), main.get());
    main->SetDialogs(about.get(), convert.get(), options.get(), singleTile.get());
    main->show();
  }

  // The order of windows is fixed for the snapshot. The tile sources dialog and its from-address
  // dialog exist only once their action and button fire, so each is opened, walked, then closed.
  // The refresh dialog is built just for its walk.
  std::vector<Shown> Texts() {
    std::vector<Shown> out;
    Walk("MainWindow", main.get(), out);
    Walk("About", about.get(), out);
    Walk("Options", options.get(), out);
    Walk("Convert", convert.get(), out);
    Walk("SingleTile", singleTile.get(), out);
    main->tileSourcesAction()->trigger();
    Walk("TileSources", main->tileSourcesDialog(), out);
    main->tileSourcesDialog()->fromAddressButton()->click();
    Walk("FromAddress", main->tileSourcesDialog()->fromAddressDialog(), out);
    main->tileSourcesDialog()->fromAddressDialog()->close();
    main->tileSourcesDialog()->close();
    RefreshDialog refresh(seam, main->Settings(), main.get());
    Walk("Refresh", &refresh, out);
    return out;
  }

  // Members are destroyed in reverse order, so the windows go before the seam they call and before
  // the temporary program folder.
  TempDir program;
  RecordingSeam seam;
  std::unique_ptr<MainWindow> main;
  std::unique_ptr<AboutDialog> about;
  std::unique_ptr<ConvertDialog> convert;
  std::unique_ptr<OptionsDialog> options;
  std::unique_ptr<SingleTileDialog> singleTile;
};

const char* const kSnapshot = QV_SOURCE_DIR "/tests/app/data/window_texts.txt";

std::vector<std::string> SnapshotLines() {
  // Binary mode leaves line ends as written. A missing file yields no lines, which the size check
  // in the test then catches.
  std::ifstream in(kSnapshot, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Looks for any UTF-16 unit in the CJK ranges 0x3000–0x9FFF or the fullwidth forms 0xFF00–0xFFEF.
// Characters beyond the BMP arrive as surrogates and never count.
bool HasChinese(const QString& text) {
  for (const QChar c : text) {
    const ushort u = c.unicode();
    if ((u >= 0x3000 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF)) return true;
  }
  return false;
}

// The language ctest gives this run: "chinese" or "english".
std::string Expected() { return qEnvironmentVariable("QV_EXPECT_LANGUAGE").toStdString(); }

}  // namespace

TEST(WindowTexts, TheLocaleChoosesTheLanguageTheTestExpects) {
  // Without the environment variable that ctest sets, every test here fails at this point.
  ASSERT_TRUE(Expected() == "chinese" || Expected() == "english") << "run through ctest";
  EXPECT_EQ(CurrentInterfaceLanguage(),
            Expected() == "english" ? InterfaceLanguage::English : InterfaceLanguage::Chinese);
}

TEST(WindowTexts, ChineseIsTodaysTextsByteForByteAndEnglishHasNoChinese) {
  Windows windows;
  const std::vector<Shown> shown = windows.Texts();
  std::vector<std::string> lines;
  for (const Shown& s : shown) lines.push_back(Line(s));
  // QV_WRITE_SNAPSHOT=1 writes today's texts as the snapshot (once, under Chinese).
  if (qEnvironmentVariableIsSet("QV_WRITE_SNAPSHOT")) {
    // The write comes before the read, so a run that writes the snapshot also compares against
    // what it just wrote.
    std::ofstream out(kSnapshot, std::ios::binary);
    for (const std::string& l : lines) out << l << "\n";
  }
  const std::vector<std::string> snapshot = SnapshotLines();
  // More than 100 lines rules out a missing or truncated snapshot.
  ASSERT_GT(snapshot.size(), 100u);
  // The count must match in both languages, because English texts are paired with snapshot lines
  // by index.
  ASSERT_EQ(lines.size(), snapshot.size()) << "the windows show other widgets than the snapshot's";
  if (Expected() == "chinese") {
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], snapshot[i]) << "line " << i + 1;
    return;
  }
  ASSERT_EQ(Expected(), "english");
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_FALSE(HasChinese(shown[i].text)) << lines[i] << " (was " << snapshot[i] << ")";
    // A snapshot line ending in "|" had empty text; only then may the English text be empty.
    const bool wasEmpty = snapshot[i].back() == '|';
    if (!wasEmpty) {
      EXPECT_FALSE(shown[i].text.isEmpty()) << "empty where it was " << snapshot[i];
    }
  }
}

TEST(WindowTexts, MessageBoxesSpeakTheInterfacesLanguage) {
  Windows windows;
  struct Case {
    const char* chinese;
    std::function<void()> act;
  };
  // The cases are the view-log action, a conversion with non-numeric degrees, and a single-tile
  // download with an empty folder. Each must raise exactly one box.
  const std::vector<Case> cases{
      {"現在沒有日志檔案.    ", [&] { windows.main->viewLogAction()->trigger(); }},
      {"Input Error. (度)",
       [&] {
         windows.convert->degreesEdit()->setText("x");
         windows.convert->convertButton()->click();
       }},
      {"請選取儲存圖像的路徑.",
       [&] {
         windows.singleTile->columnEdit()->setText("1");
         windows.singleTile->rowEdit()->setText("1");
         windows.singleTile->zoomEdit()->setText("3");
         windows.singleTile->folderEdit()->setText("");
         windows.singleTile->downloadButton()->click();
       }},
  };
  for (const Case& c : cases) {
    // Messages are cleared first, so a box left over from an earlier case cannot be counted.
    windows.seam.messages.clear();
    c.act();
    ASSERT_EQ(windows.seam.messages.size(), 1u) << c.chinese;
    const QString& said = windows.seam.messages.front();
    if (Expected() == "chinese") {
      EXPECT_EQ(said.toStdString(), c.chinese);
    } else {
      EXPECT_FALSE(HasChinese(said)) << said.toStdString();
      // Under English the box must differ from the Chinese text and not be blank after trimming.
      EXPECT_NE(said.toStdString(), c.chinese);
      EXPECT_FALSE(said.trimmed().isEmpty());
    }
  }
}

// The built-in sources are shown in the interface's language, and an edit of one of them
// writes its name and note to the sources file as they are stored, whatever the language.
TEST(WindowTexts, ABuiltInSourceEditedKeepsItsStoredNameAndNote) {
  Windows windows;
  windows.main->tileSourcesAction()->trigger();
  TileSourcesDialog* d = windows.main->tileSourcesDialog();
  // Selecting row 0, a built-in source, fills the edit fields from it.
  d->sourceList()->setCurrentRow(0);
  const bool english = Expected() == "english";
  EXPECT_EQ(HasChinese(d->nameEdit()->text()), !english) << d->nameEdit()->text().toStdString();
  EXPECT_EQ(HasChinese(d->sourceList()->item(0)->text()), !english);
  // Appending to the address makes an edit. The file is read right after close, where the test
  // expects the change to have been written.
  d->addressEdit()->setText(d->addressEdit()->text() + "&edited=1");
  d->close();
  const std::string file = ReadWholeFile(TileSourcesPath(windows.main->Settings().SettingsPath));
  EXPECT_NE(file.find("&edited=1"), std::string::npos) << file;
  // Whatever the display language, the file keeps the stored name and note, and must not contain
  // "tile service".
  EXPECT_NE(file.find("Quorvane 圖源服務"), std::string::npos) << file;
  EXPECT_NE(file.find("本機的 tileserver, 以字母鍵定址."), std::string::npos) << file;
  EXPECT_EQ(file.find("tile service"), std::string::npos) << file;
}

int main(int argc, char** argv) {
  // Offscreen is the default unless a platform is already set, so no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quorvane");
  // The test's own settings file, without a Language key: the locale chooses.
  TempDir settings;
  // The settings file holds only the section header. Texts are loaded before any test runs, so
  // every test sees the language the locale chose.
  WriteWholeFile(settings.file("config.ini"), "[IniParas]\r\n");
  LoadInterfaceTexts(settings.file("config.ini"), QV_TRANSLATIONS_DIR);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
