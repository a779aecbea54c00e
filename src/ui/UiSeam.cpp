/*
 * Wraps Qt's modal dialogs, the desktop's opener for files and addresses, and detached program
 * starts behind UiSeam. Each dialog call blocks until the user answers and returns that answer.
 * Messages and errors share one box with no icon, titled with the application's name.
 */
#include "ui/UiSeam.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

namespace quorvane {

namespace {

void Box(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text,
                  QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace

void UiSeam::ShowMessage(QWidget* parent, const QString& text) { Box(parent, text); }

void UiSeam::ShowError(QWidget* parent, const QString& message) { Box(parent, message); }

bool UiSeam::Ask(QWidget* parent, const QString& question) {
  QMessageBox box(QMessageBox::Question, QApplication::applicationName(), question,
                  QMessageBox::Yes | QMessageBox::No, parent);
  // No is the default, so pressing Enter declines.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

QString UiSeam::ChooseFolder(QWidget* parent, const QString& caption, const QString& start) {
  return QFileDialog::getExistingDirectory(parent, caption, start,
                                           QFileDialog::ShowDirsOnly);
}

QString UiSeam::ChooseOpenFile(QWidget* parent, const QString& title, const QString& filter,
                               const QString& folder) {
  return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

QString UiSeam::ChooseItem(QWidget* parent, const QString& title, const QString& label,
                           const QStringList& items) {
  bool ok = false;
  // Index 0 is preselected, and false keeps the choice to the given items.
  const QString chosen = QInputDialog::getItem(parent, title, label, items, 0, false, &ok);
  // Cancelling yields an empty string.
  return ok ? chosen : QString();
}

bool UiSeam::Open(const QString& fileOrUrl) {
  // An absolute path becomes a file URL; anything else, such as a web or mailto address, is parsed
  // as a URL.
  const QUrl url = QFileInfo(fileOrUrl).isAbsolute() ? QUrl::fromLocalFile(fileOrUrl)
                                                     : QUrl(fileOrUrl);
  return QDesktopServices::openUrl(url);
}

void UiSeam::StartProgram(const QString& path, const QStringList& arguments) {
  // The started program runs apart from this one; whether it started is not reported.
  QProcess::startDetached(path, arguments);
}

}  // namespace quorvane
