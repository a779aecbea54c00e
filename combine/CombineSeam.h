#pragma once
#include "ui/UiSeam.h"

#include <QStringList>

namespace quorvane {

// The program's seam plus the name of a file to write, which only the combiner asks.
// Tests answer it.
class CombineSeam : public UiSeam {
public:
  // "" when the person cancels. Asks nothing about an existing file: the window does.
  virtual QString ChooseSaveFile(QWidget* parent, const QString& title, const QString& filter,
                                 const QString& start);
  // Project files to open, several at once ("" none when the person cancels).
  virtual QStringList ChooseOpenFiles(QWidget* parent, const QString& title, const QString& filter,
                                      const QString& start);
};

}  // namespace quorvane
