#include "combine/CombineSeam.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace quorvane {

bool CombineSeam::Ask(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, QApplication::applicationName(), text,
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

QString CombineSeam::ChooseSaveFile(QWidget* parent, const QString& title, const QString& filter,
                                    const QString& start) {
  return QFileDialog::getSaveFileName(parent, title, start, filter, nullptr,
                                      QFileDialog::DontConfirmOverwrite);
}

}  // namespace quorvane
