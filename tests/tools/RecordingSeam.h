/*
 * A UiSeam for tests that answers every call at once. Message, error and folder-chooser texts are
 * appended to public vectors in call order, and ChooseFolder returns whatever folderAnswer holds.
 */
#pragma once
#include "app/UiSeam.h"

#include <string>
#include <vector>

// Answers every box and chooser at once and remembers what was asked.
class RecordingSeam : public UiSeam {
public:
  std::vector<std::string> messages, errors, folderCaptions;
  QString folderAnswer;

  void ShowMessage(QWidget*, const QString& text) override { messages.push_back(text.toStdString()); }
  void ShowError(QWidget*, const QString& message) override { errors.push_back(message.toStdString()); }
  QString ChooseFolder(QWidget*, const QString& caption) override {
    folderCaptions.push_back(caption.toStdString());
    return folderAnswer;
  }
  QString ChooseOpenFile(QWidget*, const QString&, const QString&, const QString&) override {
    return {};
  }
  void Open(const QString&) override {}
  void StartProgram(const QString&) override {}
};
