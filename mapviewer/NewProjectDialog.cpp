#include "NewProjectDialog.h"

#include "app/UiSeam.h"
#include "job/JobParams.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace quorvane {

NewProjectDialog::NewProjectDialog(UiSeam& seam, QWidget* parent) : QDialog(parent), seam_(seam) {
  setWindowTitle(QString::fromUtf8("另存為新專案"));
  auto* layout = new QVBoxLayout(this);
  Summary = new QLabel(this);
  Summary->setWordWrap(true);
  layout->addWidget(Summary);

  auto* form = new QFormLayout;
  ProjectName = new QLineEdit(QString::fromUtf8("NewProject.vexa"), this);
  form->addRow(QString::fromUtf8("專案名稱:"), ProjectName);
  auto* folderRow = new QHBoxLayout;
  Folder = new QLineEdit(this);
  Folder->setMinimumWidth(260);
  FolderButton = new QPushButton(QString::fromUtf8("..."), this);
  FolderButton->setToolTip(QString::fromUtf8("點擊選取路徑"));
  folderRow->addWidget(Folder);
  folderRow->addWidget(FolderButton);
  form->addRow(QString::fromUtf8("儲存路徑:"), folderRow);
  Threads = new QSpinBox(this);
  Threads->setRange(1, kMaxWorkers);
  form->addRow(QString::fromUtf8("執行緒數:"), Threads);
  layout->addLayout(form);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  SaveButton = new QPushButton(QString::fromUtf8("儲存"), this);
  SaveButton->setDefault(true);
  CancelButton = new QPushButton(QString::fromUtf8("取消"), this);
  buttons->addWidget(SaveButton);
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);

  connect(FolderButton, &QPushButton::clicked, this, [this] {
    const QString folder = seam_.ChooseFolder(this, QString::fromUtf8("選取儲存路徑"));
    if (!folder.isEmpty()) Folder->setText(folder);
  });
  connect(SaveButton, &QPushButton::clicked, this, [this] {
    if (onSave) onSave();
  });
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace quorvane
