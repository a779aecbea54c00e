/*
 * Lays out the save dialog's summary line, a name, folder and thread-count form, and Save/Cancel
 * buttons, then wires them. The folder button asks the seam for a folder. Save only calls onSave,
 * while Cancel rejects the dialog.
 */
#include "NewProjectDialog.h"
#include "platform/Texts.h"

#include "ui/UiSeam.h"
#include "project/JobParams.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace quorvane {

NewProjectDialog::NewProjectDialog(UiSeam& seam, QWidget* parent) : QDialog(parent), seam_(seam) {
  setWindowTitle(QTr("NewProjectDialog", "另存為新專案"));
  auto* layout = new QVBoxLayout(this);
  summary_ = new QLabel(this);
  summary_->setWordWrap(true);
  layout->addWidget(summary_);

  auto* form = new QFormLayout;
  projectName_ = new QLineEdit(QString::fromUtf8("NewProject.vexa"), this);
  form->addRow(QTr("NewProjectDialog", "專案名稱:"), projectName_);
  auto* folderRow = new QHBoxLayout;
  folder_ = new QLineEdit(this);
  folder_->setMinimumWidth(260);
  folderButton_ = new QPushButton(QString::fromUtf8("..."), this);
  folderButton_->setToolTip(QTr("NewProjectDialog", "點擊選取路徑"));
  folderRow->addWidget(folder_);
  folderRow->addWidget(folderButton_);
  form->addRow(QTr("NewProjectDialog", "儲存路徑:"), folderRow);
  threads_ = new QSpinBox(this);
  // A typed or set count is kept within 1 to kMaxWorkers by the spin box itself.
  threads_->setRange(1, kMaxWorkers);
  form->addRow(QTr("NewProjectDialog", "執行緒數:"), threads_);
  layout->addLayout(form);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  saveButton_ = new QPushButton(QTr("NewProjectDialog", "儲存"), this);
  saveButton_->setDefault(true);
  cancelButton_ = new QPushButton(QTr("NewProjectDialog", "取消"), this);
  buttons->addWidget(saveButton_);
  buttons->addWidget(cancelButton_);
  layout->addLayout(buttons);

  connect(folderButton_, &QPushButton::clicked, this, [this] {
    const QString folder =
        seam_.ChooseFolder(this, QTr("NewProjectDialog", "選取儲存路徑"), folder_->text());
    // An empty answer (the chooser dismissed) keeps whatever folder was already typed.
    if (!folder.isEmpty()) folder_->setText(folder);
  });
  // Save neither accepts nor closes the dialog: it stays open until onSave's handler closes it,
  // and does nothing when onSave is unset.
  connect(saveButton_, &QPushButton::clicked, this, [this] {
    if (onSave) onSave();
  });
  // Cancel rejects the dialog directly, with no call to onSave.
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
}

void NewProjectDialog::SetSummary(const QString& text) { summary_->setText(text); }

}  // namespace quorvane
