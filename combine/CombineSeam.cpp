/*
 * Shows Qt's standard file dialogs for the combiner: one save name with the overwrite question
 * turned off, and any number of file names to open, each returning what QFileDialog returns.
 */
#include "combine/CombineSeam.h"

#include <QFileDialog>

namespace quorvane {

QString CombineSeam::ChooseSaveFile(QWidget* parent, const QString& title, const QString& filter,
                                    const QString& start) {
  return QFileDialog::getSaveFileName(parent, title, start, filter, nullptr,
                                      QFileDialog::DontConfirmOverwrite);
}

QStringList CombineSeam::ChooseOpenFiles(QWidget* parent, const QString& title,
                                         const QString& filter, const QString& start) {
  return QFileDialog::getOpenFileNames(parent, title, start, filter);
}

}  // namespace quorvane
