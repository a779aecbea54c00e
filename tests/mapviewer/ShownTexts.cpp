/*
 * Walks a window's widget tree and gathers every non-empty text it shows, each keyed by a path of
 * class names and child indexes from the window, then writes them one per line and compares that
 * with a snapshot file. CollectShownTexts sends the window and each descendant through AddWidget,
 * which reads the text properties of the widget's Qt types and its actions. LoadTextsForTest has
 * to run before windows are built so their texts come out in the environment's language.
 * CheckAgainstSnapshot then writes the snapshot, compares it byte for byte, or checks it place by
 * place under English.
 */
#include "ShownTexts.h"

#include "platform/Texts.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <fstream>
#include <map>
#include <sstream>

namespace quorvane {

namespace {

// Builds the path from the widget outward, prepending each step. The index counts all of the
// parent's child objects, not only widgets, so a new child ahead of it shifts the path; a label
// that is child 2 of the window's child 0, a group box, gives "Root/QGroupBox#0/QLabel#2".
std::string Where(const QObject* o, const QObject* root) {
  std::string path;
  for (; o && o != root; o = o->parent()) {
    const QObject* parent = o->parent();
    const int index = parent ? int(parent->children().indexOf(const_cast<QObject*>(o))) : 0;
    path = std::string("/") + o->metaObject()->className() + "#" + std::to_string(index) + path;
  }
  return root->metaObject()->className() + path;
}

void Add(std::vector<ShownText>& out, const std::string& where, const char* what,
         const QString& text) {
  // Empty texts add no line, so the collection only holds places that show something.
  if (!text.isEmpty()) out.push_back({where + ":" + what, text});
}

void AddActions(std::vector<ShownText>& out, const std::string& where, const QList<QAction*>& actions) {
  int i = 0;
  for (const QAction* a : actions) {
    // Actions are numbered by list position, counting those without text too.
    const std::string at = where + ":action#" + std::to_string(i++);
    Add(out, at, "text", a->text());
    Add(out, at, "iconText", a->iconText());
    Add(out, at, "toolTip", a->toolTip());
    Add(out, at, "statusTip", a->statusTip());
  }
}

void AddWidget(std::vector<ShownText>& out, QWidget* w, QWidget* root) {
  const std::string at = Where(w, root);
  // Only windows, docks and toolbars show their window title; for other widgets it is not
  // collected.
  if (w->isWindow() || qobject_cast<QDockWidget*>(w) || qobject_cast<QToolBar*>(w))
    Add(out, at, "windowTitle", w->windowTitle());
  Add(out, at, "toolTip", w->toolTip());
  Add(out, at, "statusTip", w->statusTip());
  Add(out, at, "whatsThis", w->whatsThis());
  if (auto* l = qobject_cast<QLabel*>(w)) Add(out, at, "text", l->text());
  if (auto* b = qobject_cast<QAbstractButton*>(w)) Add(out, at, "text", b->text());
  if (auto* g = qobject_cast<QGroupBox*>(w)) Add(out, at, "title", g->title());
  if (auto* m = qobject_cast<QMenu*>(w)) Add(out, at, "title", m->title());
  if (auto* e = qobject_cast<QLineEdit*>(w)) Add(out, at, "placeholder", e->placeholderText());
  // Both spin box kinds derive from QAbstractSpinBox, so each gets its special value here and its
  // prefix and suffix in its own branch below.
  if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) Add(out, at, "specialValue", s->specialValueText());
  if (auto* s = qobject_cast<QSpinBox*>(w)) {
    Add(out, at, "prefix", s->prefix());
    Add(out, at, "suffix", s->suffix());
  }
  if (auto* s = qobject_cast<QDoubleSpinBox*>(w)) {
    Add(out, at, "prefix", s->prefix());
    Add(out, at, "suffix", s->suffix());
  }
  if (auto* c = qobject_cast<QComboBox*>(w)) {
    for (int i = 0; i < c->count(); ++i) Add(out, at, ("item#" + std::to_string(i)).c_str(), c->itemText(i));
    Add(out, at, "placeholder", c->placeholderText());
  }
  if (auto* t = qobject_cast<QTabWidget*>(w))
    for (int i = 0; i < t->count(); ++i) Add(out, at, ("tab#" + std::to_string(i)).c_str(), t->tabText(i));
  // Header texts come from the view's model; a header without a model adds none.
  if (auto* h = qobject_cast<QHeaderView*>(w); h && h->model())
    for (int i = 0; i < h->count(); ++i)
      Add(out, at, ("header#" + std::to_string(i)).c_str(),
          h->model()->headerData(i, h->orientation()).toString());
  AddActions(out, at, w->actions());
}

// Only line breaks, tabs and backslashes are escaped, which keeps each text on one line and the
// tab separator unique: "a<TAB>b" is written "a\tb". Other characters pass through as UTF-8 bytes.
std::string Escaped(const QString& text) {
  std::string s;
  for (const char c : text.toStdString()) {
    if (c == '\n') s += "\\n";
    else if (c == '\t') s += "\\t";
    else if (c == '\\') s += "\\\\";
    else s += c;
  }
  return s;
}

}  // namespace

// findChildren is recursive, so every descendant is visited once, after the window itself.
std::vector<ShownText> CollectShownTexts(QWidget* window) {
  std::vector<ShownText> out;
  AddWidget(out, window, window);
  for (QWidget* w : window->findChildren<QWidget*>()) AddWidget(out, w, window);
  return out;
}

std::string SnapshotLines(const std::vector<ShownText>& texts) {
  std::string lines;
  for (const ShownText& t : texts) lines += t.where + "\t" + Escaped(t.text) + "\n";
  return lines;
}

// Tests each UTF-16 unit on its own against the two ranges.
bool HasChinese(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 0x3000 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF)) return true;
  }
  return false;
}

bool ExpectEnglish() { return qgetenv("QV_TEXTS_EXPECT") == "english"; }

void LoadTextsForTest() {
  // The static flag loads the texts once per process; later calls neither reload nor check the
  // language again.
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  // The directory and the settings file in it are deleted when this function returns.
  QTemporaryDir dir;
  const std::string settings = dir.filePath("config.ini").toStdString();
  std::ofstream(settings) << "[IniParas]\r\nDefaultZoom=15\r\n";
  LoadInterfaceTexts(settings, QV_TRANSLATIONS_DIR "/");
  EXPECT_EQ(CurrentInterfaceLanguage(),
            ExpectEnglish() ? InterfaceLanguage::English : InterfaceLanguage::Chinese)
      << "LANG=" << qgetenv("LANG").toStdString();
}

void CheckAgainstSnapshot(const std::vector<ShownText>& texts, const std::string& snapshotFile) {
  ASSERT_FALSE(texts.empty());
  const std::string lines = SnapshotLines(texts);
  // Only a Chinese run writes the snapshot, so an English run never replaces it; writing skips the
  // comparison.
  if (qgetenv("QV_TEXTS_WRITE") == "1" && !ExpectEnglish()) {
    std::ofstream(snapshotFile, std::ios::binary) << lines;
    return;
  }
  std::ifstream in(snapshotFile, std::ios::binary);
  ASSERT_TRUE(in) << snapshotFile;
  std::stringstream snapshot;
  snapshot << in.rdbuf();
  if (!ExpectEnglish()) {
    EXPECT_EQ(lines, snapshot.str()) << "the shown texts differ from " << snapshotFile;
    return;
  }
  // English: the snapshot's places, each with a text of its own.
  std::map<std::string, std::string> chinese;
  std::string line;
  // Each line is split at its first tab; the texts stay escaped and serve only for the emptiness
  // check and messages.
  while (std::getline(snapshot, line)) {
    const size_t tab = line.find('\t');
    chinese[line.substr(0, tab)] = line.substr(tab + 1);
  }
  std::map<std::string, QString> english;
  for (const ShownText& t : texts) english[t.where] = t.text;
  for (const auto& [where, text] : chinese) {
    const auto found = english.find(where);
    EXPECT_TRUE(found != english.end() && (text.empty() || !found->second.isEmpty()))
        << where << ": no English for " << text;
  }
  // Every collected text is checked, including places the snapshot lacks.
  for (const ShownText& t : texts) EXPECT_FALSE(HasChinese(t.text)) << t.where << ": " << t.text.toStdString();
}

}  // namespace quorvane
