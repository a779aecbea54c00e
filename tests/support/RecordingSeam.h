#pragma once
#include "ui/UiSeam.h"

#include <string>
#include <vector>

// Answers every box and chooser at once and remembers what was asked: the window tests'
// stand-in for a person and for the desktop.
class RecordingSeam : public quorvane::UiSeam {
public:
  std::vector<std::string> messages, errors, opened, started, folderCaptions;
  QString folderAnswer, fileAnswer;
  int fileDialogs = 0;
  QString fileDialogTitle, fileDialogFilter, fileDialogFolder;

  void ShowMessage(QWidget*, const QString& text) override { messages.push_back(text.toStdString()); }
  void ShowError(QWidget*, const QString& message) override { errors.push_back(message.toStdString()); }
  std::vector<std::string> questions;
  bool answer = true;  // to every question
  bool Ask(QWidget*, const QString& question) override {
    questions.push_back(question.toStdString());
    return answer;
  }
  std::vector<std::string> folderStarts;
  QString ChooseFolder(QWidget*, const QString& caption, const QString& start) override {
    folderCaptions.push_back(caption.toStdString());
    folderStarts.push_back(start.toStdString());
    return folderAnswer;
  }
  QString ChooseOpenFile(QWidget*, const QString& title, const QString& filter,
                         const QString& folder) override {
    ++fileDialogs;
    fileDialogTitle = title;
    fileDialogFilter = filter;
    fileDialogFolder = folder;
    return fileAnswer;
  }
  bool opens = true;  // the desktop has an opener
  bool Open(const QString& what) override {
    opened.push_back(what.toStdString());
    return opens;
  }
  // The program's path, then its arguments, each after one blank.
  void StartProgram(const QString& path, const QStringList& arguments) override {
    started.push_back((QStringList{path} + arguments).join(' ').toStdString());
  }
};

