#pragma once
#include <QString>
#include <QStringList>

class QWidget;

namespace quorvane {

// Everything the windows ask of a person or of the desktop goes through here, so tests can
// answer without a person and see what would have been opened or started.
class UiSeam {
public:
  virtual ~UiSeam() = default;
  // A modal box titled with the application's title and one OK button.
  virtual void ShowMessage(QWidget* parent, const QString& text);
  // A question with Yes and No (No the default); true for Yes.
  virtual bool Ask(QWidget* parent, const QString& question);
  // The box for an error a command did not handle; the program goes on.
  virtual void ShowError(QWidget* parent, const QString& message);
  // "" when the person cancels. start: the folder the chooser opens in ("" for the toolkit's
  // choice).
  virtual QString ChooseFolder(QWidget* parent, const QString& caption, const QString& start);
  virtual QString ChooseOpenFile(QWidget* parent, const QString& title, const QString& filter,
                                 const QString& folder);
  // One of items (a file's layers, say); "" when the person cancels.
  virtual QString ChooseItem(QWidget* parent, const QString& title, const QString& label,
                             const QStringList& items);
  // The desktop's opener for a file or an address; false when the desktop has none for it.
  virtual bool Open(const QString& fileOrUrl);
  // Starts a program detached; a missing program is no error.
  virtual void StartProgram(const QString& path, const QStringList& arguments = {});
};

}  // namespace quorvane
