#include "qt/panel_window.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QDesktopServices>
#include <QEvent>
#include <QGroupBox>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QSignalBlocker>
#include <QUrl>

#include <cmath>
#include <cstdio>

#include "console/terminal_text.h"
#include "panel/panel_settings.h"
#include "qt/panel_message.h"
#include "qt/panel_slider.h"
#include "qt/page_address_dialog.h"
#include "qt/programming_dialog.h"
#include "resources/resource.h"

// The images live in a library: their registration must be called for.
static void RegisterImages() { Q_INIT_RESOURCE(ferrox); }

namespace ferrox {
namespace {

QColor ToQColor(Colour c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

QRect PixelsOf(int x, int y, int w, int h) {
  const PixelRect r = DialogToPixels(x, y, w, h);
  return QRect(r.x, r.y, r.w, r.h);
}

// A font of the table, sized as on a Windows screen of 96 dots per inch;
// Qt scales it with the rest of the panel on a denser screen.
QFont MakeFont(const char* face, int pixelHeight, int weight) {
  QFont font(QString::fromLatin1(face));
  font.setPixelSize(pixelHeight);
  font.setWeight(weight >= 700 ? QFont::Bold : QFont::Normal);
  // Crisp as on the Windows panel: the small credit lines would blur.
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

QFont FontOf(FontId id) {
  if (id == FONT_NONE) {
    // The panel's template font, 8-point "MS Sans Serif": the dialog manager
    // rounds its height, 8 * 96 / 72 = 10.7, to 11 pixels.
    return MakeFont("MS Sans Serif", (8 * 96 + 36) / 72, 400);
  }
  const FontSpec& wanted = kPanelFonts[id];
  return MakeFont(wanted.face, -FontHeight(96, wanted.points), wanted.weight);
}

// The file of a bitmap resource.
QString ImageFile(int image) { return QStringLiteral(":/resources/%1.bmp").arg(image); }

// An image button that shows the picture drawn for the screen's scale pixel
// for pixel. The style would fit the picture into whole device-independent
// pixels and scale it there, which blurs it at 150 %: 22 pixels are no whole
// number of them. The button still carries the picture as its icon, in
// every scale, for whoever reads the button.
class ImageButton : public QPushButton {
 public:
  ImageButton(int image, QWidget* parent) : QPushButton(parent), image_(image) {
    QIcon icon;
    for (int offset : {0, IDB_OFFSET_150, IDB_OFFSET_200}) icon.addFile(ImageFile(image + offset));
    setIcon(icon);
    // Its size on a screen of 96 dots per inch, in the device-independent
    // pixels of the layout.
    setIconSize(QImageReader(ImageFile(image)).size());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);

    const qreal ratio = devicePixelRatioF();
    QPixmap picture(ImageFile(ImageForScreen(image_, qRound(ratio * 96))));
    if (!isEnabled())
      picture = style()->generatedIconPixmap(QIcon::Disabled, picture, &option);
    picture.setDevicePixelRatio(ratio);
    const QRect face = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    QPointF corner =
        QRectF(face).center() - QPointF(picture.width(), picture.height()) / (2 * ratio);
    if (isDown())
      corner += QPointF(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                        style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    // On whole pixels of the screen, so that none of the picture's falls
    // between two of them.
    corner = QPointF(std::round(corner.x() * ratio) / ratio, std::round(corner.y() * ratio) / ratio);
    painter.drawPixmap(corner, picture);
  }

 private:
  int image_;
};

// Text and background of one control. The background is painted by the
// control itself; a frame paints no background of its own, since the port
// options lie inside it.
void Paint(QWidget* widget, const ControlSpec& row) {
  if (row.textColour == kColourNotSet) return;  // the image buttons keep the system's colours
  QPalette palette = widget->palette();
  // A line edit writes its text in Text; the others in WindowText, while
  // check marks and option dots stay in the system's Text colour.
  if (row.textColour >= 0)
    palette.setColor(row.style == ControlStyle::Edit ? QPalette::Text : QPalette::WindowText,
                     ToQColor(row.textColour));
  if (row.backColour >= 0) {
    // A line edit fills with Base, the others with Window; the indicators
    // of check boxes and options keep the system's Base.
    palette.setColor(row.style == ControlStyle::Edit ? QPalette::Base : QPalette::Window,
                     ToQColor(row.backColour));
    widget->setAutoFillBackground(row.style != ControlStyle::GroupBox);
    if (row.style != ControlStyle::Edit) widget->setBackgroundRole(QPalette::Window);
  }
  widget->setPalette(palette);
}

}  // namespace

PanelWindow::PanelWindow(LocoState& state, SerialLink& link, const PortMap& ports,
                         Railway* railway, StationLine* line)
    : QWidget(nullptr,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                  Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                  Qt::WindowCloseButtonHint),
      context_{state, link, *this, railway, line} {
  if (railway) railway->AddObserver(this);
  RegisterImages();
  const PanelWindowSpec& window = kPanelWindow;
  setObjectName("panel");
  setWindowTitle(QString::fromStdString(PanelTitle()));
  setWindowIcon(QIcon(QStringLiteral(":/resources/%1.ico").arg(window.icon)));
  const QRect client = PixelsOf(0, 0, window.w, window.h);
  setFixedSize(client.size());
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, ToQColor(window.backColour));
  setPalette(palette);
  setAutoFillBackground(true);
  setFont(FontOf(FONT_NONE));

  for (const ControlSpec& row : PanelControls()) {
    QWidget* control = MakeControl(row);
    control->setObjectName(QString::number(row.id));
    control->setGeometry(PixelsOf(row.x, row.y, row.w, row.h));
    control->setFont(FontOf(row.font));
    Paint(control, row);
    if (const char* port = PortNameOf(row.id)) {
      portDevices_[row.id] = ports.DeviceOf(port);
      const QString name = QString::fromStdString(PortOptionName(port, portDevices_[row.id]));
      control->setToolTip(name);
      control->setAccessibleName(name);
    } else {
      const char* shown = ShownText(row);
      control->setAccessibleName(QString::fromStdString(AccessibleName(row.id, shown ? shown : "")));
    }
    if (row.style == ControlStyle::ImageButton) control->setToolTip(control->accessibleName());
    controls_[row.id] = control;
  }
  // The port and address that the locomotive state starts with.
  static_cast<QRadioButton*>(controls_.at(StartPortOption(state)))->setChecked(true);
  SetText(IDC_ADDRESS, StartAddressText(state));
  ShowLineMode();

  FocusFirstTabStop();
  // The window manager places the panel, frame and all: centring it here
  // would leave the title bar out of the count.
}

QWidget* PanelWindow::MakeControl(const ControlSpec& row) {
  const int id = row.id;
  const char* shown = ShownText(row);
  const QString text = QString::fromUtf8(shown ? shown : "");
  switch (row.style) {
    case ControlStyle::Trackbar: {
      auto* slider = new PanelSlider(this);
      connect(slider, &PanelSlider::positionReported, this,
              [this](int position) { SliderMoved(context_, uint16_t(position)); });
      return slider;
    }
    case ControlStyle::Label:
    case ControlStyle::LabelCentred: {
      auto* label = new QLabel(text, this);
      label->setAlignment((row.style == ControlStyle::Label ? Qt::AlignLeft : Qt::AlignHCenter) |
                          Qt::AlignTop);
      label->setWordWrap(true);  // static text breaks its lines at the control's width
      return label;
    }
    case ControlStyle::CheckBox:
    case ControlStyle::OptionButton: {
      QAbstractButton* box = row.style == ControlStyle::CheckBox
                                 ? static_cast<QAbstractButton*>(new QCheckBox(text, this))
                                 : new QRadioButton(text, this);
      connect(box, &QAbstractButton::clicked, this, [this, id] { ControlClicked(context_, id); });
      return box;
    }
    case ControlStyle::GroupBox: {
      auto* frame = new QGroupBox(text, this);
      // Clicks on the port options inside it go to the options.
      frame->setAttribute(Qt::WA_TransparentForMouseEvents);
      return frame;
    }
    case ControlStyle::ImageButton: {
      auto* button = new ImageButton(row.image, this);
      // Enter clicks the focused button, as in a dialog.
      button->setAutoDefault(true);
      connect(button, &QPushButton::clicked, this, [this, id] { ControlClicked(context_, id); });
      return button;
    }
    case ControlStyle::Edit: {
      auto* edit = new QLineEdit(text, this);
      edit->setFrame(false);
      edit->setAlignment(Qt::AlignCenter);
      // Its text stays unseen when selected, too.
      QPalette palette = edit->palette();
      palette.setColor(QPalette::Highlight, ToQColor(row.backColour));
      palette.setColor(QPalette::HighlightedText, ToQColor(row.textColour));
      edit->setPalette(palette);
      connect(edit, &QLineEdit::textEdited, this, [this] { SpeedTextChanged(context_); });
      return edit;
    }
  }
  return new QWidget(this);
}

void PanelWindow::FocusFirstTabStop() {
  for (const ControlSpec& row : PanelControls()) {
    if (IsTabStop(row.style)) {
      controls_.at(row.id)->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
}

void PanelWindow::changeEvent(QEvent* event) {
  // Qt hands the focus back to the window's focus widget once the window is
  // active; that is the first tab stop by then.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FocusFirstTabStop();
  QWidget::changeEvent(event);
}

PanelWindow::~PanelWindow() {
  if (context_.railway) context_.railway->RemoveObserver(this);
}

void PanelWindow::ShowLoco(const LocoState& state) {
  auto* slider = static_cast<QSlider*>(controls_.at(IDC_SPEED_SLIDER));
  const QSignalBlocker quietSlider(slider);
  slider->setValue(state.SpeedStep());
  SetText(IDC_SPEED_VALUE, SpeedText(state));
  for (auto [id, on] : BoxesShown(state)) {
    auto* box = static_cast<QAbstractButton*>(controls_.at(id));
    const QSignalBlocker quietBox(box);
    box->setChecked(on);
  }
}

void PanelWindow::Notice(const std::string& text) {
  std::fprintf(stderr, "ferrox: %s\n", TerminalText(text).c_str());
  std::fflush(stderr);
  // Not from here: this may be deep inside the line's handling, and a
  // message box's own loop would hold it there.
  if (notices_.Take(text)) QTimer::singleShot(0, this, [this] { notices_.ShowWaiting(*this); });
}

void PanelWindow::ShowLineMode() {
  if (!context_.line) return;
  for (const auto& [id, device] : portDevices_)
    controls_.at(id)->setToolTip(QString::fromStdString(PortOptionToolTip(PortNameOf(id), device, *context_.line)));
}

void PanelWindow::contextMenuEvent(QContextMenuEvent* event) {
  if (!context_.line) return;
  QMenu menu(this);
  menu.setObjectName("commandSetMenu");
  auto* group = new QActionGroup(&menu);
  for (const LineModeItem& item : LineModeMenu(*context_.line)) {
    QAction* action = menu.addAction(QString::fromUtf8(item.text));
    action->setCheckable(true);
    action->setChecked(item.checked);
    group->addAction(action);
    const LineMode mode = item.mode;
    connect(action, &QAction::triggered, this, [this, mode] { LineModeChosen(context_, mode); });
  }
  if (context_.railway) {
    menu.addSeparator();
    const ProgrammingMenuItem item = ProgrammingMenu(*context_.line);
    QAction* program = menu.addAction(QString::fromStdString(item.text));
    program->setEnabled(item.enabled);
    connect(program, &QAction::triggered, this, [this] {
      if (!programming_)
        programming_ = new ProgrammingDialog(context_.line->Programmer(), *context_.railway, this);
      programming_->Open(context_.state.Address());
    });
  }
  if (!pageAddresses_.empty()) {
    menu.addSeparator();
    QAction* page = menu.addAction(QCoreApplication::translate("ferrox", "Browser throttle address..."));
    connect(page, &QAction::triggered, this, [this] {
      auto* dialog = new PageAddressDialog(pageAddresses_, pageAccess_, this);
      dialog->setAttribute(Qt::WA_DeleteOnClose);
      dialog->show();
    });
  }
  menu.exec(event->globalPos());
}

void PanelWindow::SetPageAddresses(std::vector<std::string> addresses, std::string access) {
  pageAddresses_ = std::move(addresses);
  pageAccess_ = std::move(access);
}

void PanelWindow::LocoChanged(const LocoChange& change) {
  FollowLoco(context_.state, *this, change);
}

bool PanelWindow::focusNextPrevChild(bool next) {
  const std::span<const ControlSpec> table = PanelControls();
  const int count = int(table.size());
  int at = next ? -1 : count;
  for (int i = 0; i < count; ++i)
    if (controls_.at(table[i].id) == focusWidget()) at = i;
  for (int step = 1; step <= count; ++step) {
    const int i = ((at + (next ? step : -step)) % count + count) % count;
    // Qt takes Tab focus from the port options that are not selected, so
    // the table says which controls are tab stops.
    QWidget* control = controls_.at(table[i].id);
    if (IsTabStop(table[i].style) && control->isEnabled() && control->isVisible()) {
      control->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  }
  return false;
}

bool PanelWindow::IsChecked(int id) {
  auto* button = qobject_cast<QAbstractButton*>(controls_.at(id));
  return button && button->isChecked();
}

void PanelWindow::SetText(int id, const std::string& text) {
  QWidget* control = controls_.at(id);
  const QString value = QString::fromStdString(text);
  if (auto* label = qobject_cast<QLabel*>(control)) label->setText(value);
  else if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->setText(value);
  control->setAccessibleName(QString::fromStdString(AccessibleName(id, text)));
}

int PanelWindow::ShowMessage(const PanelMessage& message) { return ShowPanelMessage(message); }

bool PanelWindow::OpenWebPage(const char* address) {
  return QDesktopServices::openUrl(QUrl(QString::fromUtf8(address)));
}

void PanelWindow::EndPanel() { close(); }

}  // namespace ferrox
