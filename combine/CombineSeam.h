#pragma once
#include "ui/UiSeam.h"

namespace quorvane {

// The program's seam plus the two questions the combiner asks: a yes/no question and the
// name of a file to write. Tests answer them.
class CombineSeam : public UiSeam {
public:
  // True for yes.
  virtual bool Ask(QWidget* parent, const QString& text);
  // "" when the person cancels. Asks nothing about an existing file: the window does.
  virtual QString ChooseSaveFile(QWidget* parent, const QString& title, const QString& filter,
                                 const QString& start);
};

}  // namespace quorvane
