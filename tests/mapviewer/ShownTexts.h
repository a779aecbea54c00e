#pragma once
#include <QString>
#include <string>
#include <vector>

class QWidget;

namespace quorvane {

// Every text a window shows people (titles, labels, buttons, actions and menus, tooltips,
// group titles, combo items, placeholders, suffixes), each with where it sits: the chain of
// classes and child indexes from the window, the same in every language.
struct ShownText {
  std::string where;
  QString text;
};
std::vector<ShownText> CollectShownTexts(QWidget* window);

// One line per text ("where<TAB>text", line breaks written \n), the form of the snapshots.
std::string SnapshotLines(const std::vector<ShownText>& texts);

// U+3000-U+9FFF, U+FF00-U+FFEF.
bool HasChinese(const QString& text);

// The test's expectation of the interface language, from QV_TEXTS_EXPECT: "english", else
// the texts as written (Chinese), compared byte for byte with a snapshot.
bool ExpectEnglish();

// Loads the interface texts of the build (bin/translations) under a settings file without a
// Language key, so the locale of the test's environment chooses.
void LoadTextsForTest();

// Under Chinese: the texts are the snapshot file's, byte for byte (QV_TEXTS_WRITE=1 writes
// it instead). Under English: the same places, none with Chinese, none empty where the
// snapshot's was not.
void CheckAgainstSnapshot(const std::vector<ShownText>& texts, const std::string& snapshotFile);

}  // namespace quorvane
