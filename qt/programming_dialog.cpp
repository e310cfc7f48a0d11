#include "qt/programming_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "panel/layout.h"
#include "qt/panel_message.h"

namespace ferrox {
namespace {

QRect PixelsOf(int x, int y, int w, int h) {
  const PixelRect r = DialogToPixels(x, y, w, h);
  return QRect(r.x, r.y, r.w, r.h);
}

// A text of the window's tables as it is shown, in the user's language.
QString Words(const char* text) { return text ? QString::fromUtf8(Tr(text)) : QString(); }

}  // namespace

ProgrammingDialog::ProgrammingDialog(P50xProgrammer& programmer, Railway& railway, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint),
      window_(programmer, railway, *this) {
  setObjectName(QStringLiteral("programming"));
  setWindowTitle(Words(kProgrammingWindow.title));
  // The panel's own font, so that dialog units mean the same pixels.
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize((8 * 96 + 36) / 72);
  setFont(font);
  const QRect frame = PixelsOf(0, 0, kProgrammingWindow.w, kProgrammingWindow.h);
  setFixedSize(frame.size());
  auto* options = new QButtonGroup(this);
  for (const ProgrammingControlSpec& row : ProgrammingControls()) {
    QWidget* control = MakeControl(row);
    control->setObjectName(QString::number(row.id));
    control->setGeometry(PixelsOf(row.x, row.y, row.w, row.h));
    if (auto* option = qobject_cast<QRadioButton*>(control)) options->addButton(option);
    controls_[row.id] = control;
  }
}

ProgrammingDialog::~ProgrammingDialog() = default;

QWidget* ProgrammingDialog::MakeControl(const ProgrammingControlSpec& row) {
  const int id = row.id;
  switch (row.kind) {
    case ProgrammingControlKind::Label: {
      auto* label = new QLabel(Words(row.text), this);
      label->setWordWrap(id == IDC_PROG_STATUS);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return label;
    }
    case ProgrammingControlKind::OptionButton: {
      auto* option = new QRadioButton(Words(row.text), this);
      connect(option, &QRadioButton::clicked, this, [this, id] { window_.Clicked(id); });
      return option;
    }
    case ProgrammingControlKind::CheckBox: {
      auto* box = new QCheckBox(Words(row.text), this);
      connect(box, &QCheckBox::clicked, this, [this, id] { window_.Clicked(id); });
      return box;
    }
    case ProgrammingControlKind::Edit: {
      auto* edit = new QLineEdit(this);
      edit->setMaxLength(8);
      return edit;
    }
    case ProgrammingControlKind::DropDown: {
      auto* list = new QComboBox(this);
      for (const ProgrammingShortcut& shortcut : ProgrammingShortcuts()) list->addItem(Words(shortcut.text));
      // A drop-down list's height is its closed height; the table's is the
      // opened list's, as a Windows combo box has it.
      list->setFixedHeight(PixelsOf(0, 0, 10, 12).height());
      connect(list, &QComboBox::activated, this, [this] { window_.ShortcutChosen(); });
      return list;
    }
    case ProgrammingControlKind::Button: {
      auto* button = new QPushButton(Words(row.text), this);
      button->setAutoDefault(false);
      connect(button, &QPushButton::clicked, this, [this, id] { window_.Clicked(id); });
      return button;
    }
  }
  return new QWidget(this);
}

void ProgrammingDialog::Open(int address) {
  window_.Opened(address);
  show();
  raise();
  activateWindow();
}

std::string ProgrammingDialog::Text(int id) {
  if (auto* edit = qobject_cast<QLineEdit*>(controls_.at(id))) return edit->text().toStdString();
  return {};
}

void ProgrammingDialog::SetText(int id, const std::string& text) {
  QWidget* control = controls_.at(id);
  const QString value = QString::fromStdString(text);
  if (auto* label = qobject_cast<QLabel*>(control)) label->setText(value);
  else if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->setText(value);
  else if (auto* button = qobject_cast<QAbstractButton*>(control)) button->setText(value);
}

bool ProgrammingDialog::IsChecked(int id) {
  auto* button = qobject_cast<QAbstractButton*>(controls_.at(id));
  return button && button->isChecked();
}

void ProgrammingDialog::SetChecked(int id, bool checked) {
  if (auto* button = qobject_cast<QAbstractButton*>(controls_.at(id))) button->setChecked(checked);
}

int ProgrammingDialog::Selected(int id) {
  auto* list = qobject_cast<QComboBox*>(controls_.at(id));
  return list ? list->currentIndex() : 0;
}

void ProgrammingDialog::Select(int id, int index) {
  if (auto* list = qobject_cast<QComboBox*>(controls_.at(id))) list->setCurrentIndex(index);
}

void ProgrammingDialog::SetEnabled(int id, bool enabled) { controls_.at(id)->setEnabled(enabled); }

bool ProgrammingDialog::Confirm(const std::string& text) {
  const PanelMessage question = {text.c_str(), Tr(kProgrammingWindow.title), kProgrammingQuestionStyle};
  return ShowPanelMessage(question) == kMessageOk;
}

void ProgrammingDialog::ConfirmLater(const std::string& text, std::function<void(bool)> answered) {
  // Not from here: this may be deep inside the line's handling, and a
  // message box's own loop would hold it there.
  QTimer::singleShot(0, this, [this, text, answered = std::move(answered)] { answered(Confirm(text)); });
}

void ProgrammingDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
  window_.Closing();
}

void ProgrammingDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    window_.Closing();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace ferrox
