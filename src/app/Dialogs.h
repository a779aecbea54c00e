#pragma once
#include <QDialog>

// The dialogs the main window opens. Each is created once at start-up and shown again by
// its command; the same object lives until the program ends.

// Shown modally from Help > About.
class TfrmAbout : public QDialog {
public:
  explicit TfrmAbout(QWidget* parent = nullptr);
};

// Shown modally from the Options menu.
class TfrmOptions : public QDialog {
public:
  explicit TfrmOptions(QWidget* parent = nullptr);
};

// Shown without blocking the main window.
class TfrmConvert : public QDialog {
public:
  explicit TfrmConvert(QWidget* parent = nullptr);
};

// Shown without blocking the main window.
class TfrmSingle : public QDialog {
public:
  explicit TfrmSingle(QWidget* parent = nullptr);
};
